// Checks an RSA PKCS#1 v1.5 SHA-1 signature (base64) of a text against a
// public key: the key's PEM text is written to "AlixPay-RSAPublicKey" in the
// documents folder and read back from there by OpenSSL.
#pragma once

#include <string>

#include "sdk/PaySDK/DataVerifier.h"

class RSADataVerifier : public DataVerifier {
public:
    // `publicKey`: the base64 body of an X.509 SubjectPublicKeyInfo, with or
    // without CR and LF line breaks, without armour lines. Kept as a copy.
    explicit RSADataVerifier(std::string publicKey);

    // "RSA".
    std::string algorithmName() const override;
    // True when `sign` (base64) is the signature of the text's UTF-8 bytes;
    // false for an unreadable key, a text that is not base64, or a mismatch.
    bool verifyString(const std::string& text, const std::string& sign) const override;

    // The PEM text of a key body: the "PUBLIC KEY" begin line, the body without
    // CR and LF in lines of 76 characters, each ending in "\n", and the end
    // line followed by "\n".
    std::string formatPublicKey(const std::string& publicKey) const;

private:
    std::string publicKey_;
};

// Signs the Alipay order text with the merchant's RSA private key: RSA PKCS#1
// v1.5 over the SHA-1 digest of the text's UTF-8 bytes, in standard base64,
// percent-escaped to stand inside the order string.
//
// The key text is held in memory only, is wiped when the signer goes, and is
// never written to a file or a log. The key is read and checked once, at the
// first signature, and kept ready for the signer's lifetime.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sdk/PaySDK/DataSigner.h"

class RSASigningKey;

class RSADataSigner : public DataSigner {
public:
    // `privateKey`: the base64 body of a PKCS#1 RSAPrivateKey, with or without
    // CR and LF line breaks, without armour lines. The signer keeps a copy.
    explicit RSADataSigner(std::string privateKey);
    ~RSADataSigner() override;
    RSADataSigner(const RSADataSigner&) = delete;
    RSADataSigner& operator=(const RSADataSigner&) = delete;

    // "RSA", the sign_type of the order string.
    std::string algorithmName() const override;
    // The escaped base64 signature, or nothing when the key does not read as
    // a sound RSA private key or signing fails.
    std::optional<std::string> signString(const std::string& text) const override;

    // The PEM text of a key body: the "RSA PRIVATE KEY" begin line, the body
    // without CR and LF in lines of 79 characters, each ending in "\n", and
    // the end line with no newline after it.
    std::string formatPrivateKey(const std::string& privateKey) const;
    // Percent escaping with "!*'();:@&=+$,/?%#[]" escaped too (in base64 text:
    // "+" %2B, "/" %2F, "=" %3D).
    std::string urlEncodedString(const std::string& text) const;

private:
    const RSASigningKey& signingKey() const;

    std::string privateKey_;
    mutable std::once_flag keyRead_;
    mutable std::unique_ptr<RSASigningKey> key_;
};

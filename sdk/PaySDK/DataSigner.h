// What the payment driver needs of an order signer: the name of the signature
// type written into the order text, and the signature of one text.
#pragma once

#include <memory>
#include <optional>
#include <string>

class DataSigner {
public:
    virtual ~DataSigner() = default;
    virtual std::string algorithmName() const = 0;
    // The signature text of `text`, or nothing when no signature could be made.
    virtual std::optional<std::string> signString(const std::string& text) const = 0;
};

// A new RSA signer for the merchant's private key (the base64 body of a PKCS#1
// RSAPrivateKey, with or without line breaks, without armour lines).
std::shared_ptr<DataSigner> signerForPrivateKey(const std::string& privateKey);

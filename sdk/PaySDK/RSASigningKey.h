// An RSA private key read from its PEM text and checked once, then used for
// any number of SHA-1 RSA PKCS#1 v1.5 signatures: reading and checking a key
// costs far more than one signature, so a signer keeps one of these for its
// lifetime instead of reading the key for every text it signs.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Bytes.h"

struct evp_pkey_st;
struct evp_pkey_ctx_st;

class RSASigningKey {
public:
    // Reads `pemKey` (PEM text in memory, a PKCS#1 RSAPrivateKey under the
    // "RSA PRIVATE KEY" armour, no pass phrase) and checks the key. Nothing of
    // the text is kept.
    explicit RSASigningKey(const std::string& pemKey);
    ~RSASigningKey();
    RSASigningKey(const RSASigningKey&) = delete;
    RSASigningKey& operator=(const RSASigningKey&) = delete;

    // Whether the text read as a PKCS#1 RSA private key.
    bool readable() const { return key_ != nullptr; }

    // Signs the SHA-1 digest of `length` bytes of `message`. On success
    // `signature` is sized to the key's modulus, `signatureLength` set to the
    // bytes written, and the answer is 1; otherwise 0. A key that did not read
    // is reported to the system log (without its text) on every call; a key
    // that failed its check or a refused signature is not logged.
    int sign(const std::uint8_t* message, std::int32_t length, foundation::Bytes& signature,
             unsigned int& signatureLength) const;

private:
    evp_pkey_st* key_ = nullptr;
    evp_pkey_ctx_st* context_ = nullptr;  // ready to sign; null when the key is unusable
    mutable std::mutex mutex_;             // one signature at a time on the context
};

/*
 * Turns a text into an escaped signature in three steps: the key signs it, the bytes become
 * base64, and the base64 is percent-escaped. The parsed key is built on the first signature and
 * shared by later ones, while the key text stays in memory until the destructor wipes it.
 */
#include "sdk/PaySDK/RSADataSigner.h"

#include <openssl/crypto.h>

#include <utility>

#include "platform/foundation/TextEncoding.h"
#include "sdk/PaySDK/RSAFunctions.h"
#include "sdk/PaySDK/RSASigningKey.h"

namespace {

// Overwrite a text that held key material before its memory is let go.
void wipe(std::string& text) {
    // A plain overwrite of memory about to be released may be optimised away; this call is not.
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// PEM line length of the private key's body.
constexpr std::size_t kLineLength = 79;

}  // namespace

RSADataSigner::RSADataSigner(std::string privateKey) : privateKey_(std::move(privateKey)) {}

RSADataSigner::~RSADataSigner() { wipe(privateKey_); }

std::string RSADataSigner::algorithmName() const { return "RSA"; }

std::string RSADataSigner::formatPrivateKey(const std::string& privateKey) const {
    return pemArmoured(privateKey, "RSA PRIVATE KEY", kLineLength);
}

std::string RSADataSigner::urlEncodedString(const std::string& text) const {
    return foundation::TextEncoding::percentEscape(text, "!*'();:@&=+$,/?%#[]");
}

const RSASigningKey& RSADataSigner::signingKey() const {
    // Threads that arrive during the first read wait for it. An unusable key still yields an
    // object, whose sign returns 0, so the pointer is set once this returns.
    std::call_once(keyRead_, [this] {
        std::string pem = formatPrivateKey(privateKey_);
        key_ = std::make_unique<RSASigningKey>(pem);
        wipe(pem);
    });
    return *key_;
}

std::optional<std::string> RSADataSigner::signString(const std::string& text) const {
    foundation::Bytes signature;
    unsigned int signatureLength = 0;
    const int signed_ = signingKey().sign(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          static_cast<std::int32_t>(text.size()), signature,
                                          signatureLength);
    if (signed_ != 1) return std::nullopt;
    // Only the bytes reported as written may enter the base64.
    signature.resize(signatureLength);
    return urlEncodedString(dataToBase64Text(signature));
}

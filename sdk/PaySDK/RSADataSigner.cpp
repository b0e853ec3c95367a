#include "sdk/PaySDK/RSADataSigner.h"

#include <openssl/crypto.h>

#include <utility>

#include "platform/foundation/TextEncoding.h"
#include "sdk/PaySDK/RSAFunctions.h"

namespace {

// Overwrite a text that held key material before its memory is let go.
void wipe(std::string& text) {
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

std::optional<std::string> RSADataSigner::signString(const std::string& text) const {
    std::string pem = formatPrivateKey(privateKey_);
    foundation::Bytes signature;
    unsigned int signatureLength = 0;
    const int signed_ = signMessageWithPemKey(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              static_cast<std::int32_t>(text.size()), signature,
                                              signatureLength, pem);
    wipe(pem);
    if (signed_ != 1) return std::nullopt;
    signature.resize(signatureLength);
    return urlEncodedString(dataToBase64Text(signature));
}

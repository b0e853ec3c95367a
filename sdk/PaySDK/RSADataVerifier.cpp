#include "sdk/PaySDK/RSADataVerifier.h"

#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "sdk/PaySDK/RSAFunctions.h"

namespace {

// PEM line length of the public key's body.
constexpr std::size_t kLineLength = 76;

}  // namespace

RSADataVerifier::RSADataVerifier(std::string publicKey) : publicKey_(std::move(publicKey)) {}

std::string RSADataVerifier::algorithmName() const { return "RSA"; }

std::string RSADataVerifier::formatPublicKey(const std::string& publicKey) const {
    return pemArmoured(publicKey, "PUBLIC KEY", kLineLength) + "\n";
}

bool RSADataVerifier::verifyString(const std::string& text, const std::string& sign) const {
    const std::string path =
        foundation::files::join(foundation::HomeDirectory::documentsPath(), "AlixPay-RSAPublicKey");
    // When the key cannot be written, the file may still hold an earlier
    // verifier's key; checking against that would judge by the wrong key.
    if (!foundation::files::writeFileAtomically(path, formatPublicKey(publicKey_))) return false;
    bool verified = false;
    verifyTextSignature(text, sign, path, verified);
    return verified;
}

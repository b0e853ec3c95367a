/*
 * Wraps OpenSSL for signing from PEM text, verifying against a PEM key file, and converting
 * between bytes, base64 and PEM. Verification decodes the base64 signature, hashes the message,
 * loads the public key from the file and compares through a key context. Failures come back as 0,
 * false or an empty result, with no reason given.
 */
#include "sdk/PaySDK/RSAFunctions.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <string_view>

#include "platform/foundation/Digest.h"
#include "sdk/PaySDK/RSASigningKey.h"

namespace {

// These deleters let every early exit release the OpenSSL objects; unique_ptr skips them for null.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

// The RSA PKCS#1 v1.5 context for a SHA-1 digest, ready to verify.
ContextPtr pkcs1Sha1VerifyContext(EVP_PKEY* key) {
    ContextPtr context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context) return nullptr;
    // Init must come first, since padding and digest are settings of the chosen operation. Naming
    // SHA-1 makes OpenSSL expect a 20-byte digest and check the algorithm identifier inside the
    // signature.
    if (EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) != 1) {
        return nullptr;
    }
    return context;
}

}  // namespace

int signMessageWithPemKey(const std::uint8_t* message, std::int32_t length,
                          foundation::Bytes& signature, unsigned int& signatureLength,
                          const std::string& pemKey) {
    signatureLength = 0;
    if (length < 0 || (length > 0 && message == nullptr)) return 0;
    // The key is read, checked and freed again on each call, so repeated signing is cheaper with a
    // kept RSASigningKey.
    return RSASigningKey(pemKey).sign(message, length, signature, signatureLength);
}

std::string dataToBase64Text(const foundation::Bytes& data) {
    // Room for 4 characters per started group of three and the closing NUL.
    std::string text(data.size() / 3 * 8 + 8, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                                        static_cast<int>(data.size()));
    // Cuts the closing NUL and the spare room: 256 bytes get a buffer of 688, of which 344
    // characters are kept.
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return text;
}

int verifyMessageWithKeyFile(const std::uint8_t* message, std::int32_t length,
                             const std::uint8_t* signature, std::int32_t signatureLength,
                             const char* keyPath) {
    if (length < 0 || (length > 0 && message == nullptr) || signatureLength < 0 ||
        (signatureLength > 0 && signature == nullptr) || keyPath == nullptr) {
        return 0;
    }
    const foundation::Bytes digest = foundation::Digest::sha1(
        std::string_view(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length)));
    int result = 0;
    BioPtr bio(BIO_new(BIO_s_file()));
    if (bio && BIO_read_filename(bio.get(), keyPath) > 0) {
        KeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        // A public key file can hold other key types, such as elliptic curve, which are refused
        // here.
        if (key && EVP_PKEY_is_a(key.get(), "RSA")) {
            ContextPtr context = pkcs1Sha1VerifyContext(key.get());
            // The call can also return a negative error code, so only exactly 1 counts as a match.
            if (context && EVP_PKEY_verify(context.get(), signature,
                                           static_cast<std::size_t>(signatureLength),
                                           digest.data(), digest.size()) == 1) {
                result = 1;
            }
        }
    }
    // Errors left in the thread's queue could be taken for failures of a later OpenSSL call.
    ERR_clear_error();
    return result;
}

void verifyTextSignature(const std::string& text, const std::string& sign,
                         const std::string& keyPath, bool& verified) {
    // Text that does not decode gives an empty signature, which then fails verification.
    const foundation::Bytes signature = base64TextToData(sign);
    verified = verifyMessageWithKeyFile(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        static_cast<std::int32_t>(text.size()), signature.data(),
                                        static_cast<std::int32_t>(signature.size()),
                                        keyPath.c_str()) == 1;
}

foundation::Bytes base64TextToData(const std::string& text) {
    foundation::Bytes buffer(6 * (text.size() / 4 + 1));
    const int decoded = EVP_DecodeBlock(buffer.data(),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) return {};
    std::size_t fill = 0;
    // The decoder counts each fill character as a zero byte, so these must come off the end:
    // "QQ==" decodes to 3 bytes, 2 are fill, and 1 remains.
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++fill;
    // A text of nothing but fill characters decodes to nothing, not to a
    // negative length.
    if (fill >= static_cast<std::size_t>(decoded)) return {};
    buffer.resize(static_cast<std::size_t>(decoded) - fill);
    return buffer;
}

std::string pemArmoured(const std::string& body, const std::string& label, std::size_t lineLength) {
    std::string pem;
    // The 32 covers 31 fixed armour characters and one break for a short last line. With enough
    // room from the start the string never regrows, which would leave pieces of a private key in
    // freed memory. The division needs a nonzero lineLength.
    pem.reserve(body.size() + body.size() / lineLength + 2 * label.size() + 32);
    pem += "-----BEGIN " + label + "-----\n";
    std::size_t inLine = 0;
    for (const char c : body) {
        if (c == '\r' || c == '\n') continue;
        pem += c;
        if (++inLine == lineLength) {
            pem += '\n';
            inLine = 0;
        }
    }
    // Ends a partly filled last line only: 160 characters at 79 give lines of 79, 79 and 2, while
    // 158 end on a full line and need no further break.
    if (inLine > 0) pem += '\n';
    pem += "-----END " + label + "-----";
    return pem;
}

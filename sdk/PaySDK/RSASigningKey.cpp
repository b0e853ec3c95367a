#include "sdk/PaySDK/RSASigningKey.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string_view>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Log.h"

namespace {

// True when DER bytes open like a PKCS#1 RSAPrivateKey: a sequence whose first
// two members are integers (version, modulus). A PKCS#8 structure has an
// algorithm sequence second, which OpenSSL would otherwise also accept here.
bool opensLikePkcs1(const unsigned char* der, long length) {
    const unsigned char* p = der;
    const unsigned char* const end = der + length;
    long contentLength = 0;
    int tag = 0;
    int objectClass = 0;
    if (ASN1_get_object(&p, &contentLength, &tag, &objectClass, length) & 0x80) return false;
    if (tag != V_ASN1_SEQUENCE || objectClass != V_ASN1_UNIVERSAL) return false;
    for (int member = 0; member < 2; ++member) {
        if (p >= end) return false;
        if (ASN1_get_object(&p, &contentLength, &tag, &objectClass, end - p) & 0x80) return false;
        if (tag != V_ASN1_INTEGER || objectClass != V_ASN1_UNIVERSAL) return false;
        if (contentLength > end - p) return false;
        p += contentLength;
    }
    return true;
}

// The RSA private key in PEM text read as a PKCS#1 RSAPrivateKey only, so that
// the body of another key structure under the RSA armour does not read. A key
// with PEM header lines (an encrypted one) does not read either, and nothing
// ever asks for a pass phrase.
EVP_PKEY* readPkcs1PrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long derLength = 0;
    const bool read = PEM_read_bio(bio, &name, &header, &der, &derLength) == 1;
    BIO_free(bio);
    if (!read) return nullptr;
    const bool rsaArmour = std::string_view(name) == "RSA PRIVATE KEY" && header[0] == '\0';
    EVP_PKEY* key = nullptr;
    int decoded = 0;
    if (rsaArmour && opensLikePkcs1(der, derLength)) {
        OSSL_DECODER_CTX* decoder = OSSL_DECODER_CTX_new_for_pkey(
            &key, "DER", "type-specific", "RSA", OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr);
        if (decoder != nullptr) {
            const unsigned char* data = der;
            std::size_t left = static_cast<std::size_t>(derLength);
            decoded = OSSL_DECODER_from_data(decoder, &data, &left);
            OSSL_DECODER_CTX_free(decoder);
        }
    }
    OPENSSL_clear_free(der, static_cast<std::size_t>(derLength));
    OPENSSL_free(header);
    OPENSSL_free(name);
    if (decoded != 1) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// The key's consistency check (primes, exponents, CRT values): true when the
// key is sound.
bool keyIsSound(EVP_PKEY* key) {
    EVP_PKEY_CTX* check = EVP_PKEY_CTX_new(key, nullptr);
    const bool sound = check != nullptr && EVP_PKEY_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    return sound;
}

}  // namespace

RSASigningKey::RSASigningKey(const std::string& pemKey) {
    key_ = readPkcs1PrivateKey(pemKey);
    if (key_ && !EVP_PKEY_is_a(key_, "RSA")) {
        EVP_PKEY_free(key_);
        key_ = nullptr;
    }
    if (key_ && keyIsSound(key_)) {
        context_ = EVP_PKEY_CTX_new(key_, nullptr);
        if (context_ && (EVP_PKEY_sign_init(context_) != 1 ||
                         EVP_PKEY_CTX_set_rsa_padding(context_, RSA_PKCS1_PADDING) != 1 ||
                         EVP_PKEY_CTX_set_signature_md(context_, EVP_sha1()) != 1)) {
            EVP_PKEY_CTX_free(context_);
            context_ = nullptr;
        }
    }
    // Nothing of a failed read (which may quote the key) stays queued.
    ERR_clear_error();
}

RSASigningKey::~RSASigningKey() {
    EVP_PKEY_CTX_free(context_);
    EVP_PKEY_free(key_);
}

int RSASigningKey::sign(const std::uint8_t* message, std::int32_t length, foundation::Bytes& signature,
                        unsigned int& signatureLength) const {
    signatureLength = 0;
    if (length < 0 || (length > 0 && message == nullptr)) return 0;
    if (!key_) {
        foundation::systemLog("rsa_private read error : private key is NULL");
        return 0;
    }
    if (!context_) return 0;
    const foundation::Bytes digest = foundation::Digest::sha1(
        std::string_view(reinterpret_cast<const char*>(message), static_cast<std::size_t>(length)));
    signature.assign(static_cast<std::size_t>(EVP_PKEY_get_size(key_)), 0);
    std::size_t written = signature.size();
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = EVP_PKEY_sign(context_, signature.data(), &written, digest.data(), digest.size()) == 1;
    }
    if (result == 1) signatureLength = static_cast<unsigned int>(written);
    ERR_clear_error();
    return result;
}

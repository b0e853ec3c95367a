// RSA keys for the signing tests: the devserver's 1024-bit test key, freshly
// generated keys of other sizes, and OpenSSL's own check of a signature.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Digest.h"
#include "tests/support/DevServer.h"

namespace paytest {

// The PEM file of the 1024-bit PKCS#1 test key.
inline std::string testKeyPem() {
    std::ifstream in(testsupport::sourceDirectory() + "/devserver/test_rsa_key.pem");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The base64 body of a PEM text: its lines without the armour lines, each
// ending in `lineBreak`.
inline std::string pemBody(const std::string& pem, const std::string& lineBreak = "") {
    std::istringstream lines(pem);
    std::string line;
    std::string body;
    while (std::getline(lines, line)) {
        if (line.empty() || line.rfind("-----", 0) == 0) continue;
        body += line + lineBreak;
    }
    return body;
}

inline EVP_PKEY* readPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

// The traditional (PKCS#1) PEM text of a new RSA key of `bits`.
inline std::string generatedKeyPem(unsigned bits) {
    EVP_PKEY* key = EVP_RSA_gen(bits);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// The PKCS#8 PEM text of the same key (the other private-key structure).
inline std::string pkcs8Pem(const std::string& pkcs1Pem) {
    EVP_PKEY* key = readPrivateKey(pkcs1Pem);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// The base64 body of the SubjectPublicKeyInfo of a private key's public half.
inline std::string publicKeyBody(const std::string& privatePem) {
    EVP_PKEY* key = readPrivateKey(privatePem);
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    const foundation::Bytes bytes(der, der + size);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return foundation::Digest::base64Encode(bytes);
}

// OpenSSL's own verdict on a SHA-1 RSA PKCS#1 v1.5 signature.
inline bool opensslVerifies(const std::string& privatePem, const std::string& message,
                            const foundation::Bytes& signature) {
    EVP_PKEY* key = readPrivateKey(privatePem);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
                    EVP_DigestVerify(context, signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace paytest

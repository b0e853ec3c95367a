// The order signer beside one RSA signature: RSADataSigner::signString on a
// signer that has signed before (its key read and checked once) against the
// work that cannot be avoided, the SHA-1 digest of the text and one EVP
// signature with the key already loaded, for 1024- and 2048-bit keys, run
// side by side. Also shown: the first signature of a new signer, which reads
// and checks the key.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "bench/BenchRatios.h"
#include "sdk/PaySDK/RSADataSigner.h"

namespace {

const std::string kOrder =
    "partner=\"2088101568358171\"&seller_id=\"pay@qxlum.example\"&out_trade_no=\"QX20261217074512\"&"
    "subject=\"60元宝\"&body=\"60元宝\"&total_fee=\"6.00\"&notify_url=\"http%3A%2F%2Fpay.localhost%2F\"&"
    "service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\"&it_b_pay=\"30m\"";

// The base64 body of a key as the server delivers it.
std::string bodyOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::istringstream lines(std::string(data, static_cast<std::size_t>(size)));
    BIO_free(bio);
    std::string body;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.rfind("-----", 0) != 0) body += line;
    return body;
}

}  // namespace

int main() {
    std::printf("signString on a signer that has signed before / (SHA-1 + one EVP signature, key loaded):\n");
    bool met = true;
    for (int bits : {1024, 2048}) {
        EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
        const std::string body = bodyOf(key);
        RSADataSigner signer(body);
        if (!signer.signString(kOrder)) {
            std::printf("  the signer gave nothing for the %d-bit key\n", bits);
            return 1;
        }
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(context);
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha1());
        unsigned char signature[1024];
        auto floor = [&] {
            unsigned char digest[SHA_DIGEST_LENGTH];
            unsigned int digestLength = 0;
            EVP_Digest(kOrder.data(), kOrder.size(), digest, &digestLength, EVP_sha1(), nullptr);
            std::size_t length = sizeof signature;
            EVP_PKEY_sign(context, signature, &length, digest, digestLength);
        };
        auto subject = [&] { (void)signer.signString(kOrder); };
        met = bench::report("signString, " + std::to_string(bits) + "-bit key", bench::compare(subject, floor), 1.05) && met;
        auto first = [&] { (void)RSADataSigner(body).signString(kOrder); };
        bench::report("  first signature of a new signer", bench::compare(first, floor, 3, 0.2), 0, "ms", 1e3);
        EVP_PKEY_CTX_free(context);
        EVP_PKEY_free(key);
    }
    std::printf(met ? "every goal met\n" : "a goal was NOT met\n");
    return 0;
}

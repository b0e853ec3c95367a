// Checking a signature with the public key body, through the key file in the
// documents folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/foundation/Files.h"
#include "platform/foundation/HomeDirectory.h"
#include "sdk/PaySDK/RSADataSigner.h"
#include "sdk/PaySDK/RSADataVerifier.h"
#include "sdk/PaySDK/RSAFunctions.h"
#include "tests/paysdk/TestKeys.h"

namespace {

class RSADataVerifierTest : public testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("paysdk-verifier-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home_);
        foundation::HomeDirectory::setPath(home_.string());
    }
    void TearDown() override { std::filesystem::remove_all(home_); }

    std::filesystem::path home_;
};

// The plain base64 signature of `text` made with the test key.
std::string signatureOf(const std::string& text) {
    foundation::Bytes signature;
    unsigned int length = 0;
    signMessageWithPemKey(reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<std::int32_t>(text.size()), signature, length,
                          paytest::testKeyPem());
    signature.resize(length);
    return dataToBase64Text(signature);
}

}  // namespace

TEST_F(RSADataVerifierTest, AcceptsOnlyTheMatchingSignature) {
    const std::string pem = paytest::testKeyPem();
    const std::string message = "subject=\"元宝\"&total_fee=\"6\"";
    const std::string sign = signatureOf(message);
    const std::string otherKey = paytest::publicKeyBody(paytest::generatedKeyPem(1024));
    struct Case {
        const char* name;
        std::string publicKey;
        std::string text;
        std::string sign;
        bool verified;
    };
    const Case cases[] = {
        {"match", paytest::publicKeyBody(pem), message, sign, true},
        {"other text", paytest::publicKeyBody(pem), message + "x", sign, false},
        {"other key", otherKey, message, sign, false},
        {"not base64", paytest::publicKeyBody(pem), message, "!!!!", false},
        {"empty signature", paytest::publicKeyBody(pem), message, "", false},
        {"unreadable key", "bm90IGEga2V5", message, sign, false},
        {"empty key", "", message, sign, false},
    };
    for (const auto& c : cases) {
        RSADataVerifier verifier(c.publicKey);
        EXPECT_EQ(verifier.algorithmName(), "RSA");
        EXPECT_EQ(verifier.verifyString(c.text, c.sign), c.verified) << c.name;
    }
    const auto written = foundation::files::readFile(
        foundation::files::join(foundation::HomeDirectory::documentsPath(), "AlixPay-RSAPublicKey"));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n");
}

TEST_F(RSADataVerifierTest, PemTextOfThePublicKeyBody) {
    const RSADataVerifier verifier("unused");
    const std::string line76(76, 'A');
    struct Case {
        std::string body;
        std::string lines;
    };
    const Case cases[] = {
        {"ab c", "ab c\n"},
        {line76 + "\r\n" + line76, line76 + "\n" + line76 + "\n"},
        {line76 + "BC", line76 + "\nBC\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifier.formatPublicKey(c.body),
                  "-----BEGIN PUBLIC KEY-----\n" + c.lines + "-----END PUBLIC KEY-----\n");
    }
}

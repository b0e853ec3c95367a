// Signing the order text: the PEM text made of the server's key body, the
// signature OpenSSL accepts, its base64 and escaping, and keys that do not
// sign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/TextEncoding.h"
#include "sdk/PaySDK/DataSigner.h"
#include "sdk/PaySDK/RSADataSigner.h"
#include "sdk/PaySDK/RSAFunctions.h"
#include "tests/paysdk/TestKeys.h"

namespace {

const std::string kMessage = "partner=\"2088101568358171\"&subject=\"60元宝\"&total_fee=\"0.01\"";
// `openssl dgst -sha1 -sign devserver/test_rsa_key.pem` over kMessage, base64.
const std::string kMessageSignature =
    "vMIbG60vOMUjErtUCILVMxryRCxDerjSZUjcFphGXVQAUryehJQdlQ8pBDvP9xq2BeYhQZJciW02d8J99Avhn/"
    "zLm7VBb82DvtuRw8FdoFeeZT+EZA0Oh5kqVWnmmm6Eyrg/ufHiBrbnvj91Q9dUFthHYP0kH0qhehFpp+O8Uk8=";

std::string escapedBase64(const std::string& base64) {
    std::string escaped;
    for (const char c : base64) {
        if (c == '+') escaped += "%2B";
        else if (c == '/') escaped += "%2F";
        else if (c == '=') escaped += "%3D";
        else escaped += c;
    }
    return escaped;
}

}  // namespace

TEST(RSADataSigner, SignsTheUtf8BytesWithAKnownDeterministicSignature) {
    const std::string pem = paytest::testKeyPem();
    ASSERT_FALSE(pem.empty());
    const auto signer = signerForPrivateKey(paytest::pemBody(pem));
    EXPECT_EQ(signer->algorithmName(), "RSA");

    const auto first = signer->signString(kMessage);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, escapedBase64(kMessageSignature));
    EXPECT_EQ(signer->signString(kMessage), first);

    // The unescaped signature is one OpenSSL accepts with the public key.
    const auto raw = foundation::TextEncoding::percentDecodeBytes(*first);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, kMessageSignature);
    EXPECT_TRUE(paytest::opensslVerifies(pem, kMessage, base64TextToData(*raw)));
    EXPECT_FALSE(paytest::opensslVerifies(pem, kMessage + " ", base64TextToData(*raw)));
}

TEST(RSADataSigner, LineBreaksOfTheKeyTextDoNotMatter) {
    const std::string pem = paytest::testKeyPem();
    const std::string expected = escapedBase64(kMessageSignature);
    for (const char* lineBreak : {"", "\n", "\r\n"}) {
        RSADataSigner signer(paytest::pemBody(pem, lineBreak));
        EXPECT_EQ(signer.signString(kMessage), expected)
            << "line break " << testing::PrintToString(lineBreak);
    }
}

TEST(RSADataSigner, SignatureSizeFollowsTheModulus) {
    struct Case {
        unsigned bits;
        std::size_t bytes;
        std::size_t base64Length;
        const char* escapedEnd;
    };
    for (const auto& c : {Case{1024, 128, 172, "%3D"}, Case{2048, 256, 344, "%3D%3D"}}) {
        const std::string pem = paytest::generatedKeyPem(c.bits);
        const std::string message = "subject=\"元宝\"";
        foundation::Bytes signature;
        unsigned int length = 0;
        ASSERT_EQ(signMessageWithPemKey(reinterpret_cast<const std::uint8_t*>(message.data()),
                                        static_cast<std::int32_t>(message.size()), signature,
                                        length, pem),
                  1)
            << c.bits;
        EXPECT_EQ(length, c.bytes);
        EXPECT_TRUE(paytest::opensslVerifies(pem, message, signature));

        const auto text = RSADataSigner(paytest::pemBody(pem)).signString(message);
        ASSERT_TRUE(text.has_value()) << c.bits;
        EXPECT_EQ(*text, escapedBase64(dataToBase64Text(signature)));
        EXPECT_EQ(dataToBase64Text(signature).size(), c.base64Length);
        EXPECT_TRUE(text->ends_with(c.escapedEnd)) << *text;
        EXPECT_FALSE(text->ends_with(std::string(c.escapedEnd) + "%3D")) << *text;
        EXPECT_EQ(text->find_first_of("+/="), std::string::npos) << *text;
    }
}

TEST(RSADataSigner, PemTextOfTheKeyBody) {
    const RSADataSigner signer("unused");
    const std::string begin = "-----BEGIN RSA PRIVATE KEY-----\n";
    const std::string end = "-----END RSA PRIVATE KEY-----";
    const std::string line79(79, 'A');
    struct Case {
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"", begin + end},
        {"ab cd", begin + "ab cd\n" + end},
        {"ab\r\ncd\ref\ngh", begin + "abcdefgh\n" + end},
        {line79 + line79, begin + line79 + "\n" + line79 + "\n" + end},
        {line79 + "\r\n" + line79 + "\r\n", begin + line79 + "\n" + line79 + "\n" + end},
        {line79 + "B", begin + line79 + "\nB\n" + end},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signer.formatPrivateKey(c.body), c.expected) << c.body;
    }
}

TEST(RSADataSigner, SignatureEscaping) {
    const RSADataSigner signer("unused");
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"AZaz09", "AZaz09"},
        {"ab+c/d==", "ab%2Bc%2Fd%3D%3D"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"a b", "a%20b"},
        {"元", "%E5%85%83"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signer.urlEncodedString(c.text), c.escaped) << c.text;
    }
}

TEST(RSADataSigner, KeysThatDoNotSignGiveNothingAndNeverShowTheKey) {
    const std::string pem = paytest::testKeyPem();
    const std::string body = paytest::pemBody(pem);
    // One character inside the last integer of the structure (the CRT
    // coefficient) changed: the key still reads but is not consistent.
    std::string inconsistent = body;
    const std::size_t at = inconsistent.size() - 10;
    inconsistent[at] = inconsistent[at] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string key;
        bool readError;  // logged as a key that does not read
    };
    const Case cases[] = {
        {"empty", "", true},
        {"not base64", "this is no key at all", true},
        {"cut short", body.substr(0, body.size() / 2), true},
        {"with its armour lines", pem, true},
        {"PKCS#8 body", paytest::pemBody(paytest::pkcs8Pem(pem)), true},
        {"public key body", paytest::publicKeyBody(pem), true},
        {"inconsistent", inconsistent, false},
    };
    for (const auto& c : cases) {
        foundation::LogCapture capture;
        const auto signature = signerForPrivateKey(c.key)->signString(kMessage);
        EXPECT_FALSE(signature.has_value()) << c.name;
        const auto lines = capture.allLines();
        if (c.readError) {
            EXPECT_EQ(lines, std::vector<std::string>{"rsa_private read error : private key is NULL"})
                << c.name;
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

TEST(RSADataSigner, NothingLoggedHoldsTheKey) {
    const std::string pem = paytest::testKeyPem();
    const std::string body = paytest::pemBody(pem);
    foundation::LogCapture capture;
    for (const std::string& key : {body, body.substr(0, 300), pem}) {
        (void)signerForPrivateKey(key)->signString(kMessage);
    }
    for (const auto& line : capture.allLines()) {
        EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
        EXPECT_EQ(line.find(body.substr(0, 16)), std::string::npos) << line;
        EXPECT_EQ(line.find(body.substr(400, 16)), std::string::npos) << line;
    }
}

TEST(RSAFunctions, Base64OfBytes) {
    struct Case {
        foundation::Bytes data;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{0xfb, 0xff, 0xbf, 0x00}, "+/+/AA=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dataToBase64Text(c.data), c.text);
        if (!c.data.empty()) {
            EXPECT_EQ(base64TextToData(c.text), c.data) << c.text;
        }
    }
    for (const char* bad : {"Zg=", "Z!==", "====", "="}) {
        EXPECT_TRUE(base64TextToData(bad).empty()) << bad;
    }
}

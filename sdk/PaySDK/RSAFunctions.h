// The OpenSSL calls under the RSA signer and verifier, and their base64
// conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Bytes.h"

// Signs `length` bytes of `message` (SHA-1 digest, RSA PKCS#1 v1.5) with the
// RSA private key in `pemKey` (PEM text in memory; the empty pass phrase).
// On success `signature` is sized to the key's modulus, `signatureLength` set
// to the bytes written, and the answer is 1; otherwise 0. A key that does not
// read is reported to the system log without its text.
int signMessageWithPemKey(const std::uint8_t* message, std::int32_t length,
                          foundation::Bytes& signature, unsigned int& signatureLength,
                          const std::string& pemKey);

// A key's base64 body in PEM armour: "-----BEGIN <label>-----", the body with
// its own line breaks dropped and cut into lines of `lineLength` characters,
// then "-----END <label>-----" (no line break after it).
std::string pemArmoured(const std::string& body, const std::string& label, std::size_t lineLength);

// Standard base64 of the bytes, no line breaks.
std::string dataToBase64Text(const foundation::Bytes& data);

// 1 when `signature` is the SHA-1 RSA PKCS#1 v1.5 signature of `message`
// under the public key in the PEM file at `keyPath` (SubjectPublicKeyInfo),
// else 0.
int verifyMessageWithKeyFile(const std::uint8_t* message, std::int32_t length,
                             const std::uint8_t* signature, std::int32_t signatureLength,
                             const char* keyPath);

// `verified` is true exactly when the base64 signature text `sign` verifies
// the UTF-8 bytes of `text` with the PEM public key file at `keyPath`.
void verifyTextSignature(const std::string& text, const std::string& sign,
                         const std::string& keyPath, bool& verified);

// The bytes of standard base64 text; empty when the text does not decode.
foundation::Bytes base64TextToData(const std::string& text);

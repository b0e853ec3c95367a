// Base64 decoding that checks its input: standard alphabet, CR LF and LF line
// breaks allowed, at most two "=" and nothing after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Bytes.h"

// Answers of decodeBase64Buffer.
constexpr int kBase64BufferTooSmall = -0x10;
constexpr int kBase64InvalidCharacter = -0x12;

// Decodes `sourceLength` bytes of `source` into `destination`. `length` is the
// destination's size on entry and the number of bytes written on exit.
// Answers 0 when decoded (and when the source holds no significant character:
// `length` is then left as it was), kBase64BufferTooSmall with `length` set to
// the size needed, or kBase64InvalidCharacter.
int decodeBase64Buffer(std::uint8_t* destination, std::size_t& length, const std::uint8_t* source,
                       std::size_t sourceLength);

class Base64 {
public:
    // The bytes of the text's base64; empty for empty or invalid text.
    static foundation::Bytes decodeString(const std::string& text);
};

// Base64 of byte buffers: encoding with optional line breaks, and a lenient
// decoder that skips characters outside the alphabet and stops at "=".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

// The bytes of base64 text. Nothing, or text that is not pure ASCII, gives
// empty data; bytes outside the alphabet are skipped; decoding ends at the
// first "="; a trailing incomplete group without "=" is dropped.
foundation::Bytes initWithBase64EncodedString(const std::optional<std::string>& text);
foundation::Bytes dataWithBase64EncodedString(const std::optional<std::string>& text);

// Standard base64 with "=" fill. With `lineLength` above 0, "\n" follows each
// group of four that brings the line to `lineLength` characters or more.
std::string base64EncodingWithLineLength(const foundation::Bytes& data, std::uint32_t lineLength);
// The same without line breaks.
std::string base64Encoding(const foundation::Bytes& data);

// The SDK's text utilities: MD5 in hex, URL escaping, trimming and emptiness
// tests, input validators, the signed query of the SDK web pages, and the
// lookups of the SDK resource bundle "QXSDK.bundle".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The MD5 digest of the text's UTF-8 bytes up to its first NUL character, as
// 32 lowercase hexadecimal digits.
std::string md5String(const std::string& text);
// The bytes as two lowercase hexadecimal digits each, in order.
std::string stringFromBytes(const std::uint8_t* bytes, std::size_t length);

// The text percent-escaped for a URL over its GB 18030 bytes, with the URL's
// reserved characters escaped too; nothing when the text does not convert.
std::optional<std::string> URLEncodedString(const std::string& text);

// True when the text is absent, empty, or only spaces and tabs.
bool isEmptyOrWhitespace(const std::optional<std::string>& text);
std::string trimmedWhitespaceString(const std::string& text);
std::string trimmedWhitespaceAndNewlineString(const std::string& text);

bool isTelephone(const std::string& text);
bool isEmail(const std::string& text);
// 6 to 20 characters (no line breaks) with at least one digit and one ASCII
// letter.
bool isWeakPswd(const std::string& text);

// "QXSDK.bundle/<name>" when the SDK resource bundle exists, else the name.
std::string getImagePath(const std::string& name);

// The signed query of the SDK web pages:
// "?gameid=%@&username=%@&logintime=%.0f&sign=%@", its sign the MD5 of
// "username=<name>&appkey=<webSignKey>&logintime=<time>". The game id and the
// name are percent-escaped (UTF-8, every byte outside "-._~" and the letters
// and digits) in the query; the sign is made over the name as it is.
std::string getWebViewURLArgument();
// The path of "QXSDK.bundle" when it exists, else the main bundle's path.
std::string getBundlePath();

// A signature checker: the name of the signature type and whether a base64
// signature matches a text.
#pragma once

#include <string>

class DataVerifier {
public:
    virtual ~DataVerifier() = default;
    virtual std::string algorithmName() const = 0;
    virtual bool verifyString(const std::string& text, const std::string& sign) const = 0;
};

// A multipart form ("multipart/form-data") under construction: the request
// encoder adds the plain parameters as fields, then hands the form to the
// caller's body-filling callback, which appends further parts (files, data).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace net {

class MultipartForm {
public:
    explicit MultipartForm(std::string boundary);

    // Append a part named `name` holding `data`; a file name and a MIME type
    // are written into the part's head when given.
    void appendPart(const std::string& name, std::string data,
                    const std::optional<std::string>& fileName = std::nullopt,
                    const std::optional<std::string>& mimeType = std::nullopt);

    const std::string& boundary() const { return boundary_; }
    // "multipart/form-data; boundary=<boundary>".
    std::string contentType() const;
    // The whole body: every part in the order appended, then the closing
    // boundary line.
    std::string body() const;

private:
    struct Part {
        std::string name;
        std::string data;
        std::optional<std::string> fileName;
        std::optional<std::string> mimeType;
    };
    std::string boundary_;
    std::vector<Part> parts_;
};

}  // namespace net

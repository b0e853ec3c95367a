#include "platform/net/MultipartForm.h"

namespace net {

namespace {

// A name or file name inside a quoted header parameter: quotes and line
// breaks would end the parameter or the header, so they are escaped.
std::string quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

}  // namespace

MultipartForm::MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}

void MultipartForm::appendPart(const std::string& name, std::string data,
                               const std::optional<std::string>& fileName,
                               const std::optional<std::string>& mimeType) {
    parts_.push_back(Part{name, std::move(data), fileName, mimeType});
}

std::string MultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string MultipartForm::body() const {
    std::string out;
    for (const auto& part : parts_) {
        out += "--" + boundary_ + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + quoted(part.name) + "\"";
        if (part.fileName) out += "; filename=\"" + quoted(*part.fileName) + "\"";
        out += "\r\n";
        if (part.mimeType) out += "Content-Type: " + *part.mimeType + "\r\n";
        out += "\r\n";
        out += part.data;
        out += "\r\n";
    }
    out += "--" + boundary_ + "--\r\n";
    return out;
}

}  // namespace net

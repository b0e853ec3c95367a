// String helper of the host's request layer.
#pragma once

#include <string>

// `text` followed by `action` (a base address followed by a path).
std::string urlAction(const std::string& text, const std::string& action);

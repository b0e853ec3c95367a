// The bounds the page fuzz targets read within: each scaled so that short
// inputs reach it (a few thousand steps and a few hundred kilobytes, each with
// a share per byte, as well as nesting, attributes and nodes), so that every
// cut is in reach.
#pragma once

#include "platform/web/HtmlDocument.h"

namespace fuzzpage {

constexpr web::HtmlDocument::Limits kLimits{.nesting = 24,
                                            .attributes = 8,
                                            .nodes = 4000,
                                            .steps = 2000,
                                            .stepsPerByte = 16,
                                            .memory = 256 << 10,
                                            .memoryPerByte = 8,
                                            .memoryPerNode = 64,
                                            .memoryPerAttribute = web::HtmlDocument::ParserMemoryPerAttribute};

}  // namespace fuzzpage

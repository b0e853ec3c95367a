/*
 * Joins the two strings unchanged; no slash is added between them.
 */
#include "host/NSString+HTTP.h"

std::string urlAction(const std::string& text, const std::string& action) { return text + action; }

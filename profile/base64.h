// Base64 (RFC 4648, with padding): how a profile holds the API-set schema's
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string base64(const std::vector<uint8_t>& bytes);
// False when `text` is not base64 of whole groups.
bool fromBase64(const std::string& text, std::vector<uint8_t>& bytes);

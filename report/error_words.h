// The system error codes a run can meet, in words, for the HTML page: one
// table, so that both builds give the same page whatever their system says.
#pragma once

#include <cstdint>
#include <string>

// "not a valid image for x64 Windows (193)"; a code outside the table:
// "error 1234, not known to this tool".
std::string errorInWords(uint32_t code);

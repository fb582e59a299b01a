// Arbitrary bytes as a module file, asked for its file version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>

#include "image/file_version.h"
#include "tests/fuzz/scratch_file.h"

namespace {

// Empty, or four decimal numbers of 16 bits joined by points.
bool wellFormed(const std::wstring& text) {
  if (text.empty()) return true;
  int parts = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(L'.', at);
    if (end == std::wstring::npos) end = text.size();
    if (end == at || end - at > 5) return false;
    unsigned long value = 0;
    for (size_t i = at; i < end; ++i) {
      if (text[i] < L'0' || text[i] > L'9') return false;
      value = value * 10 + static_cast<unsigned long>(text[i] - L'0');
    }
    if (value > 0xFFFF || (end - at > 1 && text[at] == L'0')) return false;
    ++parts;
    at = end + 1;
  }
  return parts == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ScratchFile file(data, size);
  if (!wellFormed(fileVersion(file.path))) std::abort();
  return 0;
}

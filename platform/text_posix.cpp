#include <string>

#include "platform/posix_path.h"
#include "platform/text.h"

namespace platform {

int multiByteToWideChar(const char* text, wchar_t* out, int outSize) {
  if (text == nullptr) return 0;
  std::wstring wide = utf8ToWideReplacing(text);
  int needed = static_cast<int>(wide.size()) + 1;
  if (out == nullptr) return needed;
  if (outSize < needed) return 0;
  wide.copy(out, wide.size());
  out[wide.size()] = L'\0';
  return needed;
}

}  // namespace platform

#include <windows.h>

#include "platform/text.h"

namespace platform {

int multiByteToWideChar(const char* text, wchar_t* out, int outSize) {
  return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, out == nullptr ? 0 : outSize);
}

}  // namespace platform

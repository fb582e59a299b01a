// The Linux entry: the arguments arrive as UTF-8 and go to the same wmain as
// on Windows, as wide strings.
#include <string>
#include <vector>

#include "platform/posix_text.h"

int wmain(int argc, wchar_t** argv, wchar_t** envp);

int main(int argc, char** argv) {
  std::vector<std::wstring> wide;
  wide.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) wide.push_back(platform::utf8ToWideText(argv[i]));
  std::vector<wchar_t*> pointers;
  for (std::wstring& arg : wide) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  wchar_t* noEnvironment[] = {nullptr};
  return wmain(argc, pointers.data(), noEnvironment);
}

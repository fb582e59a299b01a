#include "app/module_key.h"

#include "pe/ascii_fold.h"

ModuleKey moduleKey(const std::wstring& fullPath) { return pe::asciiLower(fullPath); }

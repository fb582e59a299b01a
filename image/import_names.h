// Names of the modules an image imports, ordinarily and by delayed loading,
// and the operations applied to each name.
#pragma once

#include <string>
#include <vector>

#include "platform/image_view.h"

// Names as stored in the image, import directory first, then the delay-load
// directory, repeats included.
using ImportNameList = std::vector<std::string>;

void collectImportNames(const platform::ImageView& view, ImportNameList& list);

// Folds the bytes A-Z to a-z and nothing else.
std::string asciiLower(const std::string& name);

// True for API-set contract names ("api-ms-win-" or "ext-ms-win-" prefixes),
// given an already folded name.
bool isApiSetName(const std::string& foldedName);

// The UTF-8 name as wide text; invalid sequences become U+FFFD.
std::wstring utf8ToWide(const std::string& name);

// The text helpers by their former names, for app/system_profile.cpp alone:
// to go once it includes platform/text.h itself.
#pragma once

#include "platform/text.h"

using platform::shownText;
using platform::toUtf8;
using platform::utf8ToWide;

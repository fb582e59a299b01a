/*
 * Reports that the Windows test build maps images with the system loader.
 */
#include "tests/image/loader.h"

bool systemImageLoader() { return true; }

// The Linux emulation's mapping of a module as a data file, for its
// resources: Windows' version reader loads a module so, and finds the
// version of an image of any machine, one it will not map as an image
// included. Laid out as an image is, with every other check of one.
#pragma once

#include "platform/image_mapping.h"

namespace platform {

// As createImageMapping, whatever machine the image is for.
MappingHandle createResourceMapping(FileHandle file);

}  // namespace platform

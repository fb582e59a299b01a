// Which loader the unit tests' build maps images with.
#pragma once

// True on the Windows build, whose mappings come from the system loader
// (Wine's, in our runs); false for the Linux emulation.
bool systemImageLoader();

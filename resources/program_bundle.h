// The program's own resource bundle, compiled from resources/ at build time and linked into the player.
// Register it at start-up with RegisterProgramBundle(kProgramBundle, kProgramBundleSize).
#pragma once

#include <cstddef>

extern const unsigned char kProgramBundle[];
extern const size_t kProgramBundleSize;

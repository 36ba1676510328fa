#pragma once
// Loads an image file in a forked child, so that the peak memory of that one decode can be read
// alone, and a decoder that takes too much fails the test without taking the machine's memory.

#include <cstdint>
#include <functional>
#include <string>

#include "image/image.h"

namespace lorvessan::testing {

struct LoadOutcome {
  bool refused = false;
  long peak_growth_kb = -1;  // -1 when the child did not report
  char error[200] = {};
  char note[200] = {};  // what the describe callback said of the loaded image
};

/// Loads path (format as Image::Load takes it) in a child. address_limit, when not 0, bounds the
/// child's address space (not under the sanitizers, which reserve more). describe, when given,
/// runs in the child after the load and its text comes back in note.
LoadOutcome LoadInChild(const std::string& path, int format, uint64_t address_limit = 0,
                        const std::function<std::string(const Image&)>& describe = {});

}  // namespace lorvessan::testing

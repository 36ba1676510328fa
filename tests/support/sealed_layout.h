#pragma once
// Where a file sealed now lies in a picture, for tests that damage it on purpose.

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace lorvessan::testing {

/// The header's carriers, in walk order (each header bit three times).
std::vector<uint64_t> SealedHeaderPositions(const Image& image, std::string_view key);
/// The first carrier of the body under the default options; false when there is none.
bool FirstSealedBodyCarrier(const Image& image, std::string_view key, uint64_t& position);

}  // namespace lorvessan::testing

/*
 * Replays the walk that sealing takes through a picture, using the product's own walk functions,
 * to report which samples carry the header and the body.
 */
#include "support/sealed_layout.h"

#include "watermark/sealed.h"
#include "watermark/sealed_walk.h"

namespace lorvessan::testing {

std::vector<uint64_t> SealedHeaderPositions(const Image& image, std::string_view key) {
  SealedWalk walk(image, key);
  std::vector<uint64_t> positions;
  uint64_t end = 0;
  SealedHeaderCarriers(walk, image.GetBits(0), positions, end);
  return positions;
}

bool FirstSealedBodyCarrier(const Image& image, std::string_view key, uint64_t& position) {
  SealedWalk walk(image, key);
  std::vector<uint64_t> header;
  SealedBodyPlan plan;
  if (!SealedHeaderCarriers(walk, image.GetBits(0), header, plan.header_end)) return false;
  // One block is enough, since only its first carrier is wanted.
  plan.blocks = 1;
  // The header's carriers are taken off the usable samples.
  plan.body_carriers = SealedUsableSamples(image, SealedOptions{}) - kSealedHeaderCarriers;
  bool found = false;
  ForEachSealedBlock(walk, image.GetBits(0), plan, [&](uint64_t, std::span<const uint64_t> c) {
    // Written only when a block is visited, so on false the caller's position is unchanged.
    position = c[0];
    found = true;
  });
  return found;
}

}  // namespace lorvessan::testing

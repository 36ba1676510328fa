#include "watermark/sealed_walk.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/worker_pool.h"
#include "watermark/lsb.h"

namespace lorvessan {

namespace {

bool Reserved(uint64_t position) {
  const uint64_t step = position % kLsbSlotSpacing;
  return step == kLsbKey1Offset || step == kLsbKey2Offset;
}

// Other threads may be moving samples of their own blocks while this one walks past them:
// relaxed atomic reads, which cost a plain load. Their carrier state never changes.
uint8_t Sample(const uint8_t* buffer, uint64_t position) {
  return __atomic_load_n(buffer + position, __ATOMIC_RELAXED);
}

bool Carrier(uint8_t value) { return value != 0 && value != 255; }

// Whether the sample at this step carries a bit of the body: header carriers do not; the key
// slots the header passed over do, unless they are kept.
bool BodyCarrier(const SealedBodyPlan& plan, uint64_t step, uint64_t position, uint8_t value) {
  if (!Carrier(value)) return false;
  const bool reserved = Reserved(position);
  if (step < plan.header_end) return reserved && !plan.keep_key_slots;
  return !(reserved && plan.keep_key_slots);
}

// Below this many carriers a body is walked on the calling thread: threads cost more than
// they save.
constexpr uint64_t kSerialCarriers = uint64_t{1} << 20;
constexpr size_t kPieces = 256;

}  // namespace

bool SealedSamplesPerPixel(const Image& image, uint32_t& samples_per_pixel) {
  if (!image.IsValid()) return false;
  if (image.GetBpp() == 24) {
    samples_per_pixel = 3;
    return true;
  }
  if (image.GetBpp() == 8 && image.IsGrayScale()) {
    samples_per_pixel = 1;
    return true;
  }
  return false;
}

SealedWalk::SealedWalk(const Image& image, std::string_view key) {
  uint32_t per_pixel = 0;
  if (!SealedSamplesPerPixel(image, per_pixel) || sodium_init() < 0) return;
  row_samples_ = uint64_t(image.GetWidth()) * per_pixel;
  stride_ = image.GetEffWidth();
  row_tiles_ = (row_samples_ + kTile - 1) / kTile;
  tiles_ = row_tiles_ * image.GetHeight();
  const uint32_t bits = std::max<uint32_t>(2, uint32_t(std::bit_width(tiles_ - 1)));
  low_bits_ = bits / 2;
  low_mask_ = (uint64_t{1} << low_bits_) - 1;
  high_mask_ = (uint64_t{1} << (bits - low_bits_)) - 1;
  domain_ = (uint64_t{1} << bits) * kTile;
  // Round r maps one half to the other: even rounds take the low half, odd ones the high; the
  // last table, indexed by a tile's low half, keys the order of its samples.
  std::array<uint8_t, 32> walk_key = SealWalkKey(key);
  uint64_t offset = 0;
  for (int r = 0; r <= kRounds; ++r) {
    const uint64_t entries = (r % 2 == 0 ? low_mask_ : high_mask_) + 1;
    tables_[r].resize(entries);
    std::vector<uint8_t> stream(entries * 4);
    // One stream, each table from the next 64-byte blocks of it.
    crypto_stream_chacha20_ietf_xor_ic(stream.data(), stream.data(), stream.size(),
                                       std::array<uint8_t, 12>{}.data(), uint32_t(offset),
                                       walk_key.data());
    offset += (stream.size() + 63) / 64;
    for (uint64_t i = 0; i < entries; ++i) {
      const uint8_t* b = stream.data() + 4 * i;
      tables_[r][i] =
          uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    sodium_memzero(stream.data(), stream.size());
  }
  sodium_memzero(walk_key.data(), walk_key.size());
}

uint64_t SealedWalk::Permute(uint64_t x) const {
  uint64_t high = x >> low_bits_;
  uint64_t low = x & low_mask_;
  for (int r = 0; r < kRounds; r += 2) {
    high ^= tables_[r][low] & high_mask_;
    low ^= tables_[r + 1][high] & low_mask_;
  }
  return high << low_bits_ | low;
}

bool SealedWalk::TileAt(uint64_t tile_step, Tile& tile) const {
  const uint64_t t = Permute(tile_step);
  if (t >= tiles_) return false;
  const uint64_t row = t / row_tiles_, first = t % row_tiles_ * kTile;
  tile.start = row * stride_ + first;
  tile.length = std::min(kTile, row_samples_ - first);
  // Mixed with the whole tile number, so that tiles sharing a low half differ too.
  const uint32_t h = tables_[kRounds][t & low_mask_] ^ uint32_t(t * 0x9E3779B1u);
  tile.flip = h & 63;
  tile.times = ((h >> 6) & 31) * 2 + 1;
  tile.plus = (h >> 11) & 63;
  return true;
}

bool SealedHeaderCarriers(const SealedWalk& walk, const uint8_t* buffer,
                          std::vector<uint64_t>& positions, uint64_t& header_end) {
  positions.clear();
  positions.reserve(kSealedHeaderCarriers);
  header_end = walk.Domain();
  walk.Walk(0, walk.Domain(), [&](uint64_t step, uint64_t position) {
    if (Reserved(position) || !Carrier(buffer[position])) return true;
    positions.push_back(position);
    if (positions.size() < kSealedHeaderCarriers) return true;
    header_end = step + 1;
    return false;
  });
  return positions.size() == kSealedHeaderCarriers;
}

namespace {

// Walks from step `from`, where `before` body carriers lie behind, and hands out the blocks
// from `first` on whose first carrier comes before carrier `until`.
bool WalkBlocks(const SealedWalk& walk, const uint8_t* buffer, const SealedBodyPlan& plan,
                uint64_t from, uint64_t before, uint64_t until,
                const std::function<void(uint64_t, std::span<const uint64_t>)>& block) {
  const uint64_t size = (uint64_t{1} << plan.code_bits) - 1;
  uint64_t b = (before + size - 1) / size;
  until = std::min(until, plan.blocks * size);
  if (b * size >= until) return true;
  std::vector<uint64_t> carriers;
  carriers.reserve(size);
  uint64_t index = before;
  walk.Walk(from, walk.Domain(), [&](uint64_t step, uint64_t position) {
    if (!BodyCarrier(plan, step, position, Sample(buffer, position))) return true;
    if (index++ < b * size) return true;  // the end of a block an earlier piece holds
    carriers.push_back(position);
    if (carriers.size() < size) return true;
    block(b, carriers);
    carriers.clear();
    return ++b * size < until;
  });
  return b * size >= until;
}

}  // namespace

bool ForEachSealedBlock(const SealedWalk& walk, const uint8_t* buffer, const SealedBodyPlan& plan,
                        const std::function<void(uint64_t, std::span<const uint64_t>)>& block) {
  const uint64_t size = (uint64_t{1} << plan.code_bits) - 1;
  const uint64_t needed = plan.blocks * size;
  if (needed > plan.body_carriers) return false;
  // A small body is met early in the walk: one thread, stopping at the last block.
  if (needed < kSerialCarriers) return WalkBlocks(walk, buffer, plan, 0, 0, needed, block);
  // Otherwise cut the walk into pieces, count each piece's carriers on every core, and let
  // each piece hand out the blocks that start in it (the last one reaching into the next).
  const uint64_t domain = walk.Domain();
  const auto piece_start = [&](size_t k) { return domain / kPieces * k; };
  std::vector<uint64_t> counts(kPieces + 1, 0);
  ParallelFor(kPieces, 0, [&](size_t k) {
    const uint64_t end = k + 1 == kPieces ? domain : piece_start(k + 1);
    uint64_t count = 0;
    walk.Walk(piece_start(k), end, [&](uint64_t step, uint64_t position) {
      count += BodyCarrier(plan, step, position, buffer[position]);
      return true;
    });
    counts[k + 1] = count;
  });
  for (size_t k = 0; k < kPieces; ++k) counts[k + 1] += counts[k];
  std::vector<char> done(kPieces, 0);
  ParallelFor(kPieces, 0, [&](size_t k) {
    done[k] = counts[k] >= needed ||
              WalkBlocks(walk, buffer, plan, piece_start(k), counts[k], counts[k + 1], block);
  });
  return std::all_of(done.begin(), done.end(), [](char d) { return d != 0; });
}

}  // namespace lorvessan

#pragma once
// The keyed walk of the second sealed-file layout, the one pictures are sealed in now.
//
// A keyed 6-round Feistel permutation of [0, 2^k), 2^k >= tiles of 64 samples, whose round
// functions are tables drawn from a ChaCha20 stream under a key of the key text (SealWalkKey):
// one table look-up a round instead of one SipHash, and one permutation a tile instead of one
// a sample. Any step of the walk can be computed on its own, so the walk of a large body is cut
// into pieces that run on every core. Samples are the colour
// bytes of a true-colour picture or the grey bytes of a grey one, never row padding; carriers
// are the samples whose value is not 0 or 255.
//
// The header takes the first carriers of the walk outside the key-1 and key-2 slots, each of
// its bits three times, so one changed sample there is outvoted instead of hiding the file.
// The body takes every later carrier, and the key slots the header passed over, unless the key
// slots are kept; it is spread with the Hamming code whose parameter the header holds.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/sealing.h"
#include "image/image.h"

namespace lorvessan {

/// Which samples a file sealed now may use.
struct SealedOptions {
  /// Leave the key-1 and key-2 slots (0 and 12 modulo 21) alone, so those marks stay readable.
  bool keep_key_slots = false;
};

constexpr uint64_t kSealedHeaderCopies = 3;
/// Carriers the header of the second layout takes.
constexpr uint64_t kSealedHeaderCarriers = kSealedHeaderCopies * 8 * kSealedHeaderBytes;
/// What a file sealed now costs beyond its name and bytes, in bytes of carriers (8 each).
constexpr uint64_t kSealedLayoutOverheadBytes = kSealedHeaderCarriers / 8 + kSealTagBytes;

/// Whether a picture can hold a sealed file of the second layout: 24-bit, or 8-bit grey.
bool SealedSamplesPerPixel(const Image& image, uint32_t& samples_per_pixel);

/// The keyed permutation over the samples of one picture. It walks tiles of 64 samples of a
/// row in a keyed order, and the samples of each tile in an order keyed by the tile, so that
/// a whole picture is walked a cache line at a time rather than a sample at a time.
class SealedWalk {
 public:
  /// An empty walk (Domain() 0) for a picture that is neither 24-bit nor 8-bit grey.
  SealedWalk(const Image& image, std::string_view key);
  SealedWalk(const SealedWalk&) = delete;
  SealedWalk& operator=(const SealedWalk&) = delete;

  static constexpr uint32_t kTileBits = 6;
  static constexpr uint64_t kTile = uint64_t{1} << kTileBits;

  uint64_t Domain() const { return domain_; }
  /// The buffer position of the sample at this step; false when the step names no sample.
  bool At(uint64_t step, uint64_t& position) const {
    Tile tile;
    if (!TileAt(step >> kTileBits, tile)) return false;
    const uint64_t offset = tile.Offset(step & (kTile - 1));
    if (offset >= tile.length) return false;
    position = tile.start + offset;
    return true;
  }
  /// Calls visit(step, position) for the steps from..to - 1 that name a sample, in order,
  /// until it returns false; false then.
  template <class Visit>
  bool Walk(uint64_t from, uint64_t to, Visit&& visit) const {
    for (uint64_t step = from; step < to;) {
      Tile tile;
      const uint64_t tile_end = std::min(to, (step | (kTile - 1)) + 1);
      if (TileAt(step >> kTileBits, tile)) {
        for (; step < tile_end; ++step) {
          const uint64_t offset = tile.Offset(step & (kTile - 1));
          if (offset < tile.length && !visit(step, tile.start + offset)) return false;
        }
      }
      step = tile_end;
    }
    return true;
  }

 private:
  static constexpr int kRounds = 6;
  struct Tile {
    uint64_t start = 0, length = 0;
    uint32_t flip = 0, times = 1, plus = 0;
    // A keyed permutation of [0, 64): xor, an odd factor and a shift, modulo 64.
    uint64_t Offset(uint64_t o) const { return ((o ^ flip) * times + plus) & (kTile - 1); }
  };
  bool TileAt(uint64_t tile_step, Tile& tile) const;
  uint64_t Permute(uint64_t x) const;

  std::vector<uint32_t> tables_[kRounds + 1];  // the last keys the order inside each tile
  uint64_t tiles_ = 0, row_tiles_ = 0, row_samples_ = 0, stride_ = 0, domain_ = 0;
  uint32_t low_bits_ = 0;
  uint64_t low_mask_ = 0, high_mask_ = 0;
};

/// The header's carriers in walk order; false when the picture has fewer than
/// kSealedHeaderCarriers. header_end is the step after the last of them.
bool SealedHeaderCarriers(const SealedWalk& walk, const uint8_t* buffer,
                          std::vector<uint64_t>& positions, uint64_t& header_end);

/// How a body lies on the walk: blocks of 2^code_bits - 1 carriers after the header.
struct SealedBodyPlan {
  uint64_t header_end = 0;
  bool keep_key_slots = false;
  int code_bits = 1;
  uint64_t blocks = 0;
  uint64_t body_carriers = 0;  // every carrier the body may use in this picture
};

/// Calls block(b, carriers) for every block b of the body, with its carriers' buffer positions;
/// a large body on every core, each block on one thread, so block may change the block's own
/// samples (by one, never to 0 or 255) while others run. False when the carriers run out.
bool ForEachSealedBlock(const SealedWalk& walk, const uint8_t* buffer, const SealedBodyPlan& plan,
                        const std::function<void(uint64_t, std::span<const uint64_t>)>& block);

}  // namespace lorvessan

#pragma once
// The robustness report: every invisible mark embedded once into a copy of an image, every
// attack run on each marked copy, and each mark read back by its own reader. The cells run in
// parallel, each with its own generator, so the figures never depend on the number of threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

/// What a mark's reader gives: a bit error rate (LSB, DCT), a rise of the pair sums
/// (patchwork), or for a blind mark that carries an identifier whether it was found, the bit
/// errors of the identifier and the synchronisation score.
enum class MarkReading { kBitErrors, kRise, kIdentifier };

struct RobustnessMarkResult {
  std::string name;
  MarkReading reading = MarkReading::kBitErrors;
  bool embedded = false;
  std::string error;           // why the mark could not be made, when not embedded
  std::optional<double> psnr;  // marked image against its unmarked cover (+inf when equal)
  uint64_t payload_bits = 0;   // LSB and DCT: bits of the test payload
  uint64_t bits_placed = 0;    // DCT: bits that found an eligible coefficient
  int32_t threshold = -1;      // DCT: the threshold used, the largest at which the payload fits
};

/// Why the DCT mark is not made when no threshold leaves room for the whole test message.
inline constexpr const char* kRobustnessCapacityTooLow = "capacity too low";
/// The error of a run the person cancelled.
inline constexpr const char* kRobustnessCancelled = "cancelled";

struct RobustnessCell {
  bool readable = false;  // false: no mark, or the reader refuses an image of another size
  uint64_t bits = 0;
  uint64_t bit_errors = 0;
  double ber = 0.0;  // bit_errors / bits
  int32_t rise = 0;  // current sum - original sum
  bool detected = false;
  bool found = false;          // identifier marks: the reader found a mark (bits: the identifier's)
  double score = 0.0;          // identifier marks: the synchronisation score of the reading
  std::optional<double> psnr;  // attacked image against the cover; none when the sizes differ
  bool restored = false;       // brought back to the original's size before reading
};

struct RobustnessReport {
  uint32_t width = 0, height = 0, bpp = 0;
  std::vector<RobustnessMarkResult> marks;
  std::vector<std::string> attacks;
  std::vector<RobustnessCell> cells;  // marks x attacks, one row per mark

  const RobustnessCell& At(size_t mark, size_t attack) const {
    return cells[mark * attacks.size() + attack];
  }
};

struct RobustnessOptions {
  std::vector<std::string> marks;    // empty: every mark
  std::vector<std::string> attacks;  // empty: the default attacks; "web" and "all" name sets
  unsigned jobs = 0;                 // 0: one thread per core
  /// Runs on the calling thread once per finished cell (the desktop steps its progress bar).
  std::function<void()> on_cell;
  /// Runs on the calling thread once per embedded mark, before the cells.
  std::function<void()> on_mark;
  /// Asked from any thread between the steps of the work: true stops the run soon, and
  /// RunRobustness then returns false with kRobustnessCancelled.
  std::function<bool()> cancelled;
};

/// Names in report order: lsb1 lsb2 patchwork dct, and the default attacks none gamma0.8 ... 8bit.
const std::vector<std::string>& RobustnessMarkNames();
const std::vector<std::string>& RobustnessAttackNames();
/// What a photograph shared on the web meets: JPEG 90 down to 20, scaling, crops, rotations,
/// mirror, greyscale, noise, brightness, gamma, median and blur.
const std::vector<std::string>& RobustnessWebAttackNames();
/// Every attack: the default ones, then the rest of the web set.
const std::vector<std::string>& RobustnessAllAttackNames();
/// Names that stand for a whole set in RobustnessOptions::attacks.
inline constexpr const char* kRobustnessWebSet = "web";
inline constexpr const char* kRobustnessAllSet = "all";
/// What an attack does, in words ("JPEG quality 75, saved and reloaded").
std::string RobustnessAttackLabel(const std::string& name);
/// How a mark read against its original gets the attacked copy back to the original's size
/// ("scaled back to the original size"); empty for an attack read as it comes.
std::string RobustnessAttackRestore(const std::string& name);

/// False, with the first unknown name in error, when a mark or attack name is not known.
bool ValidRobustnessNames(const RobustnessOptions& options, std::string& error);
/// Number of cells a run of these options makes (for a progress range); 0 for unknown names.
size_t RobustnessCellCount(const RobustnessOptions& options);
/// Marks plus cells: every call of on_mark and on_cell, for a progress range that reaches its
/// end when the work does.
size_t RobustnessStepCount(const RobustnessOptions& options);

/// Runs the report on the image. Returns false and sets error for an empty image or a name
/// that is not a mark or attack; a mark the image cannot take is reported in its row instead.
bool RunRobustness(const Image& image, const RobustnessOptions& options, RobustnessReport& report,
                   std::string& error);

/// The DCT row's note: the threshold the mark was made at and why.
std::string DctThresholdNote(const RobustnessMarkResult& mark);
/// True when the reader still finds the mark intact: no bit error, patchwork detected, or the
/// identifier found without an error.
bool CellSurvived(const RobustnessMarkResult& mark, const RobustnessCell& cell);
/// 1 for an intact mark down to 0 for one gone (bit error rate 50 %, or no rise at all).
double CellScore(const RobustnessMarkResult& mark, const RobustnessCell& cell);
/// The cell as the table shows it: "0.0%", "49.6%", "40000 yes", "312 no", "found 0 (19.2)"
/// (bit errors of the identifier, score), "none (5.1)" or "size".
std::string CellText(const RobustnessMarkResult& mark, const RobustnessCell& cell);

/// The note that names the attacks whose copies the marks read against their original got back
/// in the original's size, and how; empty when the report has none.
std::string RobustnessRestoredNote(const RobustnessReport& report);
/// Plain-text tables (survival, then PSNR of the attacked images) for a terminal.
std::string RobustnessTable(const RobustnessReport& report);
/// The heat map: one square per cell, green for intact down to red for gone, grey where the
/// reader refused. Rows are marks, columns attacks.
Image RobustnessHeatMap(const RobustnessReport& report);
/// A self-contained HTML page: the coloured table and the heat map as an embedded PNG.
/// Returns an empty string when the heat map cannot be encoded.
std::string RobustnessHtml(const RobustnessReport& report, const std::string& title);

}  // namespace lorvessan

#pragma once
// A progress line on standard error for long work: a bar, the count, the measured rate and the
// time left. Drawn only when the context has a progress stream (a terminal, and no -q).

#include <chrono>
#include <cstdint>
#include <string>

#include "cli/cli.h"

namespace lorvessan::cli {

class ProgressLine {
 public:
  /// unit names what is counted ("cells", "bytes").
  ProgressLine(Context& ctx, std::string unit) : out_(ctx.progress), unit_(std::move(unit)) {}
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// done of total (0: unknown total, then no bar and no time left).
  void Update(uint64_t done, uint64_t total);
  /// Clears the line so the next message starts on a clean one.
  void Finish();

  /// The text of one state of the line, for a terminal width of 80.
  static std::string Format(uint64_t done, uint64_t total, double seconds, const std::string& unit);

 private:
  std::ostream* out_;
  std::string unit_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace lorvessan::cli

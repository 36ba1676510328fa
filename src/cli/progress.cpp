/*
 * Draws a single status line that overwrites itself. Update limits how often it redraws and passes
 * the elapsed time to Format, which builds the text without touching the stream; Finish erases the
 * line. Without a stream, Update and Finish do nothing.
 */
#include "cli/progress.h"

#include <cstdio>
#include <ostream>

namespace lorvessan::cli {

namespace {

std::string Clock(double seconds) {
  // Rounds to the nearest second: 59.6 becomes "1:00", and 3725 becomes "1:02:05".
  const long s = long(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

std::string ProgressLine::Format(uint64_t done, uint64_t total, double seconds,
                                 const std::string& unit) {
  const double rate = seconds > 0 ? double(done) / seconds : 0;
  char text[160];
  std::string line;
  if (total > 0) {
    constexpr int kWidth = 24;
    // Capping done at total keeps filled within 24; a larger value would make the count of dots
    // negative. 50 of 200 fills 6.
    const int filled = int(double(kWidth) * double(std::min(done, total)) / double(total));
    line =
        "[" + std::string(size_t(filled), '#') + std::string(size_t(kWidth - filled), '.') + "] ";
    std::snprintf(text, sizeof text, "%llu/%llu %s", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), unit.c_str());
  } else {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(done),
                  unit.c_str());
  }
  line += text;
  std::snprintf(text, sizeof text, ", %.1f/s", rate);
  line += text;
  // done < total also protects the unsigned subtraction. 50 of 200 in 10 seconds is 5/s, so 150
  // remaining give "0:30 left".
  if (total > 0 && rate > 0 && done < total)
    line += ", " + Clock(double(total - done) / rate) + " left";
  return line;
}

void ProgressLine::Update(uint64_t done, uint64_t total) {
  if (!out_) return;
  const auto now = std::chrono::steady_clock::now();
  // A redraw ten times a second is smooth enough and costs nothing next to the work.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  *out_ << "\r\033[K" << Format(done, total, seconds, unit_) << std::flush;
  drawn_ = true;
}

// Clearing drawn_ makes a second call harmless, as when the destructor follows an explicit Finish.
void ProgressLine::Finish() {
  if (!out_ || !drawn_) return;
  *out_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace lorvessan::cli

#pragma once
// A file in memory for the libraries that read and write through callbacks of their own
// (libtiff, OpenJPEG): it reads a span, or writes into a growing vector and reads back what
// that holds. Each library's adapter keeps only its own conventions (what it returns at the
// end, how it seeks).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace lorvessan {

class MemoryStream {
 public:
  explicit MemoryStream(std::span<const uint8_t> input) : input_(input) {}
  explicit MemoryStream(std::vector<uint8_t>& output) : output_(&output) {}

  bool Writing() const { return output_ != nullptr; }
  uint64_t Size() const { return output_ ? output_->size() : input_.size(); }
  const uint8_t* Data() const { return output_ ? output_->data() : input_.data(); }
  uint64_t Pos() const { return pos_; }

  /// Copies up to n bytes from the position on and moves past them; the count, 0 at the end.
  size_t Read(void* out, size_t n) {
    if (pos_ >= Size()) return 0;
    const size_t count = size_t(std::min<uint64_t>(n, Size() - pos_));
    std::memcpy(out, Data() + pos_, count);
    pos_ += count;
    return count;
  }
  /// Writes n bytes at the position, growing the output; false on a stream that reads.
  bool Write(const void* in, size_t n) {
    if (!output_) return false;
    if (pos_ + n > output_->size()) output_->resize(size_t(pos_ + n));
    if (n) std::memcpy(output_->data() + pos_, in, n);
    pos_ += n;
    return true;
  }
  /// Moves to pos; a stream that reads refuses a place past its end (one that writes grows
  /// there on the next write).
  bool Seek(uint64_t pos) {
    if (!output_ && pos > Size()) return false;
    pos_ = pos;
    return true;
  }

  /// The first error the library reported through its handler; empty when none.
  std::string error;

 private:
  std::span<const uint8_t> input_;
  std::vector<uint8_t>* output_ = nullptr;
  uint64_t pos_ = 0;
};

}  // namespace lorvessan

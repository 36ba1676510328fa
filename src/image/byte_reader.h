/*
 * Walks a cursor over a byte buffer that the caller owns and must keep alive, turning bytes into
 * integers of either byte order. The fixed-width reads all go through Read, so a failed one moves
 * neither the cursor nor the caller's value. The free functions at the end do the reverse,
 * appending to a growing vector.
 */
#pragma once
// The one way codecs read file bytes: every read is bounds-checked and a short read is
// reported, never an over-read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace lorvessan {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  ByteReader(const uint8_t* data, size_t size) : data_(data, size) {}

  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  // Cannot wrap below zero, because every move keeps pos_ at or below the size.
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::span<const uint8_t> Data() const { return data_; }
  /// The bytes from the current position to the end.
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

  bool Seek(size_t pos) {
    // The end itself is a valid position: in 10 bytes, Seek(10) succeeds and Seek(11) fails.
    if (pos > data_.size()) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    pos_ += n;
    return true;
  }
  bool Read(void* out, size_t n) {
    // Comparing n with what is left avoids the sum pos_ + n, which a huge length could wrap to a
    // small number.
    if (n > Remaining()) return false;
    if (n) std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  /// A view of the next n bytes, advancing past them; empty span (and false) on a short read.
  bool Take(size_t n, std::span<const uint8_t>& out) {
    if (n > Remaining()) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  bool U8(uint8_t& v) { return Read(&v, 1); }
  bool U16LE(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32LE(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    // Each byte is widened before the shift: left as a signed int, 0x80 shifted by 24 would reach
    // the sign bit.
    v = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    return true;
  }
  bool I32LE(int32_t& v) {
    uint32_t u;
    if (!U32LE(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool U16BE(uint16_t& v) {
    uint8_t b[2];
    if (!Read(b, 2)) return false;
    v = static_cast<uint16_t>((b[0] << 8) | b[1]);
    return true;
  }
  bool U32BE(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

/// Little-endian writers for encoders.
inline void PutU16LE(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32LE(std::vector<uint8_t>& out, uint32_t v) {
  // Lowest byte first: 0x12345678 is appended as 78 56 34 12.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU16BE(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace lorvessan

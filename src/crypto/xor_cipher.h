#pragma once
// The XOR payload cipher with an 8-byte key, and the key comparison of the key dialog.

#include <cstdint>
#include <span>
#include <string_view>

namespace lorvessan {

constexpr size_t kXorKeyBytes = 8;

/// XORs byte j of every whole 8-byte group with key byte j; a trailing part shorter than 8 bytes
/// is left as it is. Encrypting and decrypting are the same call. Only the first 8 key bytes are
/// used; a shorter key never has bytes beyond its end read: the missing ones act as 0.
void XorPayload(std::span<uint8_t> buffer, std::string_view key);

/// True when the two typed keys are not exactly equal, byte by byte.
bool KeysDiffer(std::string_view first, std::string_view second);

}  // namespace lorvessan

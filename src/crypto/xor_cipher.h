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

/// Fills buffer[data_length ..) (the padding that rounds a payload up to whole 8-byte groups)
/// with bytes that cannot be told without the key: zeros would come out of XOR as the key's own
/// bytes. They are the first bytes of a CBC-MAC under Blowfish with the key over the data bytes
/// (the last group completed with zeros) and a final group holding the data length as 64 bits,
/// most significant byte first. The same key and data always give the same padding, so marks
/// stay reproducible. Nothing happens when there is no padding or no key.
void FillXorPadding(std::span<uint8_t> buffer, size_t data_length, std::string_view key);

/// True when the two typed keys are not exactly equal, byte by byte.
bool KeysDiffer(std::string_view first, std::string_view second);

}  // namespace lorvessan

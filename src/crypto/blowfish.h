#pragma once
// Standard Blowfish (B. Schneier, 1993) in electronic-codebook mode: every 8-byte group on its
// own, each group's halves read most significant byte first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace lorvessan {

constexpr const char* kMsgIncorrectKeyLength = "Incorrect key length";
constexpr const char* kMsgIncorrectBufferLength =
    "Incorrect file buffer length\nMust be a multiple number of 8";

class CBlowfishCipher {
 public:
  static constexpr size_t kMaxKeyBytes = 56;

  /// Builds the key schedule from the key's first 56 bytes. An empty key leaves the cipher
  /// unusable: every later request then fails with "Incorrect key length" and changes nothing.
  CBlowfishCipher(const uint8_t* key, size_t length);
  explicit CBlowfishCipher(std::string_view key);
  ~CBlowfishCipher();
  CBlowfishCipher(const CBlowfishCipher&) = delete;
  CBlowfishCipher& operator=(const CBlowfishCipher&) = delete;

  bool IsUsable() const { return usable_; }

  /// Encrypts in place. A length of 0 or not a multiple of 8 fails with the buffer-length
  /// message (kind kInvalidInput), clears the success flag and leaves the buffer as it was; an
  /// unusable cipher fails with the key-length message (kind kKey).
  Result<void> EncryptEcb(std::span<uint8_t> buffer);
  /// Decrypts in place, with the same rules and messages.
  Result<void> DecryptEcb(std::span<uint8_t> buffer);
  /// The result of the last request.
  bool Succeeded() const { return m_success; }

  /// One block, as two 32-bit halves.
  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t F(uint32_t x) const;
  Result<void> Process(std::span<uint8_t> buffer, bool encrypt);

  bool m_success = false;
  uint32_t m_p[18];
  uint32_t m_s[4][256];
  bool usable_ = false;
};

}  // namespace lorvessan

#pragma once
// Standard Blowfish (B. Schneier, 1993) in electronic-codebook mode: every 8-byte group on its
// own, each group's halves read most significant byte first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lorvessan {

class Host;

constexpr const char* kMsgIncorrectKeyLength = "Incorrect key length";
constexpr const char* kMsgIncorrectBufferLength =
    "Incorrect file buffer length\nMust be a multiple number of 8";

class CBlowfishCipher {
 public:
  static constexpr size_t kMaxKeyBytes = 56;

  /// Builds the key schedule from the key's first 56 bytes. An empty key shows
  /// "Incorrect key length" (through host, when one is given) and leaves the cipher unusable:
  /// every later request then fails and changes nothing.
  CBlowfishCipher(const uint8_t* key, size_t length, Host* host = nullptr);
  explicit CBlowfishCipher(std::string_view key, Host* host = nullptr);
  ~CBlowfishCipher();
  CBlowfishCipher(const CBlowfishCipher&) = delete;
  CBlowfishCipher& operator=(const CBlowfishCipher&) = delete;

  bool IsUsable() const { return usable_; }

  /// Encrypts in place. A length of 0 or not a multiple of 8 shows the buffer-length message,
  /// clears the success flag, leaves the buffer as it was and returns false.
  bool EncryptEcb(std::span<uint8_t> buffer);
  /// Decrypts in place, with the same length rule and message.
  bool DecryptEcb(std::span<uint8_t> buffer);
  /// The result of the last request.
  bool Succeeded() const { return m_success; }

  /// One block, as two 32-bit halves.
  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t F(uint32_t x) const;
  bool Process(std::span<uint8_t> buffer, bool encrypt);

  bool m_success = false;
  uint32_t m_p[18];
  uint32_t m_s[4][256];
  bool usable_ = false;
  Host* host_;
};

}  // namespace lorvessan

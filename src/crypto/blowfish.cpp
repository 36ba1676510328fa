/*
 * Implements the Blowfish block cipher over whole buffers in ECB mode. The constructor mixes the
 * key into the standard tables and then runs the cipher on its own half-built schedule to finish
 * it. EncryptEcb and DecryptEcb both go through Process, which checks the key state and buffer
 * size, then transforms each 8-byte block in place.
 */
#include "crypto/blowfish.h"

#include <string.h>

#include <cstring>

#include "crypto/blowfish_tables.h"

namespace lorvessan {

namespace {

uint32_t LoadBigEndian(const uint8_t* p) {
  // Each byte is widened before shifting, because a promoted int could overflow at << 24. Bytes 01
  // 02 03 04 give 0x01020304.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBigEndian(uint32_t v, uint8_t* p) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

CBlowfishCipher::CBlowfishCipher(std::string_view key)
    : CBlowfishCipher(reinterpret_cast<const uint8_t*>(key.data()), key.size()) {}

CBlowfishCipher::CBlowfishCipher(const uint8_t* key, size_t length) {
  std::memcpy(m_p, kBlowfishInitialP, sizeof m_p);
  std::memcpy(m_s, kBlowfishInitialS, sizeof m_s);
  // Returning here skips setting usable_, which Process tests before any work.
  if (length == 0 || key == nullptr) return;
  if (length > kMaxKeyBytes) length = kMaxKeyBytes;

  // The key is a cyclic byte stream, four bytes per subkey, most significant first.
  size_t k = 0;
  // A three-byte key ABC yields the words ABCA, BCAB and so on.
  for (uint32_t& p : m_p) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word = word << 8 | key[k];
      k = (k + 1) % length;
    }
    p ^= word;
  }
  // 521 chained encryptions replace the subkeys and then the S-boxes.
  uint32_t left = 0, right = 0;
  // The count is 9 for the subkeys plus 4 x 128 for the boxes. Every call uses the entries already
  // replaced, so the order is fixed.
  for (size_t i = 0; i < 18; i += 2) {
    EncryptBlock(left, right);
    m_p[i] = left;
    m_p[i + 1] = right;
  }
  for (auto& box : m_s) {
    for (size_t e = 0; e < 256; e += 2) {
      EncryptBlock(left, right);
      box[e] = left;
      box[e + 1] = right;
    }
  }
  usable_ = true;
}

CBlowfishCipher::~CBlowfishCipher() {
  // The schedule is as secret as the key it came from.
  explicit_bzero(m_p, sizeof m_p);
  // Unlike memset on a dying object, explicit_bzero is not optimised away.
  explicit_bzero(m_s, sizeof m_s);
}

// The additions wrap modulo 2^32, and their order around the xor matters.
uint32_t CBlowfishCipher::F(uint32_t x) const {
  return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) +
         m_s[3][x & 0xFF];
}

void CBlowfishCipher::EncryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left ^ m_p[0];
  uint32_t r = right;
  // Two rounds per pass let the halves trade roles without a swap; the crossed assignment at the
  // end does the final exchange.
  for (int i = 1; i <= 16; i += 2) {
    r ^= F(l) ^ m_p[i];
    l ^= F(r) ^ m_p[i + 1];
  }
  left = r ^ m_p[17];
  right = l;
}

// The same network with the subkeys taken from 17 down to 0.
void CBlowfishCipher::DecryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left ^ m_p[17];
  uint32_t r = right;
  for (int i = 16; i >= 1; i -= 2) {
    r ^= F(l) ^ m_p[i];
    l ^= F(r) ^ m_p[i - 1];
  }
  left = r ^ m_p[0];
  right = l;
}

// Both checks precede any write, so a refused buffer stays unchanged: 12 bytes fail, 16 are two
// blocks.
Result<void> CBlowfishCipher::Process(std::span<uint8_t> buffer, bool encrypt) {
  m_success = false;
  if (!usable_) return Error{ErrorKind::kKey, kMsgIncorrectKeyLength};
  if (buffer.empty() || buffer.size() % 8 != 0)
    return Error{ErrorKind::kInvalidInput, kMsgIncorrectBufferLength};
  m_success = true;
  for (size_t i = 0; i < buffer.size(); i += 8) {
    uint32_t left = LoadBigEndian(&buffer[i]);
    uint32_t right = LoadBigEndian(&buffer[i + 4]);
    if (encrypt) {
      EncryptBlock(left, right);
    } else {
      DecryptBlock(left, right);
    }
    StoreBigEndian(left, &buffer[i]);
    StoreBigEndian(right, &buffer[i + 4]);
  }
  return {};
}

Result<void> CBlowfishCipher::EncryptEcb(std::span<uint8_t> buffer) {
  return Process(buffer, true);
}
Result<void> CBlowfishCipher::DecryptEcb(std::span<uint8_t> buffer) {
  return Process(buffer, false);
}

}  // namespace lorvessan

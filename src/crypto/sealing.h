#pragma once
// Password sealing of a hidden file. The key text goes through Argon2id with a random salt to a
// 256-bit master key; two subkeys of it seal a short header (file and name lengths) and the body
// (name and file bytes) with XChaCha20-Poly1305 under one random nonce. The sealed bytes are
//   salt (16) | nonce (24) | sealed header (11 + 16) | sealed body (name + file + 16)
// and look random throughout. Because the header is sealed apart from the body, a reader can
// tell "this key opens nothing" (header fails) from "the file is there but damaged" (body fails).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lorvessan {

/// Argon2id cost. Production uses Interactive(); tests pass Cheapest() explicitly, so no switch
/// anywhere can lower the cost of a real seal.
struct SealLimits {
  uint64_t opslimit;
  size_t memlimit;
  /// libsodium's interactive limits: 2 passes over 64 MiB.
  static SealLimits Interactive();
  /// The smallest limits Argon2id accepts (1 pass, 8 KiB); for tests and counting runs only.
  static SealLimits Cheapest();
};

/// While one lives, the memory a key derivation works in (64 MiB at the interactive cost) is
/// kept for the next derivation, wiped, instead of going back to the system: a batch that seals
/// many files on many threads then faults no fresh pages in per file and no longer queues on
/// the kernel's lock of the process's memory map. The kept memory is freed with the last one.
class KeepDerivationMemory {
 public:
  KeepDerivationMemory();
  ~KeepDerivationMemory();
  KeepDerivationMemory(const KeepDerivationMemory&) = delete;
  KeepDerivationMemory& operator=(const KeepDerivationMemory&) = delete;
};

constexpr size_t kSealSaltBytes = 16;
constexpr size_t kSealNonceBytes = 24;
constexpr size_t kSealTagBytes = 16;
// File length (8 bytes) and name length (2), little-endian, and one byte the layout keeps there.
constexpr size_t kSealHeaderPlainBytes = 11;
/// Bytes that come before the body: salt, nonce and the sealed header.
constexpr size_t kSealedHeaderBytes =
    kSealSaltBytes + kSealNonceBytes + kSealHeaderPlainBytes + kSealTagBytes;
/// Bytes a seal adds beyond the name and the file.
constexpr size_t kSealedOverheadBytes = kSealedHeaderBytes + kSealTagBytes;
constexpr size_t kSealMaxNameBytes = 255;

/// The lengths a valid header announces.
struct SealedHeader {
  uint64_t file_length = 0;
  uint16_t name_length = 0;
  uint8_t layout = 0;  // how the body is spread; the caller's to choose and interpret
  /// Bytes of the sealed body that follow the header.
  uint64_t BodyBytes() const { return uint64_t(name_length) + file_length + kSealTagBytes; }
};

/// A file as it comes out of a seal.
struct SealedPayload {
  std::string name;
  std::vector<uint8_t> bytes;
};

/// A 256-bit key in guarded memory (sodium_malloc), wiped when released.
class SealKey {
 public:
  SealKey();
  ~SealKey();
  SealKey(const SealKey&) = delete;
  SealKey& operator=(const SealKey&) = delete;
  bool IsValid() const { return key_ != nullptr; }
  uint8_t* data() { return key_; }
  const uint8_t* data() const { return key_; }
  static constexpr size_t size() { return 32; }

 private:
  uint8_t* key_;
};

/// Seals the file under the key text (used as typed, no case change); layout goes into the
/// sealed header. Fails, with a message in
/// error, only when libsodium cannot start, memory runs out or the name is longer than 255 bytes.
std::optional<std::vector<uint8_t>> SealPayload(std::string_view key, std::span<const uint8_t> file,
                                                std::string_view name, uint8_t layout,
                                                const SealLimits& limits, std::string& error);

/// Opens the first kSealedHeaderBytes of a seal: derives the master key into master and returns
/// the lengths, or nothing when the key does not open the header (wrong key, no seal). When the
/// key cannot even be derived (memory refused) it returns nothing and sets error.
std::optional<SealedHeader> OpenSealedHeader(std::string_view key,
                                             std::span<const uint8_t> header_bytes,
                                             const SealLimits& limits, SealKey& master,
                                             std::string& error);

/// Opens the body that follows a header opened with master; nothing when it fails to
/// authenticate (the seal was changed after it was made).
std::optional<SealedPayload> OpenSealedBody(const SealKey& master,
                                            std::span<const uint8_t> header_bytes,
                                            const SealedHeader& header,
                                            std::span<const uint8_t> body_bytes);

/// A 128-bit seed for choosing where a seal's bits go, derived from the key text alone by a
/// keyed BLAKE2b (the salt is inside the picture, so positions cannot wait for Argon2id).
/// Learning it gives nothing that checks a guessed key: that still needs Argon2id on the header.
std::array<uint8_t, 16> SealPositionSeed(std::string_view key);

/// The 256-bit key of the walk of the current layout, derived like SealPositionSeed under a
/// domain of its own; the caller wipes it.
std::array<uint8_t, 32> SealWalkKey(std::string_view key);

}  // namespace lorvessan

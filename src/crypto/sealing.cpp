/*
 * Turns a key text, a file and its name into one run of sealed bytes, and back. Sealing stretches
 * the key text with a random salt into a master key, splits that into a header key and a body key,
 * and writes salt, nonce, header and body into a single buffer. Opening takes two calls in order:
 * OpenSealedHeader repeats the costly derivation and leaves the master key with the caller, who
 * hands it to OpenSealedBody with the same header bytes. The derivation works in libsodium's own
 * memory or, while a KeepDerivationMemory lives, in areas that all threads share under one mutex.
 */
#include "crypto/sealing.h"

#include <argon2.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace lorvessan {

namespace {

// Subkey numbers of the master key: one key per sealed message, so the one nonce is safe.
constexpr uint64_t kHeaderSubkey = 1;
constexpr uint64_t kBodySubkey = 2;
// The KDF reads exactly crypto_kdf_CONTEXTBYTES characters; the extra element only holds the
// terminator. Another text would give other subkeys, and existing seals would no longer open.
constexpr char kSubkeyContext[crypto_kdf_CONTEXTBYTES + 1] = "lvsealed";
// Keys the BLAKE2b that turns a key text into the position seed, so the seed is unrelated to
// any other hash of the same text.
constexpr char kPositionDomain[] = "Lorvessan sealed-file sample positions";
// Differs from kPositionDomain so that one key text gives a walk key unrelated to its position
// seed.
constexpr char kWalkDomain[] = "Lorvessan sealed-file walk, second layout";

// Ties the sizes fixed by the sealed format to the library's own, so that a mismatch stops the
// build instead of shifting or overrunning the fields.
static_assert(kSealSaltBytes == crypto_pwhash_SALTBYTES);
static_assert(kSealNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kSealTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(SealKey::size() == crypto_kdf_KEYBYTES);
static_assert(SealKey::size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// sodium_init gives 0 on the first start and 1 when it already ran, so each entry point may call
// this again; only a negative result is a failure.
bool SodiumReady() { return sodium_init() >= 0; }

// The work areas KeepDerivationMemory keeps. libsodium maps and unmaps a fresh one for every
// derivation and takes no allocator, so while areas are kept the derivation goes through the
// reference library instead: the same Argon2id (version 1.3, one lane, m = memlimit / 1024
// KiB, as crypto_pwhash calls it), the same bytes out, in memory it is handed.
struct KeptAreas {
  std::mutex mutex;
  int keepers = 0;
  // Idle areas with their sizes; an area in use by a derivation is not listed here.
  std::vector<std::pair<uint8_t*, size_t>> free;
};

KeptAreas& Areas() {
  static KeptAreas areas;
  return areas;
}

// Argon2's allocation callback. It reuses only an area of exactly the wanted size, because
// GiveArea files it under the size the library passes back. The lock ends before malloc, so a
// thread waiting for fresh memory does not hold up the others.
int TakeArea(uint8_t** memory, size_t bytes) {
  KeptAreas& areas = Areas();
  {
    std::lock_guard lock(areas.mutex);
    for (auto it = areas.free.begin(); it != areas.free.end(); ++it) {
      if (it->second != bytes) continue;
      *memory = it->first;
      areas.free.erase(it);
      return ARGON2_OK;
    }
  }
  *memory = static_cast<uint8_t*>(std::malloc(bytes));
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// The library wipes the area before it gives it back.
void GiveArea(uint8_t* memory, size_t bytes) {
  KeptAreas& areas = Areas();
  {
    std::lock_guard lock(areas.mutex);
    // The last keeper may have gone while this derivation ran. Its destructor has then already
    // emptied the list, so the area is freed here rather than left in it.
    if (areas.keepers > 0) {
      areas.free.emplace_back(memory, bytes);
      return;
    }
  }
  std::free(memory);
}

// The answer may be outdated as soon as the lock is released. That does no harm: TakeArea and
// GiveArea also work with no keeper left, by plain malloc and free.
bool KeepingAreas() {
  std::lock_guard lock(Areas().mutex);
  return Areas().keepers > 0;
}

bool DeriveMaster(std::string_view key, const uint8_t* salt, const SealLimits& limits,
                  SealKey& master) {
  if (!master.IsValid()) return false;
  if (!KeepingAreas())
    return crypto_pwhash(master.data(), master.size(), key.data(), key.size(), salt,
                         limits.opslimit, limits.memlimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
  // This path goes around crypto_pwhash and its range checks, so they are repeated here. They must
  // come before the casts below, which would cut a larger pass count or key length down to 32
  // bits.
  if (limits.opslimit < crypto_pwhash_argon2id_OPSLIMIT_MIN ||
      limits.opslimit > crypto_pwhash_argon2id_OPSLIMIT_MAX ||
      limits.memlimit < crypto_pwhash_argon2id_MEMLIMIT_MIN || key.size() > ARGON2_MAX_PWD_LENGTH)
    return false;
  argon2_context context{};
  context.out = master.data();
  context.outlen = uint32_t(master.size());
  context.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(key.data()));  // only read
  context.pwdlen = uint32_t(key.size());
  context.salt = const_cast<uint8_t*>(salt);
  context.saltlen = uint32_t(crypto_pwhash_SALTBYTES);
  context.t_cost = uint32_t(limits.opslimit);
  // Argon2 counts memory in KiB: 64 MiB is 67108864 / 1024 = 65536.
  context.m_cost = uint32_t(limits.memlimit / 1024);
  context.lanes = 1;
  context.threads = 1;
  context.version = ARGON2_VERSION_13;
  context.allocate_cbk = TakeArea;
  context.free_cbk = GiveArea;
  context.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&context, Argon2_id) == ARGON2_OK;
}

// The same master key and number give the same subkey, which is how the opening calls regain the
// keys SealPayload used.
bool DeriveSubkey(const SealKey& master, uint64_t id, SealKey& sub) {
  if (!sub.IsValid()) return false;
  return crypto_kdf_derive_from_key(sub.data(), sub.size(), id, kSubkeyContext, master.data()) == 0;
}

void PutLe(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint64_t GetLe(const uint8_t* in, size_t bytes) {
  uint64_t value = 0;
  // Widened before the shift, since from the fifth byte on the shift is wider than an int.
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(in[i]) << (8 * i);
  return value;
}

}  // namespace

KeepDerivationMemory::KeepDerivationMemory() {
  std::lock_guard lock(Areas().mutex);
  ++Areas().keepers;
}

KeepDerivationMemory::~KeepDerivationMemory() {
  std::vector<std::pair<uint8_t*, size_t>> released;
  {
    std::lock_guard lock(Areas().mutex);
    // Only the list changes hands under the lock; the freeing follows outside it, so other
    // derivations need not wait. Areas still in use are freed by GiveArea.
    if (--Areas().keepers == 0) released.swap(Areas().free);
  }
  for (auto& [memory, bytes] : released) std::free(memory);
}

SealLimits SealLimits::Interactive() {
  return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}

SealLimits SealLimits::Cheapest() {
  return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

// Does not throw: a library that cannot start or refused guarded memory leaves the pointer null,
// so IsValid must be checked before data() is used.
SealKey::SealKey() : key_(SodiumReady() ? static_cast<uint8_t*>(sodium_malloc(size())) : nullptr) {}

SealKey::~SealKey() {
  // sodium_free wipes the memory before it releases it.
  if (key_) sodium_free(key_);
}

std::optional<std::vector<uint8_t>> SealPayload(std::string_view key, std::span<const uint8_t> file,
                                                std::string_view name, uint8_t layout,
                                                const SealLimits& limits, std::string& error) {
  if (name.size() > kSealMaxNameBytes) {
    error = "The file name is longer than 255 bytes";
    return std::nullopt;
  }
  if (!SodiumReady()) {
    error = "The cryptography library cannot start";
    return std::nullopt;
  }
  const size_t body_plain = name.size() + file.size();
  // Sized once, so the pointers below stay valid. A 3-byte name and a 100-byte file take 67 + 103
  // + 16 = 186 bytes.
  std::vector<uint8_t> out(kSealedHeaderBytes + body_plain + kSealTagBytes);
  uint8_t* salt = out.data();
  uint8_t* nonce = salt + kSealSaltBytes;
  uint8_t* header = nonce + kSealNonceBytes;
  uint8_t* body = out.data() + kSealedHeaderBytes;
  // Must be filled before DeriveMaster reads it. A new salt gives new keys even when the same file
  // is sealed again under the same key text.
  randombytes_buf(salt, kSealSaltBytes);
  randombytes_buf(nonce, kSealNonceBytes);

  SealKey master, header_key, body_key;
  if (!DeriveMaster(key, salt, limits, master) ||
      !DeriveSubkey(master, kHeaderSubkey, header_key) ||
      !DeriveSubkey(master, kBodySubkey, body_key)) {
    error = "Not enough memory to derive the key";
    return std::nullopt;
  }

  uint8_t lengths[kSealHeaderPlainBytes];
  // Lowest byte first: a file of 300 bytes is written as 2C 01 and six zeros.
  PutLe(lengths, file.size(), 8);
  PutLe(lengths + 8, name.size(), 2);
  lengths[10] = layout;
  crypto_aead_xchacha20poly1305_ietf_encrypt(header, nullptr, lengths, sizeof lengths, nullptr, 0,
                                             nullptr, nonce, header_key.data());
  sodium_memzero(lengths, sizeof lengths);

  // The body is sealed in place: name then file, encrypted where they lie.
  std::memcpy(body, name.data(), name.size());
  if (!file.empty()) std::memcpy(body + name.size(), file.data(), file.size());
  // The whole header is the body's associated data, so a body never opens under another header.
  crypto_aead_xchacha20poly1305_ietf_encrypt(body, nullptr, body, body_plain, out.data(),
                                             kSealedHeaderBytes, nullptr, nonce, body_key.data());
  return out;
}

std::optional<SealedHeader> OpenSealedHeader(std::string_view key,
                                             std::span<const uint8_t> header_bytes,
                                             const SealLimits& limits, SealKey& master,
                                             std::string& error) {
  // Returns without touching error, as for a key that does not fit; a caller tells a breakdown
  // from "no seal" by the error text.
  if (header_bytes.size() < kSealedHeaderBytes) return std::nullopt;
  if (!SodiumReady()) {
    error = "The cryptography library cannot start";
    return std::nullopt;
  }
  const uint8_t* salt = header_bytes.data();
  const uint8_t* nonce = salt + kSealSaltBytes;
  const uint8_t* sealed = nonce + kSealNonceBytes;
  SealKey header_key;
  // The master key stays with the caller, so opening the body costs no second Argon2id run.
  if (!DeriveMaster(key, salt, limits, master) ||
      !DeriveSubkey(master, kHeaderSubkey, header_key)) {
    error = "Not enough memory to derive the key";
    return std::nullopt;
  }
  uint8_t lengths[kSealHeaderPlainBytes];
  // Salt and nonce need no associated data here: a change to either gives another key or another
  // nonce, and the tag no longer matches.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(lengths, nullptr, nullptr, sealed,
                                                 kSealHeaderPlainBytes + kSealTagBytes, nullptr, 0,
                                                 nonce, header_key.data()) != 0)
    return std::nullopt;
  SealedHeader header;
  header.file_length = GetLe(lengths, 8);
  header.name_length = uint16_t(GetLe(lengths + 8, 2));
  header.layout = lengths[10];
  sodium_memzero(lengths, sizeof lengths);
  // Only a seal made by SealPayload authenticates, and it never writes these.
  if (header.name_length > kSealMaxNameBytes || header.file_length > (uint64_t{1} << 48))
    return std::nullopt;
  return header;
}

std::optional<SealedPayload> OpenSealedBody(const SealKey& master,
                                            std::span<const uint8_t> header_bytes,
                                            const SealedHeader& header,
                                            std::span<const uint8_t> body_bytes) {
  // The exact size is required. BodyBytes includes the 16 tag bytes, so with lengths that passed
  // OpenSealedHeader's limits the subtraction below cannot wrap.
  if (header_bytes.size() < kSealedHeaderBytes || body_bytes.size() != header.BodyBytes() ||
      !master.IsValid())
    return std::nullopt;
  SealKey body_key;
  if (!DeriveSubkey(master, kBodySubkey, body_key)) return std::nullopt;
  const uint8_t* nonce = header_bytes.data() + kSealSaltBytes;
  std::vector<uint8_t> plain(body_bytes.size() - kSealTagBytes);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), nullptr, nullptr, body_bytes.data(),
                                                 body_bytes.size(), header_bytes.data(),
                                                 kSealedHeaderBytes, nonce, body_key.data()) != 0)
    return std::nullopt;
  SealedPayload payload;
  // The name lies first: with a name length of 3 and 103 plain bytes, bytes 0 to 2 are the name
  // and 3 to 102 the file.
  payload.name.assign(reinterpret_cast<const char*>(plain.data()), header.name_length);
  payload.bytes.assign(plain.begin() + header.name_length, plain.end());
  sodium_memzero(plain.data(), plain.size());
  return payload;
}

std::array<uint8_t, 16> SealPositionSeed(std::string_view key) {
  std::array<uint8_t, 16> seed{};
  if (!SodiumReady()) return seed;
  // The key text is the message and the domain text the BLAKE2b key, without its terminator. Both
  // must stay the same between sealing and reading, or the reader looks in other places.
  crypto_generichash(seed.data(), seed.size(), reinterpret_cast<const uint8_t*>(key.data()),
                     key.size(), reinterpret_cast<const uint8_t*>(kPositionDomain),
                     sizeof kPositionDomain - 1);
  return seed;
}

std::array<uint8_t, 32> SealWalkKey(std::string_view key) {
  std::array<uint8_t, 32> walk{};
  if (!SodiumReady()) return walk;
  crypto_generichash(walk.data(), walk.size(), reinterpret_cast<const uint8_t*>(key.data()),
                     key.size(), reinterpret_cast<const uint8_t*>(kWalkDomain),
                     sizeof kWalkDomain - 1);
  return walk;
}

}  // namespace lorvessan

// The signing key's file and the signatures of records.
#include "catalogue/signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"

namespace lorvessan {

namespace {

constexpr char kMagic[] = "LVSIGN1\n";
// sizeof counts the closing NUL too, which does not belong in the file: 9 - 1 = 8 bytes. With
// libsodium's 64-byte Ed25519 secret key a key file is 72 bytes.
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kFileSize = kMagicSize + crypto_sign_SECRETKEYBYTES;

bool ReadKeyFile(int fd, uint8_t* secret, std::string& error, const std::string& path) {
  // One byte more than a key file holds, so that a longer file shows itself: got reaches 73
  // instead of 72 and the file is refused.
  uint8_t bytes[kFileSize + 1];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const bool ok = got == kFileSize && std::memcmp(bytes, kMagic, kMagicSize) == 0;
  if (ok) std::memcpy(secret, bytes + kMagicSize, crypto_sign_SECRETKEYBYTES);
  // Wiped on both outcomes; a compiler may drop a plain memset of a buffer that is about to go out
  // of scope.
  sodium_memzero(bytes, sizeof bytes);
  if (!ok) error = "'" + path + "' is not a catalogue signing key";
  return ok;
}

}  // namespace

bool SigningKey::LoadOrCreate(const std::string& path, std::string& error) {
  if (sodium_init() < 0) {
    error = "libsodium cannot start";
    return false;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // Only a missing file leads to a new key. Another failure, such as a refused permission, falls
  // through to the error below and replaces nothing.
  if (!fd.Valid() && errno == ENOENT) {
    // Written whole under a private name first, then linked in: a second process making its key
    // at the same moment either wins the link or reads the winner's key.
    uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    uint8_t made[crypto_sign_SECRETKEYBYTES];
    // pk is not stored: libsodium's secret key carries the public half, and PublicHex takes it
    // from there.
    crypto_sign_keypair(pk, made);
    std::vector<uint8_t> bytes(kMagic, kMagic + kMagicSize);
    bytes.insert(bytes.end(), made, made + sizeof made);
    sodium_memzero(made, sizeof made);
    const std::string temporary = path + ".new-" + std::to_string(::getpid());
    // With O_EXCL and 0600 at creation, the file is new and closed to others before the key's
    // bytes go in.
    UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    // Flushed before the link, so that path does not come to name a file whose bytes a crash could
    // still lose.
    bool written =
        out.Valid() &&
        ::write(out.Get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
        ::fsync(out.Get()) == 0;
    sodium_memzero(bytes.data(), bytes.size());
    if (!written) {
      error = "Cannot write the signing key '" + path + "': " + std::strerror(errno);
      if (out.Valid()) ::unlink(temporary.c_str());
      return false;
    }
    // link fails with EEXIST where rename would replace the other process's key.
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && link_errno != EEXIST) {
      error = "Cannot write the signing key '" + path + "': " + std::strerror(link_errno);
      return false;
    }
    // Opened by path rather than reused from memory, so that the loser of the race loads the
    // winner's key.
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!fd.Valid()) {
    error = "Cannot read the signing key '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "'" + path + "' is not a catalogue signing key";
    return false;
  }
  // A key others can read is no longer the owner's alone; close it again rather than refuse.
  if ((st.st_mode & 077) != 0) ::fchmod(fd.Get(), 0600);
  loaded_ = ReadKeyFile(fd.Get(), secret_, error, path);
  return loaded_;
}

std::string SigningKey::PublicHex() const {
  uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, secret_);
  return ToHex(pk, sizeof pk);
}

void SigningKey::Sign(CatalogueRecord& record) const {
  record.signer = PublicHex();
  // The signer is among the signed fields, so it must be set first; a signed field changed after
  // this call breaks the signature.
  const std::vector<uint8_t> bytes = SignedBytes(record);
  uint8_t signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, bytes.data(), bytes.size(), secret_);
  record.signature = ToHex(signature, sizeof signature);
}

bool VerifyRecord(const CatalogueRecord& record) {
  std::vector<uint8_t> pk, signature;
  // libsodium reads 32 bytes of key and 64 of signature whatever the vectors hold, so both sizes
  // must be checked before the call.
  if (!FromHex(record.signer, pk) || pk.size() != crypto_sign_PUBLICKEYBYTES) return false;
  if (!FromHex(record.signature, signature) || signature.size() != crypto_sign_BYTES) return false;
  const std::vector<uint8_t> bytes = SignedBytes(record);
  return crypto_sign_verify_detached(signature.data(), bytes.data(), bytes.size(), pk.data()) == 0;
}

}  // namespace lorvessan

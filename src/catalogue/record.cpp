// Records: the signed bytes, times, fingerprints of keys and files.
#include "catalogue/record.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "base/unique_fd.h"

namespace lorvessan {

namespace {

// The length goes first, low byte first on any machine, so neighbouring fields can't run together:
// "ab" then "c" gives other bytes than "a" then "bc".
void Put(std::vector<uint8_t>& out, const void* data, size_t size) {
  const uint32_t n = static_cast<uint32_t>(size);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}
void Put(std::vector<uint8_t>& out, const std::string& text) { Put(out, text.data(), text.size()); }
// Numbers go in as decimal text: 640 becomes the length 3 and the characters 640.
void Put(std::vector<uint8_t>& out, uint64_t value) { Put(out, std::to_string(value)); }

}  // namespace

// The fields and their order are what a signature covers, so changing either makes existing
// signatures fail. The signature itself is left out, as it is made from these bytes.
std::vector<uint8_t> SignedBytes(const CatalogueRecord& r) {
  std::vector<uint8_t> out;
  Put(out, std::string("lorvessan catalogue record 1"));
  Put(out, r.id);
  Put(out, r.created);
  Put(out, r.owner);
  Put(out, r.rights);
  Put(out, r.note);
  Put(out, r.source);
  Put(out, r.output);
  Put(out, r.output_sha256);
  Put(out, r.width);
  Put(out, r.height);
  Put(out, r.fingerprint);
  Put(out, r.thumbnail_width);
  Put(out, r.thumbnail_height);
  Put(out, r.thumbnail.data(), r.thumbnail.size());
  Put(out, r.key_fingerprint);
  Put(out, r.version);
  Put(out, r.signer);
  return out;
}

// UTC at a fixed width, so that sorting the text sorts the times.
std::string CatalogueNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Checks the shape, not the calendar: 2027-13-45 passes.
bool IsCatalogueDate(const std::string& text) {
  // The digits and separators of 2027-01-04, optionally followed by T06:00:00Z.
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  // Ten characters are the date alone, twenty the full shape; other lengths stop here, which keeps
  // the loop inside kShape.
  if (text.size() != 10 && text.size() != 20) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

std::string KeyFingerprint(const std::string& key) {
  // Keyed with a label of ours, so the value means nothing outside this use of the key.
  static const char kLabel[] = "lorvessan mark key fingerprint 1";
  uint8_t hash[16];
  // The label is the hash's key and the mark key its message; the - 1 drops the label's closing
  // zero. Sixteen bytes give 32 hex digits, and another label would no longer match fingerprints
  // already stored.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                     reinterpret_cast<const uint8_t*>(kLabel), sizeof kLabel - 1);
  return ToHex(hash, sizeof hash);
}

// SHA-256 through libcrypto, which uses the processor's SHA instructions: a few times faster
// than a portable one over the megabytes of a bitmap, which a batch hashes once a file.
std::string Sha256Hex(const uint8_t* data, size_t size) {
  uint8_t hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, hash, &length, EVP_sha256(), nullptr);
  return ToHex(hash, length);
}

// Reads in pieces of 64 KiB, so a large file needs little memory. An empty string means the file
// could not be opened, read or hashed; an empty file still gets a real hash.
std::string FileSha256(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return "";
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) return "";
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
    if (n < 0) return "";
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
  }
  uint8_t hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_DigestFinal_ex(ctx.get(), hash, &length)) return "";
  return ToHex(hash, length);
}

std::string ToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// Takes both cases: "3F" gives 3 * 16 + 15 = 63. An odd length fails before out is touched, while
// a bad digit leaves the bytes decoded so far in it. Empty text succeeds with no bytes.
bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2) return false;
  out.clear();
  out.reserve(text.size() / 2);
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace lorvessan

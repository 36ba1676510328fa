#pragma once
// One catalogued picture: who marked it, under which rights, where it came from and went, and
// what it looked like, so that a mark found later can be told from a mark copied onto another
// picture. The key itself is never kept, only a keyed fingerprint of it.

#include <cstdint>
#include <string>
#include <vector>

namespace lorvessan {

struct CatalogueRecord {
  uint64_t id = 0;
  std::string created;  // UTC, ISO 8601 to the second: 2027-01-04T06:00:00Z
  std::string owner, rights, note;
  std::string source, output;      // absolute paths; output "" when nothing was written yet
  std::string output_sha256;       // 64 hexadecimal digits, "" without an output
  uint32_t width = 0, height = 0;  // of the marked picture
  uint64_t fingerprint = 0;        // DCT hash of the picture
  uint32_t thumbnail_width = 0, thumbnail_height = 0;
  std::vector<uint8_t> thumbnail;  // grey, top row first, thumbnail_width bytes a row
  std::string key_fingerprint;     // keyed BLAKE2b of the mark's key, hexadecimal
  std::string version;             // of the program that made the record
  std::string signer;              // Ed25519 public key, hexadecimal
  std::string signature;           // Ed25519 signature of SignedBytes(), hexadecimal
};

/// The bytes a record's signature covers: every field but the signature, each with its length,
/// so that no two different records give the same bytes.
std::vector<uint8_t> SignedBytes(const CatalogueRecord& record);

/// The current time as a record keeps it.
std::string CatalogueNow();
/// Whether text is a date (2027-01-04) or a time as records keep them; the form --since takes.
bool IsCatalogueDate(const std::string& text);

/// The keyed BLAKE2b fingerprint of a mark's key: tells which key made a record without being
/// a way back to the key.
std::string KeyFingerprint(const std::string& key);

/// SHA-256 of bytes, 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
/// The same of a file's bytes; "" when it cannot be read.
std::string FileSha256(const std::string& path);

std::string ToHex(const uint8_t* data, size_t size);
/// false on an odd length or a character that is not a hexadecimal digit.
bool FromHex(const std::string& text, std::vector<uint8_t>& out);

}  // namespace lorvessan

#pragma once
// The LSB flows behind the document's key-1 and key-2 commands, shared with the command line.
// Key 1: 32788 embed, 32790 read; key 2: 32832 embed, 32833 read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "crypto/password.h"
#include "crypto/secret.h"
#include "image/image.h"
#include "ui/command_target.h"
#include "ui/host.h"

namespace lorvessan {

constexpr const char* kMsgFileTooBig = "File is too big for this image";
constexpr const char* kLsbEmbedFilter =
    "Embed Text File (*.txt)|*.txt|Embed Image (*.bmp;*.gif;*.ico;*.tga;*.pcx;*.wbmp;*.wmf;*.jpeg;"
    "*.jpg;*.jpe;*.png;*.mng;*.tif;*.tiff;*.jbg;*.pnm;*.ras;*.jp2;*.jpc;*.pgx)|*.bmp;*.gif;*.ico;"
    "*.tga;*.pcx;*.wbmp;*.wmf;*.jpeg;*.jpg;*.jpe;*.png;*.mng;*.tif;*.tiff;*.jbg;*.pnm;*.ras;*.jp2;"
    "*.jpc;*.pgx|All files (*.*)|*.*||";
constexpr const char* kDatFilter = "DAT file (*.dat)||*.dat";
/// The padding that rounds a payload up to a multiple of 8 bytes, as it stands before the key
/// loop: Blowfish encrypts it so, XOR first replaces it with bytes drawn from the key and the
/// data (FillXorPadding), since zeros would come out as the key itself.
constexpr uint8_t kLsbPaddingByte = 0;

/// The file to hide, read whole and padded with kLsbPaddingByte to a multiple of 8 bytes.
struct LsbPayload {
  std::string path;
  std::vector<uint8_t> bytes;  // the padded payload
  size_t data_length = 0;      // the file's own length
};

/// The steps of an embed that come before its key: opens the file, raises a palette image to
/// 24 bits (which stays whatever comes next; an undo snapshot holds the palette image), checks
/// that the padded file fits the slot and reads it. Fails with "Cannot open '...'" or
/// "Cannot read '...'" (kind kIo), before any change, or with "File is too big for this image"
/// (kind kCapacity).
Result<LsbPayload> LoadLsbPayload(Image& image, uint32_t offset, const std::string& path);

struct LsbEmbedParams {
  uint32_t offset = 0;  // kLsbKey1Offset or kLsbKey2Offset
  LsbPayload payload;
  CipherMethod method = CipherMethod::kNone;
  std::string key;  // as the key field holds it: lower case
  ~LsbEmbedParams() { WipeSecret(key); }
};

/// Encrypts a copy of the payload and embeds it at the slot, a palette image raised to 24 bits
/// first; returns the padded length. Fails, pixels unchanged, with the cipher's refusals
/// (EncryptPayload) or, for an image that does not hold the payload, "File is too big for this
/// image" (kind kCapacity).
Result<uint64_t> ApplyLsbEmbed(Image& image, const LsbEmbedParams& params);

struct LsbReadParams {
  uint32_t offset = 0;
  CipherMethod method = CipherMethod::kNone;
  std::string key;
  ~LsbReadParams() { WipeSecret(key); }
};

struct LsbReading {
  std::vector<uint8_t> data;  // the whole capacity, decrypted
  std::string notice;         // told to the person though the read went on, else empty
};

/// Extracts the whole capacity at the slot and decrypts it. Fails only with the key refusals
/// of DecryptPayload (kind kKey). Blowfish on a capacity under 8 bytes gives the bytes as
/// extracted (none) and the cipher's buffer-length message as the notice. A wrong key or
/// method gives other bytes silently.
Result<LsbReading> ReadLsb(std::span<const uint8_t> buffer, const LsbReadParams& params);
/// The same on an image: a palette image is read as it is, from its index bytes.
Result<LsbReading> ReadLsb(const Image& image, const LsbReadParams& params);

/// The embed command at a slot offset: asks for the file, converts a palette image to 24 bits,
/// checks the capacity, encrypts through the key loop, embeds and shows "Watermark Details".
/// Returns true when the payload was embedded; every refusal has told the person why.
bool EmbedLsbFile(ImageCommandTarget& doc, uint32_t offset);

// The four menu commands. A read takes the snapshot and the refresh like every image command,
// though it changes nothing; its text can be saved as a .dat file.
void LsbKey1Embed(ImageCommandTarget& doc);
void LsbKey1Read(ImageCommandTarget& doc);
void LsbKey2Embed(ImageCommandTarget& doc);
void LsbKey2Read(ImageCommandTarget& doc);

/// Asks for the decryption key until ReadLsb takes it, telling each refusal and the notice;
/// nullopt when the person cancels. A wrong key or method gives other bytes silently.
std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, const Image& image, uint32_t offset);
/// The same on an image's pixel buffer as it lies in memory or in a file.
std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, std::span<const uint8_t> buffer,
                                                   uint32_t offset);

/// The text the "Watermark" dialog shows: the bytes up to the first zero byte.
std::string PayloadText(const std::vector<uint8_t>& data);

}  // namespace lorvessan

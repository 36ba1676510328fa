#pragma once
// The LSB flows behind the document's key-1 and key-2 commands, shared with the command line.
// Key 1: 32788 embed, 32790 read; key 2: 32832 embed, 32833 read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

/// Extracts the whole capacity of the image at a slot offset and decrypts it through the key
/// loop; nullopt when the person cancels. A wrong key or method gives other bytes silently.
std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, const Image& image, uint32_t offset);
/// The same on an image's pixel buffer as it lies in memory or in a file.
std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, std::span<const uint8_t> buffer,
                                                   uint32_t offset);

/// The text the "Watermark" dialog shows: the bytes up to the first zero byte.
std::string PayloadText(const std::vector<uint8_t>& data);

}  // namespace lorvessan

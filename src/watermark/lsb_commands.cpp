// The LSB commands: key 1 (32788 embed, 32790 read) and key 2 (32832, 32833).
#include "watermark/lsb_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "crypto/payload_cipher.h"
#include "crypto/password.h"
#include "crypto/secret.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"
#include "watermark/result.h"
#include "watermark/spatialtext.h"

namespace lorvessan {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string FileError(const char* what, const std::string& path, int err) {
  return std::string(what) + " '" + path + "': " + std::strerror(err);
}

// The file to hide, open for reading from the moment it is chosen until it is read.
class HiddenFile {
 public:
  /// Opens the file and learns its length.
  Result<void> Open(const std::string& path) {
    path_ = path;
    struct stat st {};
    std::string why;
    UniqueFd fd = OpenToRead(path, false, st, why);
    if (!fd.Valid()) return Error{ErrorKind::kIo, why};
    file_.reset(::fdopen(fd.Get(), "rb"));
    if (!file_) return Error{ErrorKind::kIo, FileError("Cannot open", path, errno)};
    fd.Release();  // the stream owns it now
    length_ = uint64_t(st.st_size);
    return {};
  }

  uint64_t Length() const { return length_; }

  /// Reads the whole file into the start of payload; fails on a short read.
  Result<void> ReadInto(std::vector<uint8_t>& payload) {
    size_t got = length_ == 0 ? 0 : std::fread(payload.data(), 1, size_t(length_), file_.get());
    if (got == length_) return {};
    return Error{ErrorKind::kIo, std::ferror(file_.get())
                                     ? FileError("Cannot read", path_, errno)
                                     : "Cannot read '" + path_ + "': the file became shorter"};
  }

 private:
  std::string path_;
  FilePtr file_;
  uint64_t length_ = 0;
};

// The pixel buffer as the LSB rules see it: effective width x height bytes from row 0.
uint64_t LsbBufferSize(const Image& image) {
  return uint64_t(image.GetEffWidth()) * image.GetHeight();
}

std::span<uint8_t> PixelBuffer(Image& image) {
  uint8_t* bits = image.GetBits(0);
  if (!bits) return {};
  return {bits, size_t(std::min<uint64_t>(LsbBufferSize(image), image.GetBufferSize()))};
}

// Everything between the snapshot and the refresh; false when nothing was embedded.
bool EmbedIntoDocument(ImageCommandTarget& doc, uint32_t offset) {
  Host& host = doc.host();
  Image& image = *doc.GetImage();

  FileDialogOptions options;
  options.filter = kLsbEmbedFilter;
  std::optional<std::string> path = host.ChooseOpenFile(options);
  if (!path) return false;

  LsbEmbedParams params;
  params.offset = offset;
  {
    Result<LsbPayload> payload = LoadLsbPayload(image, offset, *path);
    doc.CacheSizes();  // a palette image is now 24-bit, whatever the result
    if (!payload) {
      host.MessageBox(payload.message());
      return false;
    }
    params.payload = payload.release_value();
  }

  // One dialog for the whole loop, so the typed keys and the method stay filled in.
  password dialog;
  uint64_t length = 0;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return false;
    params.method = dialog.m_method;
    SetKeyText(params.key, dialog.m_key);
    Result<void> key = CheckEncryptionKey(dialog.m_method, dialog.m_key, dialog.m_rekey);
    Result<uint64_t> embedded = key ? ApplyLsbEmbed(image, params) : key.release_error();
    if (embedded) {
      length = embedded.value();
      break;
    }
    host.MessageBox(embedded.message());
    // A key the ciphers refuse is asked for again; a payload that does not fit ends here.
    if (embedded.kind() == ErrorKind::kCapacity) return false;
  }

  result details;
  details.m_file = *path;
  details.m_size = length;
  SetKeyText(details.m_key, params.key);
  host.RunModal(details);
  return true;
}

void ReadIntoDialog(ImageCommandTarget& doc, uint32_t offset) {
  Host& host = doc.host();
  std::optional<std::vector<uint8_t>> data = ReadLsbPayload(host, *doc.GetImage(), offset);
  if (!data) return;

  spatialtext dialog;
  dialog.m_message = PayloadText(*data);
  if (host.RunModal(dialog) != spatialtext::kIdSave) return;

  FileDialogOptions options;
  options.filter = kDatFilter;
  options.initial_name = "watermark";
  options.overwrite_prompt = true;
  std::optional<std::string> path = host.ChooseSaveFile(options);
  if (!path) return;
  // The extension is always appended: "x.dat" is written as "x.dat.dat".
  std::string error;
  // The recovered bytes are a secret: only their owner may read the file.
  if (!WriteFileAtomic(*path + ".dat", *data, error, FileAccess::kOwnerOnly))
    host.MessageBox(error);
}

void RunReadCommand(ImageCommandTarget& doc, uint32_t offset) {
  if (!doc.HasImage()) return;
  // Reading changes nothing, but takes the snapshot like every image command.
  doc.SnapshotForUndo();
  ReadIntoDialog(doc, offset);
  doc.FinishImageCommand();
}

std::span<const uint8_t> ReadableBuffer(const Image& image) {
  const uint8_t* bits = image.GetBits(0);
  if (!bits) return {};
  return {bits, size_t(std::min<uint64_t>(LsbBufferSize(image), image.GetBufferSize()))};
}

}  // namespace

bool EmbedLsbFile(ImageCommandTarget& doc, uint32_t offset) {
  if (!doc.HasImage()) return false;
  doc.SnapshotForUndo();
  bool embedded = EmbedIntoDocument(doc, offset);
  doc.FinishImageCommand();
  if (embedded)
    doc.NoteMarkMade(offset == kLsbKey1Offset ? SessionMark::kLsbKey1 : SessionMark::kLsbKey2);
  return embedded;
}

Result<LsbPayload> LoadLsbPayload(Image& image, uint32_t offset, const std::string& path) {
  HiddenFile file;
  TRY(file.Open(path));
  const uint64_t length = (file.Length() + 7) / 8 * 8;
  // The conversion stays even if a later step refuses.
  if (image.IsIndexed()) image.IncreaseBpp(24);
  if (!LsbPayloadFits(length, LsbBufferSize(image), offset))
    return Error{ErrorKind::kCapacity, kMsgFileTooBig};
  LsbPayload payload;
  payload.path = path;
  payload.data_length = size_t(file.Length());
  payload.bytes.assign(size_t(length), kLsbPaddingByte);
  TRY(file.ReadInto(payload.bytes));
  return payload;
}

Result<uint64_t> ApplyLsbEmbed(Image& image, const LsbEmbedParams& params) {
  const std::vector<uint8_t>& plain = params.payload.bytes;
  if (image.IsIndexed()) image.IncreaseBpp(24);  // LoadLsbPayload has done it already
  if (!LsbPayloadFits(plain.size(), LsbBufferSize(image), params.offset))
    return Error{ErrorKind::kCapacity, kMsgFileTooBig};
  std::vector<uint8_t> sealed = plain;
  TRY(EncryptPayload(sealed, params.payload.data_length, params.method, params.key));
  const std::vector<uint8_t> bits = PayloadToBits(sealed);
  // Fails only when the buffer is shorter than the image's sizes say.
  if (!EmbedLsbBits(PixelBuffer(image), bits, bits.size(), params.offset))
    return Error{ErrorKind::kCapacity, kMsgFileTooBig};
  return uint64_t(plain.size());
}

Result<LsbReading> ReadLsb(std::span<const uint8_t> buffer, const LsbReadParams& params) {
  LsbReading reading;
  reading.data = PackBits(ExtractLsbBits(buffer, params.offset));
  Result<void> decrypted = DecryptPayload(reading.data, params.method, params.key);
  if (!decrypted && decrypted.kind() == ErrorKind::kKey) return decrypted.release_error();
  if (!decrypted) reading.notice = decrypted.message();
  return reading;
}

Result<LsbReading> ReadLsb(const Image& image, const LsbReadParams& params) {
  return ReadLsb(ReadableBuffer(image), params);
}

std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, const Image& image,
                                                   uint32_t offset) {
  return ReadLsbPayload(host, ReadableBuffer(image), offset);
}

std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, std::span<const uint8_t> buffer,
                                                   uint32_t offset) {
  dpassword dialog;
  LsbReadParams params;
  params.offset = offset;
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return std::nullopt;
    params.method = dialog.m_method;
    SetKeyText(params.key, dialog.m_key);
    Result<LsbReading> reading = ReadLsb(buffer, params);
    if (!reading) {
      host.MessageBox(reading.message());
      continue;
    }
    if (!reading->notice.empty()) host.MessageBox(reading->notice);
    return std::move(reading->data);
  }
}

std::string PayloadText(const std::vector<uint8_t>& data) {
  auto zero = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), zero);
}

void LsbKey1Embed(ImageCommandTarget& doc) { EmbedLsbFile(doc, kLsbKey1Offset); }
void LsbKey1Read(ImageCommandTarget& doc) { RunReadCommand(doc, kLsbKey1Offset); }
void LsbKey2Embed(ImageCommandTarget& doc) { EmbedLsbFile(doc, kLsbKey2Offset); }
void LsbKey2Read(ImageCommandTarget& doc) { RunReadCommand(doc, kLsbKey2Offset); }

}  // namespace lorvessan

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

// The file to hide, open for reading from the moment it is chosen until the command ends.
class HiddenFile {
 public:
  /// Opens the file and learns its length; false with a message for the person otherwise.
  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    // O_NONBLOCK: a FIFO with no writer must not hold the open; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file_.reset(::fdopen(fd, "rb"));
      if (!file_) ::close(fd);
    }
    if (!file_) {
      error = FileError("Cannot open", path, errno);
      return false;
    }
    struct stat st {};
    if (::fstat(::fileno(file_.get()), &st) != 0) {
      error = FileError("Cannot read", path, errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "Cannot read '" + path + "': not a regular file";
      return false;
    }
    length_ = uint64_t(st.st_size);
    return true;
  }

  uint64_t Length() const { return length_; }

  /// Reads the whole file into the start of payload; false with a message on a short read.
  bool ReadInto(std::vector<uint8_t>& payload, std::string& error) {
    size_t got = length_ == 0 ? 0 : std::fread(payload.data(), 1, size_t(length_), file_.get());
    if (got != length_) {
      error = std::ferror(file_.get()) ? FileError("Cannot read", path_, errno)
                                       : "Cannot read '" + path_ + "': the file became shorter";
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  FilePtr file_;
  uint64_t length_ = 0;
};

// The pixel buffer as the LSB rules see it: effective width x height bytes from row 0.
std::span<uint8_t> PixelBuffer(Image& image, uint64_t size) {
  uint8_t* bits = image.GetBits(0);
  if (!bits) return {};
  return {bits, size_t(std::min<uint64_t>(size, image.GetBufferSize()))};
}

// Everything between the snapshot and the refresh; false when nothing was embedded.
bool EmbedIntoDocument(ImageCommandTarget& doc, uint32_t offset) {
  Host& host = doc.host();
  Image& image = *doc.GetImage();

  FileDialogOptions options;
  options.filter = kLsbEmbedFilter;
  std::optional<std::string> path = host.ChooseOpenFile(options);
  if (!path) return false;

  HiddenFile file;
  std::string error;
  if (!file.Open(*path, error)) {
    host.MessageBox(error);
    return false;
  }
  const uint64_t length = (file.Length() + 7) / 8 * 8;

  // The conversion stays even if a later step refuses; the snapshot holds the palette image.
  if (image.IsIndexed()) {
    image.IncreaseBpp(24);
    doc.CacheSizes();
  }
  const uint64_t size = uint64_t(doc.m_effwidth) * doc.m_height;
  if (!LsbPayloadFits(length, size, offset)) {
    host.MessageBox(kMsgFileTooBig);
    return false;
  }

  std::vector<uint8_t> payload(size_t(length), kLsbPaddingByte);
  if (!file.ReadInto(payload, error)) {
    host.MessageBox(error);
    return false;
  }
  EncryptOutcome outcome = EncryptPayloadWithKey(host, payload, size_t(file.Length()));
  if (!outcome.done) return false;

  const std::vector<uint8_t> bits = PayloadToBits(payload);
  if (!EmbedLsbBits(PixelBuffer(image, size), bits, bits.size(), offset)) {
    host.MessageBox(kMsgFileTooBig);  // the buffer is shorter than its cached size says
    return false;
  }

  result details;
  details.m_file = *path;
  details.m_size = length;
  details.m_key = std::move(outcome.key);
  WipeSecret(outcome.key);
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
  if (!WriteFileAtomic(*path + ".dat", *data, error)) host.MessageBox(error);
}

void RunReadCommand(ImageCommandTarget& doc, uint32_t offset) {
  if (!doc.HasImage()) return;
  // Reading changes nothing, but takes the snapshot like every image command.
  doc.SnapshotForUndo();
  ReadIntoDialog(doc, offset);
  doc.FinishImageCommand();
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

std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, const Image& image,
                                                   uint32_t offset) {
  // A palette image is read as it is, from its index bytes.
  const uint64_t size = uint64_t(image.GetEffWidth()) * image.GetHeight();
  const uint8_t* bits = image.GetBits(0);
  std::span<const uint8_t> buffer;
  if (bits) buffer = {bits, size_t(std::min<uint64_t>(size, image.GetBufferSize()))};
  return ReadLsbPayload(host, buffer, offset);
}

std::optional<std::vector<uint8_t>> ReadLsbPayload(Host& host, std::span<const uint8_t> buffer,
                                                   uint32_t offset) {
  std::vector<uint8_t> data = PackBits(ExtractLsbBits(buffer, offset));
  // Every attempt of the key loop starts again from the bytes as extracted.
  if (!DecryptPayloadWithKey(host, data)) return std::nullopt;
  return data;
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

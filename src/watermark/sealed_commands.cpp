#include "watermark/sealed_commands.h"

#include <filesystem>
#include <vector>

#include "base/file_io.h"
#include "watermark/lsb_commands.h"
#include "watermark/sealed.h"

namespace lorvessan {

// The same dialog object is shown on each round. Emptiness is tested first, so two empty entries
// are reported as an empty key; m_rekey matters only when m_confirm is set.
bool AskSealedKey(Host& host, sealkey& dialog) {
  for (;;) {
    if (host.RunModal(dialog) != kIdOk) return false;
    if (dialog.m_key.empty()) {
      host.MessageBox(kMsgSealedKeyEmpty, kSealedCaption, MessageIcon::kExclamation);
    } else if (dialog.m_confirm && dialog.m_key != dialog.m_rekey) {
      host.MessageBox(kMsgSealedKeysDiffer, kSealedCaption, MessageIcon::kExclamation);
    } else {
      return true;
    }
  }
}

bool EmbedSealedCommand(Host& host, Image& image, const SealLimits& limits,
                        const SealedOptions& sealed_options) {
  uint32_t per_pixel = 0;
  // Refused before anything is asked: any change would add colours to a palette.
  if (!SealedSamplesPerPixel(image, per_pixel)) {
    host.MessageBox(image.IsIndexed() ? kMsgSealedPaletteColours : kMsgSealedNeedsTrueColour,
                    kSealedCaption, MessageIcon::kExclamation);
    return false;
  }
  const uint64_t capacity = SealedCapacity(image, sealed_options);
  FileDialogOptions options;
  options.filter = kSealedEmbedFilter;
  std::optional<std::string> path = host.ChooseOpenFile(options);
  if (!path) return false;
  std::vector<uint8_t> file;
  std::string error;
  // A file larger than this picture can carry is not read at all.
  switch (ReadFileWithin(*path, file, error, capacity)) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kTooLarge:
      host.MessageBox(kMsgFileTooBig, kSealedCaption, MessageIcon::kExclamation);
      return false;
    case ReadStatus::kFailed:
      host.MessageBox(error, kSealedCaption, MessageIcon::kExclamation);
      return false;
  }
  const std::string name = SanitiseSealedName(std::filesystem::path(*path).filename().string());
  // Refused before the key is asked for, as the other marks do.
  if (file.size() + name.size() > capacity) {
    host.MessageBox(kMsgFileTooBig, kSealedCaption, MessageIcon::kExclamation);
    return false;
  }
  sealkey dialog(true);
  if (!AskSealedKey(host, dialog)) return false;
  bool replaced = false;
  if (!EmbedSealedFile(image, dialog.m_key, file, name, sealed_options, limits, error, &replaced)) {
    host.MessageBox(error, kSealedCaption, MessageIcon::kExclamation);
    return false;
  }
  host.MessageBox(
      "\"" + name + "\" (" + std::to_string(file.size()) +
          " bytes) is hidden. Keep the picture as BMP, PNG, TIFF, TGA, PCX, PNM or RAS: "
          "JPEG, GIF and 256 colours would lose it." +
          (replaced ? std::string("\n") + kMsgSealedReplaced + "." : std::string()),
      kSealedCaption, MessageIcon::kInformation);
  return true;
}

void ReadSealedCommand(Host& host, const Image& image, const SealLimits& limits) {
  sealkey key(false);
  if (!AskSealedKey(host, key)) return;
  SealedReadResult read = ReadSealedFile(image, key.m_key, limits);
  if (read.status != SealedReadStatus::kFound) {
    host.MessageBox(read.Message(), kSealedCaption, MessageIcon::kExclamation);
    return;
  }
  sealedfile found;
  found.m_name = read.payload.name;
  found.m_size = read.payload.bytes.size();
  if (host.RunModal(found) != sealedfile::kIdSave) return;
  FileDialogOptions options;
  options.filter = kSealedEmbedFilter;
  options.initial_name = read.payload.name;
  options.overwrite_prompt = true;  // the save dialog asks before replacing a file
  std::optional<std::string> path = host.ChooseSaveFile(options);
  if (!path) return;
  std::string error;
  // The save dialog asked before replacing; the file is the owner's alone, and a link under
  // the chosen name is replaced, not written through.
  const std::filesystem::path chosen(*path);
  if (!WriteFileInFolder(chosen.parent_path().string(), chosen.filename().string(),
                         read.payload.bytes, true, error))
    host.MessageBox(error, kSealedCaption, MessageIcon::kExclamation);
}

void SealedEmbed(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  doc.SnapshotForUndo();
  Image& image = *doc.GetImage();
  SealedOptions options;
  // A key-1 or key-2 mark made in this session stays readable.
  options.keep_key_slots = doc.m_lsb_key1 || doc.m_lsb_key2;
  const bool sealed = EmbedSealedCommand(doc.host(), image, SealLimits::Interactive(), options);
  doc.FinishImageCommand();
  if (sealed) doc.NoteMarkMade(SessionMark::kSealed);
}

void SealedRead(ImageCommandTarget& doc) {
  if (!doc.HasImage()) return;
  ReadSealedCommand(doc.host(), *doc.GetImage(), SealLimits::Interactive());
}

}  // namespace lorvessan

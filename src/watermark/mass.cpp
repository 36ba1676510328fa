/*
 * Runs a batch from the dialog: a chosen type leads to its questions, then to the list of targets,
 * then to the engine, whose callbacks feed rows back into the list. The answers are gathered once
 * into a BatchRequest, and a refused or cancelled question ends the run before any target is
 * chosen. Payloads for the two key types are padded and encrypted here, ahead of the run, so the
 * targets share the same bits. A Cancel only sets a flag, which is looked at when the engine asks
 * for its next path.
 */
#include "watermark/mass.h"

#include <filesystem>
#include <optional>

#include "base/file_io.h"
#include "crypto/payload_cipher.h"
#include "crypto/secret.h"
#include "ui/open_filter.h"
#include "watermark/batch_engine.h"
#include "watermark/batch_request.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"
#include "watermark/lsb_commands.h"
#include "watermark/robust_commands.h"
#include "watermark/robust_dialogs.h"
#include "watermark/sealed.h"
#include "watermark/sealed_commands.h"
#include "watermark/seed.h"

namespace lorvessan {

// Turns down an oversized payload before any target is chosen. For a sealed file the limit is four
// samples a pixel at one bit each, divided by 8 for bytes; for the keys it is the LSB capacity of
// the same sample count from that key's own offset. Passing this limit does not mean that the
// payload fits a given target.
bool ReadBatchPayload(Host& host, int type, const std::string& path, std::vector<uint8_t>& out) {
  // No image the decoders accept holds more than a 32-bit picture of the pixel limit does; a
  // larger payload fits no target and is not read. A sealed file takes at most one bit per
  // sample.
  const uint64_t most = type == kMassSealed
                            ? Image::MaxPixels() * 4 / 8
                            : LsbCapacity(Image::MaxPixels() * 4,
                                          type == kMassKey1 ? kLsbKey1Offset : kLsbKey2Offset);
  std::string error;
  switch (ReadFileWithin(path, out, error, most)) {
    case ReadStatus::kOk:
      return true;
    case ReadStatus::kTooLarge:
      host.MessageBox(kMsgFileTooBig);
      return false;
    case ReadStatus::kFailed:
      host.MessageBox(error);
      return false;
  }
  return false;
}

// The payload is taken by value, so padding and encryption work on this function's own copy. The
// request gets its bits only after encryption has succeeded; a failure returns before either field
// is set.
Result<void> EncryptBatchPayload(std::vector<uint8_t> payload, CipherMethod method,
                                 std::string_view key, BatchRequest& request) {
  const size_t data_length = payload.size();
  // Rounds up to a multiple of 8 bytes: 13 gives 20 / 8 * 8 = 16, while 16 stays 16 and 0 stays 0.
  // The unpadded length still goes to the cipher separately.
  const uint64_t length = (data_length + 7) / 8 * 8;
  payload.resize(size_t(length), kLsbPaddingByte);
  TRY(EncryptPayload(payload, data_length, method, key));
  request.lsb_bits = PayloadToBits(payload);
  request.lsb_length = length;
  return {};
}

bool EncryptBatchPayload(Host& host, std::vector<uint8_t> payload, BatchRequest& request) {
  const size_t data_length = payload.size();
  const uint64_t length = (data_length + 7) / 8 * 8;
  payload.resize(size_t(length), kLsbPaddingByte);
  EncryptOutcome outcome = EncryptPayloadWithKey(host, payload, data_length);
  // Wiped before the outcome is tested, so the key is cleared on the cancelled path as well.
  WipeSecret(outcome.key);
  if (!outcome.done) return false;
  request.lsb_bits = PayloadToBits(payload);
  request.lsb_length = length;
  return true;
}

// The type must have a row in the mark table, since the lookup is used without a null test; each
// of the handlers below passes one that does.
void mass::SetType(int type) {
  m_type = type;
  m_message = MarkOfBatchType(type)->chosen;
  Changed();
}

void mass::OnTypeText() { SetType(kMassText); }
void mass::OnTypeImage() { SetType(kMassImage); }
void mass::OnTypeKey1() { SetType(kMassKey1); }
void mass::OnTypeKey2() { SetType(kMassKey2); }
void mass::OnTypePatchwork() { SetType(kMassPatchwork); }
void mass::OnTypeSealed() { SetType(kMassSealed); }
void mass::OnTypeRobust() { SetType(kMassRobust); }

std::vector<std::string> mass::ChooseTargets(Host& host) {
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Select the images to be watermarked";
  options.multiple = true;
  return host.ChooseOpenFiles(options);
}

// The counter is the index of the run's latest row and starts at -1, so the first row lands at 0,
// the second at 1, and rows of earlier runs begin right after them.
void mass::AddRow(int& counter, MassRow row) {
  // A run's rows go in at the top in processing order; earlier runs move down.
  ++counter;
  m_rows.insert(m_rows.begin() + counter, std::move(row));
  Changed();
}

void mass::OnStart(Host& host) {
  // Until a type is chosen m_type is kMassNone, for which the lookup gives nullptr.
  if (!MarkOfBatchType(m_type)) {
    m_message = "Please choose a watermark type";
    Changed();
    return;
  }
  m_note.clear();
  // Cleared for each run; a Cancel left over from an earlier one would otherwise stop this run at
  // its first target.
  m_cancel_requested = false;
  BatchRequest request;
  request.type = m_type;
  request.jobs = m_jobs;
  request.output_dir = m_output_dir;
  request.seal_limits = m_seal_limits;
  if (!Ask(host, request)) {
    Changed();
    return;
  }
  const std::vector<std::string> targets = ChooseTargets(host);
  size_t next = 0;
  int counter = -1;
  BatchHooks hooks;
  // Hands out the targets in the order chosen. The flag is tested before next advances, so a path
  // is either given to the engine or counted as left over below.
  hooks.next = [&](std::string& path) {
    if (next == targets.size() || m_cancel_requested) return false;
    path = targets[next++];
    return true;
  };
  hooks.on_row = [&](const BatchItem& item, const MassRow& row) {
    // The save failure is told as the target's path followed by the library's error text.
    if (!item.save_ok) host.MessageBox(item.path + item.save_error);
    AddRow(counter, row);
  };
  hooks.while_waiting = m_while_waiting;
  const BatchOutcome outcome = RunBatchRequest(request, hooks);
  // An empty closing means that the step has nothing to say, so the message already shown stays.
  if (!outcome.closing.empty()) m_message = outcome.closing;
  // Rows stand for files handled. With 10 targets, 7 rows and 5 marked, the note reads "2 of 7
  // files failed; Cancelled: 3 files left as they were".
  const size_t done = size_t(counter + 1), failed = done - outcome.marked;
  if (failed > 0) m_note = std::to_string(failed) + " of " + std::to_string(done) + " files failed";
  if (done < targets.size()) {
    if (!m_note.empty()) m_note += "; ";
    m_note += "Cancelled: " + std::to_string(targets.size() - done) + " files left as they were";
  }
  Changed();
}

// Fills only the request fields that the chosen type uses. False stops the run, and a type without
// a case here ends as false too.
bool mass::Ask(Host& host, BatchRequest& request) {
  switch (m_type) {
    case kMassText:
      // The dialog is itself a member of the request, so its answers need no copying.
      return host.RunModal(request.stamp) == kIdOk;
    case kMassImage:
      return AskImage(host, request);
    case kMassKey1:
    case kMassKey2:
      return AskKey(host, request);
    case kMassPatchwork: {
      seed dialog;
      if (host.RunModal(dialog) != kIdOk) return false;
      // A negative seed keeps its 32 bits: -1 becomes 4294967295.
      request.patchwork_seed = uint32_t(dialog.m_seed);
      return true;
    }
    case kMassSealed:
      return AskSealed(host, request);
    case kMassRobust: {
      robustembed dialog;
      if (!AskRobustEmbed(host, dialog)) return false;
      request.robust_id = *ParseRobustId(dialog.m_id);
      ParseRobustPsnr(dialog.m_psnr, request.robust_psnr);
      request.key = dialog.m_key;
      return true;
    }
  }
  return false;
}

bool mass::AskImage(Host& host, BatchRequest& request) {
  if (host.RunModal(request.blend) != kIdOk) return false;
  FileDialogOptions options;
  options.filter = kOpenImageFilter;
  options.initial_name = "Select the image to blend";
  std::optional<std::string> chosen = host.ChooseOpenFile(options);
  // Blending with an image that did not load would rewrite every target unchanged (lossy
  // formats losing quality) and call it a success, so the run stops before any target.
  if (chosen && !request.inserted.Load(*chosen, kFormatUnknown))
    host.MessageBox(*chosen + ": " + request.inserted.GetLastError());
  // Both conditions matter: without a chosen file, or with one that did not load, there is nothing
  // to blend and the run ends.
  if (chosen && request.inserted.IsValid()) return true;
  m_message = "Blending completed";
  return false;
}

bool mass::AskKey(Host& host, BatchRequest& request) {
  FileDialogOptions options;
  options.filter = kLsbEmbedFilter;
  options.initial_name = "Select the file to be hidden";
  std::optional<std::string> chosen = host.ChooseOpenFile(options);
  if (!chosen) return false;
  std::vector<uint8_t> payload;
  // m_type tells the two keys apart here, as each has its own offset and so its own size limit.
  if (!ReadBatchPayload(host, m_type, *chosen, payload)) return false;
  return EncryptBatchPayload(host, std::move(payload), request);
}

bool mass::AskSealed(Host& host, BatchRequest& request) {
  FileDialogOptions options;
  options.filter = kSealedEmbedFilter;
  options.initial_name = "Select the file to be hidden";
  std::optional<std::string> chosen = host.ChooseOpenFile(options);
  if (!chosen) return false;
  if (!ReadBatchPayload(host, kMassSealed, *chosen, request.file)) return false;
  // Only the last path component goes into the request, so "/home/a/plan.pdf" is kept as
  // "plan.pdf" and the folders are dropped.
  request.file_name = std::filesystem::path(*chosen).filename().string();
  sealkey key(true);
  if (!AskSealedKey(host, key)) return false;
  request.key = key.m_key;
  return true;
}

void BatchWatermarkingCommand(Host& host) {
  mass dialog;
  // Set before the dialog runs, because OnStart copies the worker count into each request; the
  // member's own default is 1.
  dialog.m_jobs = DefaultBatchJobs();
  host.RunModal(dialog);
}

}  // namespace lorvessan

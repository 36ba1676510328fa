#pragma once
// The "Batch Watermarking" dialog's model: one watermark of five types over many files, one
// result row per file. The run itself goes through BatchEngine, so a desktop run and a
// command-line run with any number of workers give the same rows and files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "crypto/password.h"
#include "crypto/sealing.h"
#include "watermark/mark_table.h"
#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

struct BatchRequest;

class mass : public Dialog {
 public:
  static constexpr int kId = 134;
  static constexpr int kIdcList = 1066;
  static constexpr int kIdcMessage = 1002;
  static constexpr int kIdcStart = 1020;

  mass() : Dialog(kId, "Batch Watermarking") {}

  /// The list's three columns: heading and width in pixels.
  struct Column {
    const char* heading;
    int width;
  };
  static constexpr Column kColumns[3] = {
      {"Image File Path", 160}, {"Watermark Type", 110}, {"Watermark Status", 120}};

  void OnTypeText();
  void OnTypeImage();
  void OnTypeKey1();
  void OnTypeKey2();
  void OnTypePatchwork();
  void OnTypeSealed();
  void OnTypeRobust();
  /// One run of the chosen type: its questions once, the targets, one row per target.
  void OnStart(Host& host);
  /// "Cancel" during a run: the files not yet begun are left as they are; safe from the
  /// run's own callbacks (the window's events are handled there).
  void OnCancelRun() { m_cancel_requested = true; }

  int m_type = kMassNone;
  std::vector<MassRow> m_rows;  // row 0 is the top of the list
  std::string m_message = "No active watermarks";
  /// What the closing message does not say about the last run: how many files failed and how
  /// many a Cancel left; empty when every file was marked.
  std::string m_note;

  /// Workers decoding and encoding the targets (1: one image in memory at a time).
  int m_jobs = 1;
  /// Argon2id cost of the sealed type, one derivation per target.
  SealLimits m_seal_limits = SealLimits::Interactive();
  /// Runs now and then while a run waits for its workers (the desktop repaints there).
  std::function<void()> m_while_waiting;

  /// When set, every type writes under this folder (OutputUnder) instead of over or beside
  /// each target; the targets stay as they were.
  std::string m_output_dir;

 private:
  void SetType(int type);
  /// The type's questions, answered into the request; false when the run is not to go on.
  bool Ask(Host& host, BatchRequest& request);
  bool AskImage(Host& host, BatchRequest& request);
  bool AskKey(Host& host, BatchRequest& request);
  bool AskSealed(Host& host, BatchRequest& request);
  std::vector<std::string> ChooseTargets(Host& host);
  void AddRow(int& counter, MassRow row);
  bool m_cancel_requested = false;
};

/// Reads the file every target of a key 1, key 2 or sealed run hides, when no target could be
/// too small for it; false once the person has been told why not.
bool ReadBatchPayload(Host& host, int type, const std::string& path, std::vector<uint8_t>& out);
/// Pads the payload of key 1 or key 2 and encrypts it with the key the "password" dialog asks
/// for, into the request; false when the person cancelled.
bool EncryptBatchPayload(Host& host, std::vector<uint8_t> payload, BatchRequest& request);
/// The same with a method and key already chosen (the command line's); fails with the
/// encryption dialog's refusals.
Result<void> EncryptBatchPayload(std::vector<uint8_t> payload, CipherMethod method,
                                 std::string_view key, BatchRequest& request);

/// The main frame's "Batch Watermarking" (32794): the dialog, with as many workers as suit
/// the machine.
void BatchWatermarkingCommand(Host& host);

}  // namespace lorvessan

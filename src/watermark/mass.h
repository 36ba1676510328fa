#pragma once
// The "Batch Watermarking" dialog's model: one watermark of five types over many files, one
// result row per file. The run itself goes through BatchEngine, so a desktop run and a
// command-line run with any number of workers give the same rows and files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sealing.h"
#include "ui/dialog.h"
#include "ui/host.h"

namespace lorvessan {

struct BatchItem;

/// Gives each target of a robust run its own identifier and keeps a record of it (the catalogue
/// of marks, which lives above this layer). Marking calls Choose and then Marked in target order
/// before the save, Saved after it, also in target order.
class RobustRecorder {
 public:
  virtual ~RobustRecorder() = default;
  /// The identifier for the target; false with why set fails the target.
  virtual bool Choose(const BatchItem& item, uint64_t& id, std::string& why) = 0;
  /// The target is marked with id and about to be saved to item.out_path: record it as pending.
  /// false asks for the target to be marked again with a fresh identifier (retry true) or
  /// fails it.
  virtual bool Marked(const BatchItem& item, uint64_t id, bool& retry, std::string& why) = 0;
  /// The target's save ended (ok: it is in place).
  virtual void Saved(const BatchItem& item, bool ok) = 0;
};

struct MassRow {
  std::string path;        // "Image File Path": the target as chosen
  std::string type_label;  // "Watermark Type"
  std::string status;      // "Watermark Status"
  friend bool operator==(const MassRow&, const MassRow&) = default;
};

enum MassType : int {
  kMassNone = 0,
  kMassText = 1,
  kMassImage = 2,
  kMassKey1 = 3,
  kMassKey2 = 4,
  kMassPatchwork = 5,
  kMassSealed = 6,  // our own addition: a sealed file (watermark/sealed.h)
  kMassRobust = 7,  // our own addition: the robust blind mark (watermark/robust_mark.h)
};

inline constexpr const char* kMassStatusSuccess = "Success";
inline constexpr const char* kMassStatusDoesntFit = "Failed (Doesn't fit)";
// Our own statuses for targets the run cannot mark, instead of a "Success" that is not one.
inline constexpr const char* kMassStatusCannotLoad = "Failed (Cannot load)";
inline constexpr const char* kMassStatusNotEnoughPixels = "Failed (Not enough pixels)";
inline constexpr const char* kMassStatusCannotSave = "Failed (Cannot save)";
inline constexpr const char* kMassStatusCannotDraw = "Failed (Cannot draw the text)";
inline constexpr const char* kMassStatusOutsideOutput = "Failed (Outside the output folder)";
inline constexpr const char* kMassStatusCannotSeal = "Failed (Cannot seal)";
inline constexpr const char* kMassStatusTooSmall = "Failed (Too small)";
inline constexpr const char* kMassStatusCannotMark = "Failed (Cannot mark)";
inline constexpr const char* kMassStatusCannotRecord = "Failed (Cannot record in the catalogue)";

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

  int m_type = kMassNone;
  std::vector<MassRow> m_rows;  // row 0 is the top of the list
  std::string m_message = "No active watermarks";

  /// Workers decoding and encoding the targets (1: one image in memory at a time).
  int m_jobs = 1;
  /// Argon2id cost of the sealed type, one derivation per target.
  SealLimits m_seal_limits = SealLimits::Interactive();
  /// Runs now and then while a run waits for its workers (the desktop repaints there).
  std::function<void()> m_while_waiting;

  /// When set, every type writes under this folder (OutputUnder) instead of over or beside
  /// each target; the targets stay as they were.
  std::string m_output_dir;
  /// Whether rows go into m_rows; a run of a million files hands them to m_on_row only.
  bool m_keep_rows = true;
  /// Called with each finished target and its row, in target order.
  std::function<void(const BatchItem&, const MassRow&)> m_on_row;
  /// For a run that resumes a stopped one: the state (BatchItem::carried) the previous target
  /// handed on, for the target at this position of the run, when that one is not run again.
  std::function<std::optional<uint64_t>(size_t)> m_carried_in;
  /// When set, the run takes its targets from here one by one (false at the end) instead of
  /// asking for them; called with the run's lock held, possibly from a worker thread.
  std::function<bool(std::string&)> m_next_target;
  /// Makes the run keep each output's size and checksum (BatchItem::out_checksum).
  bool m_checksums = false;
  /// When set, the robust type takes each target's identifier from here instead of the dialog's.
  RobustRecorder* m_robust_recorder = nullptr;

 private:
  void SetType(int type, const char* message);
  void RunText(Host& host);
  void RunImage(Host& host);
  void RunKey(Host& host, uint32_t offset);
  void RunPatchwork(Host& host);
  void RunSealed(Host& host);
  void RunRobust(Host& host);
  void MarkRecorded(BatchItem& item, const std::string& key, double psnr);
  std::vector<std::string> ChooseTargets(Host& host);
  /// Chooses the targets and runs mark on each one that loaded, writing one row per target.
  /// A type that carries state from file to file gives carry (the state now) and restore.
  struct Carry {
    std::function<uint64_t()> get;
    std::function<void(uint64_t)> set;
  };
  /// any_order: mark keeps nothing from file to file and is safe on several files at once.
  void RunTargets(Host& host, const char* type_label, const std::function<void(BatchItem&)>& mark,
                  const Carry& carry = {}, bool any_order = false);
  void SaveOver(BatchItem& item) const;
  void SaveBeside(BatchItem& item) const;
  void AddRow(int& counter, MassRow row);
};

/// The main frame's "Batch Watermarking" (32794): the dialog, with as many workers as suit
/// the machine.
void BatchWatermarkingCommand(Host& host);

}  // namespace lorvessan

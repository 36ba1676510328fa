#pragma once
// One batch run asked for: the type, the answers its questions gave (a desktop run asks them in
// dialogs, the command line fills them from its options), where the outputs go, and the hooks
// through which the run hands back its rows. RunBatchRequest marks the files through
// BatchEngine with the type's row of the mark table.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sealing.h"
#include "image/image.h"
#include "watermark/batch_engine.h"
#include "watermark/mark_table.h"
#include "watermark/mixer.h"
#include "watermark/robust_mark.h"
#include "watermark/text.h"

namespace lorvessan {

/// Gives each target of a robust run its own identifier and keeps a record of it (the catalogue
/// of marks, which lives above this layer). For each target Choose comes first, then Marked
/// before the save, then Saved once the row is reported; targets may be marked on several
/// threads at once, so an implementation guards what it shares.
class RobustRecorder {
 public:
  virtual ~RobustRecorder() = default;
  /// The identifier for the target, whose item.out_path is set; false with why set fails it.
  virtual bool Choose(const BatchItem& item, uint64_t& id, std::string& why) = 0;
  /// The target is marked with id and about to be saved to item.out_path: record it as pending.
  /// false with retry set asks for the target to be marked again with the identifier Choose
  /// gives next; false without it fails the target.
  virtual bool Marked(const BatchItem& item, uint64_t id, bool& retry, std::string& why) = 0;
  /// The target's row is reported (ok: its output is in place).
  virtual void Saved(const BatchItem& item, bool ok) = 0;
};

struct BatchRequest {
  int type = kMassNone;

  text stamp;      // text: the words (Windows-1252), the colour and the position
  Mixer blend;     // image: the position, the operation and the pixel importance
  Image inserted;  // image: the picture blended into every target, loaded

  /// key1 and key2: the encrypted payload, one bit a byte, and its padded length in bytes.
  std::vector<uint8_t> lsb_bits;
  uint64_t lsb_length = 0;

  uint32_t patchwork_seed = 0;  // the generator is seeded once for the run

  std::string key;            // sealed and robust, as typed
  std::vector<uint8_t> file;  // sealed: the file every target hides, and its name
  std::string file_name;
  SealLimits seal_limits = SealLimits::Interactive();

  uint64_t robust_id = 0;
  double robust_psnr = kRobustDefaultPsnr;
  /// When set, each target gets its identifier from here instead of robust_id.
  RobustRecorder* robust_recorder = nullptr;

  /// When set, every type writes under this folder (OutputUnder) instead of over or beside each
  /// target; the targets stay as they were.
  std::string output_dir;
  int jobs = 1;            // workers decoding and encoding (1: one image in memory at a time)
  bool checksums = false;  // keep each output's size and checksum (BatchItem::out_checksum)

  BatchRequest() = default;
  BatchRequest(const BatchRequest&) = delete;
  BatchRequest& operator=(const BatchRequest&) = delete;
  ~BatchRequest();
};

/// What a run hands back while it goes.
struct BatchHooks {
  /// Gives the next target (false at the end); called with the run's lock held, possibly from
  /// a worker thread.
  BatchEngine::Source next;
  /// Each finished target and its row, in target order, on the calling thread.
  std::function<void(const BatchItem&, const MassRow&)> on_row;
  /// For a run that resumes a stopped one: the state (BatchItem::carried) the previous target
  /// handed on, for the target at this position of the run, when that one is not run again.
  std::function<std::optional<uint64_t>(size_t)> carried_in;
  /// Runs now and then while the run waits for its workers (the desktop repaints there).
  std::function<void()> while_waiting;
};

struct BatchOutcome {
  size_t marked = 0;    // targets whose status is success
  std::string closing;  // the closing message; "" keeps the dialog's message as it was
};

/// Marks every target the hooks give with the request's type, one row per target.
BatchOutcome RunBatchRequest(const BatchRequest& request, const BatchHooks& hooks);

/// The batch types' steps, one maker per row of the mark table.
std::unique_ptr<BatchStep> MakeTextStep(const BatchRequest& request);
std::unique_ptr<BatchStep> MakeImageStep(const BatchRequest& request);
std::unique_ptr<BatchStep> MakeKey1Step(const BatchRequest& request);
std::unique_ptr<BatchStep> MakeKey2Step(const BatchRequest& request);
std::unique_ptr<BatchStep> MakePatchworkStep(const BatchRequest& request);
std::unique_ptr<BatchStep> MakeSealedStep(const BatchRequest& request);
std::unique_ptr<BatchStep> MakeRobustStep(const BatchRequest& request);

}  // namespace lorvessan

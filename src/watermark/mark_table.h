#pragma once
// Every mark the program makes, one row each: its names in every front end, and the batch step
// that marks one file with it. The batch dialog, the command line's `batch`, its JSON rows and
// the robustness report's list of marks read these rows instead of keeping their own copies.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lorvessan {

struct BatchItem;
struct BatchRequest;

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

/// The marking step of one batch type, made from a request once per run. A step that hands
/// state from one file to the next (the text colour, the random sequence) runs in file order
/// on one thread; one that hands nothing on may mark several files at once.
class BatchStep {
 public:
  virtual ~BatchStep() = default;
  /// Marks one decoded target: sets its status (and error), and its output when it is to be
  /// saved.
  virtual void Mark(BatchItem& item) = 0;
  /// True when Mark keeps nothing from file to file and is safe on several files at once.
  virtual bool AnyOrder() const { return false; }
  /// The state the step hands on to the next file, for a run that resumes after this one.
  virtual std::optional<uint64_t> Carried() const { return std::nullopt; }
  /// Starts from the state an earlier run's file handed on.
  virtual void Restore(uint64_t) {}
  /// The dialog's closing message, given whether any target was marked; "" leaves the
  /// message as it was.
  virtual std::string Closing(bool any_marked) const = 0;
};

struct MarkRow {
  int batch_type;  // MassType; kMassNone for a mark that has no batch type
  /// The name a user types and reads: `batch --type`, the JSON `type` of a batch row.
  const char* name;
  /// Other spellings accepted for the name (the mark's subcommand and report names).
  std::array<const char*, 2> aliases;
  const char* label;   // the batch list's "Watermark Type"; nullptr without a batch type
  const char* chosen;  // the batch dialog's message once the type is chosen
  /// The name in the robustness report (`--marks`), nullptr when the report leaves it out.
  const char* report;
  /// Makes the batch step from a filled request; nullptr without a batch type.
  std::unique_ptr<BatchStep> (*make_step)(const BatchRequest& request);
};

/// Every row, batch types in the order the dialog and --help list them.
std::span<const MarkRow> MarkRows();
/// The row of a batch type, or nullptr.
const MarkRow* MarkOfBatchType(int type);
/// The row whose batch type has this name or alias, or nullptr.
const MarkRow* BatchMarkNamed(std::string_view name);

}  // namespace lorvessan

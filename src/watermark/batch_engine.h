#pragma once
// Runs one watermark over many files: decoding and encoding (most of a run's time) on worker
// threads, the marking step in file order on the calling thread, because some marks carry state
// from one file to the next (the text colour, the random sequence); a mark that carries none may
// run on the workers instead. Results are reported in file order, so every row and file is the
// same whatever the number of workers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

struct BatchItem {
  size_t index = 0;
  std::string path;  // as chosen
  Image image;       // loaded with format detection; invalid when the file could not be decoded
  bool loaded = false;

  // Set by the marking step.
  bool save = false;
  std::string out_path;
  // When set, out_path must stay inside this folder: the save makes the folders it lacks and
  // refuses a path that a symbolic link leads out of it.
  std::string out_root;
  int out_format = kFormatBmp;
  std::string status;
  // Why the file was not marked, in words, when the status is a failure.
  std::string error;
  // What a mark that carries state from file to file (the text colour, the random sequence)
  // hands on to the next file, taken after this one.
  std::optional<uint64_t> carried;

  // Set by the save step.
  bool save_ok = true;
  std::string save_error;
  // With checksums on, the size and checksum of the file written.
  uint64_t out_size = 0;
  std::string out_checksum;
};

class BatchEngine {
 public:
  /// jobs <= 1 runs everything on the calling thread, one image in memory at a time.
  explicit BatchEngine(int jobs) : jobs_(jobs < 1 ? 1 : jobs) {}

  using Step = std::function<void(BatchItem&)>;
  /// Loads each path, calls mark in file order, saves what mark asks for, then calls report in
  /// file order. At most jobs + 1 decoded images are held at once. while_waiting runs every
  /// few tens of milliseconds while the calling thread waits (to keep a window painted).
  void Run(const std::vector<std::string>& paths, const Step& mark, const Step& report,
           const std::function<void()>& while_waiting = {});
  /// Gives the next path, false at the end. Called with the run's lock held, from any thread.
  using Source = std::function<bool(std::string& path)>;
  /// The same over the paths a source gives one by one; only the files in flight are held.
  void Run(const Source& next, const Step& mark, const Step& report,
           const std::function<void()>& while_waiting = {});

  int Jobs() const { return jobs_; }
  /// For a mark that hands nothing from one file to the next and may run on several files at
  /// once: each file is then marked on the worker that decoded it, as soon as it is decoded,
  /// instead of waiting for the files before it. Rows are still reported in file order.
  void MarkInAnyOrder(bool on) { any_order_ = on; }
  /// Makes each save read its file back for out_size and out_checksum.
  void KeepChecksums(bool on) { checksums_ = on; }
  /// The most decoded images the last run held at once.
  size_t MostImagesHeld() const { return most_held_; }

 private:
  int jobs_;
  bool checksums_ = false;
  bool any_order_ = false;
  size_t most_held_ = 0;
};

/// Where a batch writes what it marked from input when it writes under dir: dir followed by the
/// input's path as given (an absolute input without its leading slash), "" when that path
/// climbs out of dir with "..", or names no file.
std::string OutputUnder(const std::string& dir, const std::string& input);

/// The checksum batch journals keep of a file: 128-bit XXH3, 32 hexadecimal digits; "" when the
/// file cannot be read.
std::string FileChecksum(const std::string& path, uint64_t& size);

/// The default number of workers: the shared pool's size (the cores, or --jobs).
int DefaultBatchJobs();

}  // namespace lorvessan

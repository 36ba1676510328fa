#pragma once
// Runs one watermark over many files: decoding and encoding (most of a run's time) on worker
// threads, the marking step in file order on the calling thread, because some marks carry state
// from one file to the next (the text colour, the random sequence). Results are reported in file
// order, so every row and file is the same whatever the number of workers.

#include <functional>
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
  int out_format = kFormatBmp;
  std::string status;

  // Set by the save step.
  bool save_ok = true;
  std::string save_error;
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

  int Jobs() const { return jobs_; }
  /// The most decoded images the last run held at once.
  size_t MostImagesHeld() const { return most_held_; }

 private:
  int jobs_;
  size_t most_held_ = 0;
};

/// The default number of workers: the machine's cores.
int DefaultBatchJobs();

}  // namespace lorvessan

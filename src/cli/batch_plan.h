#pragma once
// What batch decides before it marks anything: the list of files (from arguments or a list file),
// this run's share of it, whether the list is safe to run in any order, and which files an
// earlier run already finished according to its journal.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"

namespace lorvessan::cli {

/// Appends the names of a list: one a line (empty lines skipped), or NUL-separated.
void ReadFileList(std::istream& in, bool nul_separated, std::vector<std::string>& out);

/// K/N with 1 <= K <= N.
struct Shard {
  size_t k = 1, n = 1;
};
/// Parses "K/N"; false for anything else.
bool ParseShard(const std::string& text, Shard& shard);
/// The positions (0-based) a shard takes from a list of count files: those whose 1-based
/// position is K modulo N.
std::vector<size_t> ShardPositions(size_t count, const Shard& shard);

/// Where each file's output goes: over it (in_place), beside it with suffix, or under dir.
struct OutputRule {
  std::string dir;     // empty: no output folder
  std::string suffix;  // ".bmp" for the invisible types
  /// The output of one input; "" when it would fall outside dir.
  std::string For(const std::string& input) const;
};

/// Refuses a list that would depend on the order of the work: a file listed twice (after
/// making the names absolute and normal), an output that is also an input, two inputs with one
/// output, or an input whose output falls outside the output folder. Returns the first problem
/// as a message, or "".
std::string CheckTargets(const std::vector<std::string>& paths, const OutputRule& rule);

/// One line of a journal.
struct JournalEntry {
  bool done = false;  // marked and written
  uint64_t size = 0;
  std::string checksum, output;
  std::optional<uint64_t> carried;  // the state the file handed on (stateful types)
};

/// The journal of a run: one line per finished file, appended, flushed to disk in groups after
/// the outputs they name.
class BatchJournal {
 public:
  /// Reads what an earlier run wrote (a last line cut short by a crash is ignored and cut off)
  /// and opens the file for appending; false with a message.
  bool Open(const std::string& path, std::string& error);
  /// The entry of a path from the earlier runs, or nullptr.
  const JournalEntry* Find(const std::string& path) const;
  /// Whether an earlier run finished path into output: its line says done and the output is
  /// there with the size it had.
  bool Done(const std::string& path, const std::string& output) const;
  /// Records one finished file; lines reach the disk in groups, after the outputs they name.
  bool Append(const std::string& path, const JournalEntry& entry, std::string& error);
  /// Writes out and flushes the lines not yet on disk.
  bool Flush(std::string& error);
  ~BatchJournal();

 private:
  std::string path_;
  UniqueFd fd_;
  std::unordered_map<std::string, JournalEntry> earlier_;
  std::string pending_;
  size_t pending_lines_ = 0;
  int64_t last_flush_ms_ = 0;
  // One open folder per file system that outputs went to, for flushing them before the lines.
  std::vector<UniqueFd> output_file_systems_;
  std::vector<uint64_t> output_devices_;
};

/// The journal's escaping of a path: bytes below 0x20, '%' and 0x7F as %XX.
std::string EscapeJournalField(const std::string& s);
std::optional<std::string> UnescapeJournalField(const std::string& s);

}  // namespace lorvessan::cli

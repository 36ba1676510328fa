#pragma once
// What batch decides before it marks anything: the list of files (from arguments or a list file),
// this run's share of it, whether the list is safe to run in any order, and which files an
// earlier run already finished according to its journal.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"

namespace lorvessan::cli {

/// The names of a run, read one by one as often as needed, so that a list of a million names
/// is never held: the FILE arguments first, then the names of a list file, one a line (empty
/// lines skipped) or NUL-separated. Standard input ("-") is copied to a temporary file first.
/// Temporary files of interrupted writes are left out.
class NameList {
 public:
  NameList(std::vector<std::string> args, bool nul_separated)
      : args_(std::move(args)), separator_(nul_separated ? '\0' : '\n') {}
  ~NameList();
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
  /// Opens the list file; false with a message.
  bool Open(const std::string& list, std::string& error);
  void Rewind();
  /// The next name; false at the end, and also when the list cannot be read further (then
  /// Error() says why).
  bool Next(std::string& name);
  /// Why the list file could not be read to its end, or "" while it could.
  const std::string& Error() const { return error_; }
  /// Called with each temporary name left out, while set.
  std::function<void(const std::string&)> on_temporary;

 private:
  std::vector<std::string> args_;
  char separator_;
  size_t next_arg_ = 0;
  std::FILE* file_ = nullptr;
  std::string list_, error_;
  char* line_ = nullptr;
  size_t capacity_ = 0;
};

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
/// Reads the list twice at most and holds 16 bytes a name.
/// count, when given, receives the number of names.
std::string CheckTargets(NameList& names, const OutputRule& rule, size_t* count = nullptr);

/// One line of a journal.
struct JournalEntry {
  bool done = false;  // marked and written
  uint64_t size = 0;
  std::string checksum, output;
  std::optional<uint64_t> carried;  // the state the file handed on (stateful types)
};

/// The journal of a run: a first line that names it, then one line per finished file, appended,
/// flushed to disk in groups. The outputs themselves are not flushed (that would set the pace of a
/// run of small files): after a power cut the size check of Done sends a lost or short output
/// back to work. An earlier run's lines stay in the file: only a hash and an offset of each are
/// kept, so memory follows the number of lines at 16 bytes each, not their text.
class BatchJournal {
 public:
  /// Reads what an earlier run wrote (a last line cut short by a crash is ignored and cut off)
  /// and opens the file for appending; a file that is not a journal is refused untouched, and a
  /// new journal that never gets a line is removed again. False with a message.
  bool Open(const std::string& path, std::string& error);
  /// The entry of a path from the earlier runs (its last line), or nothing.
  std::optional<JournalEntry> Find(const std::string& path) const;
  /// Whether an earlier run finished path into output: its line says done and the output is
  /// there with the size it had.
  bool Done(const std::string& path, const std::string& output) const;
  /// Records one finished file; lines reach the disk in groups.
  bool Append(const std::string& path, const JournalEntry& entry, std::string& error);
  /// Writes out and flushes the lines not yet on disk.
  bool Flush(std::string& error);
  ~BatchJournal();

 private:
  bool Create(std::string& error);
  std::optional<std::string> LineAt(uint64_t offset) const;

  std::string path_;
  UniqueFd fd_;
  // (hash of the path, offset of its line), sorted; equal hashes keep their file order.
  std::vector<std::pair<uint64_t, uint64_t>> index_;
  bool header_due_ = false;  // the file is new or empty: the first line goes out first
  bool created_ = false;     // this run made the file
  bool written_ = false;     // a byte went into it
  std::string pending_;
  size_t pending_lines_ = 0;
  int64_t last_flush_ms_ = 0;
};

/// The first line of every journal.
extern const char kJournalHeader[];

/// The journal's escaping of a path: bytes below 0x20, '%' and 0x7F as %XX.
std::string EscapeJournalField(const std::string& s);
std::optional<std::string> UnescapeJournalField(const std::string& s);

}  // namespace lorvessan::cli

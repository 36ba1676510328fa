// Batch journal reading: the input is written as a journal file and opened (checked, indexed,
// a cut last line cut off), and the path of each of its lines is looked up; the same bytes are
// then read as a --files-from list, one name a line.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/batch_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    // In memory: a file on disk makes each run wait for the disk.
    char dir[] = "/dev/shm/fuzz_journal_XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/tmp") + "/journal";
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  if (size) std::fwrite(data, 1, size, file);
  std::fclose(file);
  {
    lorvessan::cli::BatchJournal journal;
    std::string error;
    if (journal.Open(path, error)) {
      for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const size_t tab = std::min(text.find('\t', start), end);
        const std::string field = text.substr(start, tab - start);
        if (std::optional<std::string> name = lorvessan::cli::UnescapeJournalField(field)) {
          std::optional<lorvessan::cli::JournalEntry> entry = journal.Find(*name);
          if (entry) journal.Done(*name, entry->output);
        }
        start = end + 1;
      }
    } else if (error.empty()) {
      __builtin_trap();  // a refusal always says why
    }
  }
  lorvessan::cli::NameList names({}, false);
  std::string error;
  if (names.Open(path, error))
    for (std::string name; names.Next(name);) {
    }
  ::unlink(path.c_str());
  return 0;
}

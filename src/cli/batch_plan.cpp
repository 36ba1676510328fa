#include "cli/batch_plan.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_map>

#include "base/file_io.h"

#include "watermark/batch_engine.h"

namespace lorvessan::cli {

namespace fs = std::filesystem;

NameList::~NameList() {
  if (file_) std::fclose(file_);
  // getdelim allocates this buffer with malloc, so it goes back through free; null is fine when
  // nothing was read.
  std::free(line_);
}

bool NameList::Open(const std::string& list, std::string& error) {
  list_ = list == "-" ? "standard input" : list;
  if (list == "-") {
    // Read once, kept in an unnamed temporary file for the second reading.
    file_ = std::tmpfile();
    if (!file_) {
      error = std::string("Cannot keep the list of standard input: ") + std::strerror(errno);
      return false;
    }
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
      if (std::fwrite(chunk, 1, n, file_) != n) {
        error = std::string("Cannot keep the list of standard input: ") + std::strerror(errno);
        return false;
      }
    }
    if (std::ferror(stdin)) {
      error = std::string("Cannot read the list from standard input: ") + std::strerror(errno);
      return false;
    }
    std::rewind(file_);
    return true;
  }
  file_ = std::fopen(list.c_str(), "rbe");
  if (!file_) {
    error = "Cannot open the list '" + list + "': " + std::strerror(errno);
    return false;
  }
  // A folder opens too: its read error (EISDIR) comes with the first name, as any other does.
  return true;
}

void NameList::Rewind() {
  next_arg_ = 0;
  error_.clear();
  if (file_) std::rewind(file_);
}

bool NameList::Next(std::string& name) {
  for (;;) {
    if (next_arg_ < args_.size()) {
      name = args_[next_arg_++];
    } else {
      if (!file_ || !error_.empty()) return false;
      errno = 0;
      ssize_t n = ::getdelim(&line_, &capacity_, separator_, file_);
      if (n < 0) {
        // The end of the list, or a read error that must not pass for its end.
        if (std::ferror(file_))
          error_ = "Cannot read the list '" + list_ + "': " + std::strerror(errno ? errno : EIO);
        return false;
      }
      if (n > 0 && line_[n - 1] == separator_) --n;
      if (n == 0) continue;
      name.assign(line_, size_t(n));
    }
    if (!IsAtomicWriteTemporary(name)) return true;
    if (on_temporary) on_temporary(name);
  }
}

namespace {

// The whole text must be a decimal number that fits: "", "+1", "12x" and an overflowing value are
// all refused.
bool ParseSize(std::string_view text, size_t& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The steady clock keeps the flush interval unaffected by changes to the system time.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool ParseShard(const std::string& text, Shard& shard) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  Shard s;
  // Splits at the first slash, so "1/2/3" fails on "2/3". The result goes to a local first,
  // leaving the caller's shard untouched on failure.
  if (!ParseSize(std::string_view(text).substr(0, slash), s.k) ||
      !ParseSize(std::string_view(text).substr(slash + 1), s.n))
    return false;
  if (s.n < 1 || s.k < 1 || s.k > s.n) return false;
  shard = s;
  return true;
}

std::vector<size_t> ShardPositions(size_t count, const Shard& shard) {
  std::vector<size_t> positions;
  positions.reserve(count / shard.n + 1);
  // For 10 files and shard 2/3 this gives 1, 4 and 7. It relies on k and n being at least 1: a
  // zero n would divide by zero above, and a zero k would wrap round.
  for (size_t i = shard.k - 1; i < count; i += shard.n) positions.push_back(i);
  return positions;
}

std::string OutputRule::For(const std::string& input) const {
  if (dir.empty()) return input + suffix;
  std::string out = OutputUnder(dir, input);
  // An empty path means refused and must stay empty; with the suffix added it would pass for a
  // real name.
  return out.empty() ? out : out + suffix;
}

std::string CheckTargets(NameList& names, const OutputRule& rule, size_t* count) {
  // Only hashes of the normal absolute names are kept; a hash that repeats sends us through
  // the list once more to find the names behind it.
  auto normal = [](const std::string& p) { return fs::absolute(p).lexically_normal().string(); };
  auto hash = [](const std::string& s) { return std::hash<std::string>()(s); };
  const bool separate_output = !rule.dir.empty() || !rule.suffix.empty();
  std::vector<size_t> hashes;
  std::string name;
  names.Rewind();
  while (names.Next(name)) {
    hashes.push_back(hash(normal(name)));
    if (!separate_output) continue;
    const std::string out = rule.For(name);
    if (out.empty())
      return "'" + name + "' is outside the output folder '" + rule.dir +
             "' (its path climbs out with ..)";
    hashes.push_back(hash(normal(out)));
  }
  if (!names.Error().empty()) return names.Error();
  if (count) *count = separate_output ? hashes.size() / 2 : hashes.size();
  std::sort(hashes.begin(), hashes.end());
  std::vector<size_t> repeated;
  for (size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i]))
      repeated.push_back(hashes[i]);
  hashes.clear();
  hashes.shrink_to_fit();
  if (repeated.empty()) return "";
  // The names behind the repeated hashes: what each one is (an input or an output) and whose.
  struct Seen {
    std::string input;
    bool output;
  };
  std::unordered_map<std::string, Seen> seen;
  names.Rewind();
  while (names.Next(name)) {
    for (bool output : {false, true}) {
      if (output && !separate_output) break;
      const std::string n = normal(output ? rule.For(name) : name);
      if (!std::binary_search(repeated.begin(), repeated.end(), hash(n))) continue;
      auto [it, fresh] = seen.try_emplace(n, Seen{name, output});
      if (fresh) continue;
      const Seen& first = it->second;
      if (!first.output && !output)
        return "'" + name + "' is listed twice (also as '" + first.input + "')";
      if (first.output && output) {
        if (normal(first.input) == normal(name))
          return "'" + name + "' is listed twice (also as '" + first.input + "')";
        return "'" + first.input + "' and '" + name + "' would both be written to '" +
               rule.For(name) + "'";
      }
      const std::string& writer = first.output ? first.input : name;
      const std::string& input = first.output ? name : first.input;
      return "the output of '" + writer + "' would overwrite the input '" + input + "'";
    }
  }
  return "";
}

// Tab and line feed separate the journal's fields and lines, so they must not appear raw in a
// path: "a", tab, "b" becomes "a%09b". Escaping '%' too keeps it reversible, "50%" becoming
// "50%25".
std::string EscapeJournalField(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20; they pass
  // unchanged.
  for (unsigned char c : s) {
    if (c < 0x20 || c == '%' || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

std::optional<std::string> UnescapeJournalField(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= s.size()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, value, 16);
    // Both digits must be used: "%4G" stops after one and is refused.
    if (ec != std::errc() || end != s.data() + i + 3) return std::nullopt;
    out += char(value);
    i += 2;
  }
  return out;
}

namespace {

// A line: path, "done" or "failed", size, checksum, carried state ("-": none), output.
constexpr const char* kDone = "done";
constexpr const char* kFailed = "failed";

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // Without a further tab the length exceeds what is left and substr takes the rest. Empty
    // fields are kept, so the count is the tabs plus one.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Path is set only on success, but entry may be half filled on failure, so callers should pass a
// fresh one and drop it when this returns false.
bool ParseLine(const std::string& line, std::string& path, JournalEntry& entry) {
  const std::vector<std::string> f = SplitTabs(line);
  if (f.size() != 6 || (f[1] != kDone && f[1] != kFailed)) return false;
  std::optional<std::string> p = UnescapeJournalField(f[0]), out = UnescapeJournalField(f[5]);
  size_t size = 0;
  if (!p || !out || !ParseSize(f[2], size)) return false;
  entry.done = f[1] == kDone;
  entry.size = size;
  entry.checksum = f[3];
  entry.output = *out;
  if (f[4] != "-") {
    uint64_t carried = 0;
    auto [end, ec] = std::from_chars(f[4].data(), f[4].data() + f[4].size(), carried, 16);
    if (ec != std::errc() || end != f[4].data() + f[4].size()) return false;
    entry.carried = carried;
  }
  path = std::move(*p);
  return true;
}

// Reads errno, so call it directly after the call that failed.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

const char kJournalHeader[] = "# lorvessan-cli batch journal, version 1";

namespace {

// Lines longer than this are no line of ours (two escaped paths fit many times over); they are
// skipped, and their files are simply done again.
constexpr size_t kMaxJournalLine = size_t{256} << 10;

uint64_t PathHash(const std::string& path) { return std::hash<std::string>()(path); }

}  // namespace

bool BatchJournal::Open(const std::string& path, std::string& error) {
  path_ = path;
  last_flush_ms_ = NowMs();
  fd_.Reset(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY));
  if (!fd_.Valid() && errno == ENOENT) {
    // Made and locked now, so that a second run on the same name is refused before it marks
    // anything; removed again at the end when no line went into it, so that a run refused
    // before marking leaves no empty journal behind.
    header_due_ = true;
    if (!Create(error)) return false;
    created_ = true;
    return true;
  }
  if (!fd_.Valid()) {
    error = SystemError("Cannot open the journal", path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "The journal '" + path + "' is not a regular file";
    fd_.Reset();
    return false;
  }
  // Two runs appending to one journal would each take the other's lines for their own.
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = "The journal '" + path + "' is in use by another run (give each shard its own)";
    fd_.Reset();
    return false;
  }
  // The file is read in pieces and only the index of its lines kept.
  std::vector<char> buffer(size_t{1} << 20);
  std::string line;
  bool overlong = false, first = true;
  uint64_t read = 0, line_start = 0;
  auto take_line = [&]() {
    std::string name;
    JournalEntry entry;
    const bool parsed = !overlong && ParseLine(line, name, entry);
    if (first) {
      first = false;
      // Journals of earlier versions start with a line of their own kind, not the header.
      if (!overlong && line == kJournalHeader) return true;
      if (!parsed) return false;
    }
    // A line that does not parse is skipped: its file is simply done again.
    if (parsed) index_.emplace_back(PathHash(name), line_start);
    return true;
  };
  for (;;) {
    ssize_t n = ::pread(fd_.Get(), buffer.data(), buffer.size(), off_t(read));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemError("Cannot read the journal", path);
      fd_.Reset();
      return false;
    }
    if (n == 0) break;
    const char* p = buffer.data();
    const char* end = p + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      const char* stop = nl ? nl : end;
      if (!overlong && line.size() + size_t(stop - p) <= kMaxJournalLine)
        line.append(p, stop);
      else
        overlong = true;
      // A first line longer than any of ours settles it: no need to read on to its end.
      if (!nl && !(first && overlong)) break;
      if (!take_line()) {
        error = "'" + path + "' is not a batch journal, and is left as it was: give --journal " +
                "a new file or the journal of an earlier run";
        fd_.Reset();
        index_.clear();
        return false;
      }
      line_start = read + uint64_t(nl + 1 - buffer.data());
      line.clear();
      overlong = false;
      p = nl + 1;
    }
    read += uint64_t(n);
  }
  // A file without one whole line is a journal only if it is empty or holds the start of our
  // first line (a crash while the first group went out).
  if (first && read > 0 &&
      (overlong ||
       std::string_view(kJournalHeader).substr(0, line.size()) != std::string_view(line))) {
    error = "'" + path + "' is not a batch journal, and is left as it was: give --journal " +
            "a new file or the journal of an earlier run";
    fd_.Reset();
    return false;
  }
  header_due_ = first;
  // A last line without its line end was cut short by a crash: cut it off, so that the next
  // line starts on a line of its own.
  if (line_start < read && ::ftruncate(fd_.Get(), off_t(line_start)) != 0) {
    error = SystemError("Cannot repair the journal", path);
    fd_.Reset();
    return false;
  }
  std::sort(index_.begin(), index_.end());
  index_.shrink_to_fit();
  return true;
}

bool BatchJournal::Create(std::string& error) {
  std::error_code ec;
  if (fs::path(path_).has_parent_path()) fs::create_directories(fs::path(path_).parent_path(), ec);
  fd_.Reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644));
  if (!fd_.Valid() && errno == EEXIST) {
    error = "The journal '" + path_ + "' is in use by another run (give each shard its own)";
    return false;
  }
  if (!fd_.Valid()) {
    error = SystemError("Cannot open the journal", path_);
    return false;
  }
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = "The journal '" + path_ + "' is in use by another run (give each shard its own)";
    fd_.Reset();
    return false;
  }
  return true;
}

std::optional<std::string> BatchJournal::LineAt(uint64_t offset) const {
  std::string line;
  char chunk[4096];
  while (line.size() <= kMaxJournalLine) {
    ssize_t n = ::pread(fd_.Get(), chunk, sizeof chunk, off_t(offset + line.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    const char* nl = static_cast<const char*>(std::memchr(chunk, '\n', size_t(n)));
    line.append(chunk, nl ? size_t(nl - chunk) : size_t(n));
    if (nl) return line;
  }
  return std::nullopt;
}

std::optional<JournalEntry> BatchJournal::Find(const std::string& path) const {
  const uint64_t hash = PathHash(path);
  auto first =
      std::lower_bound(index_.begin(), index_.end(), std::pair<uint64_t, uint64_t>{hash, 0});
  auto last = first;
  while (last != index_.end() && last->first == hash) ++last;
  // The last line of a path is the one that holds.
  for (auto it = last; it != first;) {
    --it;
    std::optional<std::string> line = LineAt(it->second);
    std::string name;
    JournalEntry entry;
    if (line && ParseLine(*line, name, entry) && name == path) return entry;
  }
  return std::nullopt;
}

bool BatchJournal::Done(const std::string& path, const std::string& output) const {
  const std::optional<JournalEntry> e = Find(path);
  if (!e || !e->done || e->output != output) return false;
  struct stat st {};
  return ::lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         uint64_t(st.st_size) == e->size;
}

// True may mean only that the line is queued; an error can concern earlier lines of the group as
// well.
bool BatchJournal::Append(const std::string& path, const JournalEntry& entry, std::string& error) {
  pending_ += EscapeJournalField(path);
  pending_ += '\t';
  pending_ += entry.done ? kDone : kFailed;
  // The checksum is written unescaped, so it must hold no tab or line feed: an extra tab makes
  // seven fields, which ParseLine rejects.
  pending_ += '\t' + std::to_string(entry.size) + '\t' + entry.checksum + '\t';
  if (entry.carried) {
    // 64 bits take at most 16 hex digits, and to_chars adds no terminator; the end pointer gives
    // the length.
    char hex[17];
    auto [end, ec] = std::to_chars(hex, hex + sizeof hex, *entry.carried, 16);
    pending_.append(hex, end);
  } else {
    pending_ += '-';
  }
  pending_ += '\t' + EscapeJournalField(entry.output) + '\n';
  // Groups of lines keep the flushes from setting the pace of a run of small files, and a crash
  // loses at most one group, whose files the next run simply does again.
  if (++pending_lines_ >= 256 || NowMs() - last_flush_ms_ >= 1000) return Flush(error);
  return true;
}

bool BatchJournal::Flush(std::string& error) {
  last_flush_ms_ = NowMs();
  if (pending_.empty()) return true;
  if (header_due_) {
    pending_.insert(0, std::string(kJournalHeader) + "\n");
    header_due_ = false;
  }
  const char* p = pending_.data();
  size_t left = pending_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_.Get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemError("Cannot write the journal", path_);
      return false;
    }
    p += n;
    left -= size_t(n);
    written_ = true;
  }
  pending_.clear();
  pending_lines_ = 0;
  if (::fdatasync(fd_.Get()) != 0) {
    error = SystemError("Cannot flush the journal", path_);
    return false;
  }
  return true;
}

BatchJournal::~BatchJournal() {
  std::string ignored;
  if (fd_.Valid()) Flush(ignored);
  // Still under the lock: no other run can have taken the name meanwhile.
  if (created_ && !written_) ::unlink(path_.c_str());
}

}  // namespace lorvessan::cli

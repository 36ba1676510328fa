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
  std::free(line_);
}

bool NameList::Open(const std::string& list, std::string& error) {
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
    std::rewind(file_);
    return true;
  }
  file_ = std::fopen(list.c_str(), "rbe");
  if (!file_) {
    error = "Cannot open the list '" + list + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void NameList::Rewind() {
  next_arg_ = 0;
  if (file_) std::rewind(file_);
}

bool NameList::Next(std::string& name) {
  for (;;) {
    if (next_arg_ < args_.size()) {
      name = args_[next_arg_++];
    } else {
      if (!file_) return false;
      ssize_t n = ::getdelim(&line_, &capacity_, separator_, file_);
      if (n < 0) return false;
      if (n > 0 && line_[n - 1] == separator_) --n;
      if (n == 0) continue;
      name.assign(line_, size_t(n));
    }
    if (!IsAtomicWriteTemporary(name)) return true;
    if (on_temporary) on_temporary(name);
  }
}

namespace {

bool ParseSize(std::string_view text, size_t& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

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
  for (size_t i = shard.k - 1; i < count; i += shard.n) positions.push_back(i);
  return positions;
}

std::string OutputRule::For(const std::string& input) const {
  if (dir.empty()) return input + suffix;
  std::string out = OutputUnder(dir, input);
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

std::string EscapeJournalField(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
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
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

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

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

bool BatchJournal::Open(const std::string& path, std::string& error) {
  path_ = path;
  std::error_code ec;
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
  fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd_.Valid()) {
    error = SystemError("Cannot open the journal", path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "The journal '" + path + "' is not a regular file";
    return false;
  }
  // Two runs appending to one journal would each take the other's lines for their own.
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    error = "The journal '" + path + "' is in use by another run (give each shard its own)";
    return false;
  }
  std::string text(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::pread(fd_.Get(), text.data() + got, text.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = SystemError("Cannot read the journal", path);
      return false;
    }
    got += size_t(n);
  }
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string name;
    JournalEntry entry;
    // A line that does not parse is skipped: its file is simply done again.
    if (ParseLine(text.substr(start, nl - start), name, entry)) earlier_[name] = std::move(entry);
  }
  // A last line without its line end was cut short by a crash: cut it off, so that the next
  // line starts on a line of its own.
  if (start < text.size() && ::ftruncate(fd_.Get(), off_t(start)) != 0) {
    error = SystemError("Cannot repair the journal", path);
    return false;
  }
  last_flush_ms_ = NowMs();
  return true;
}

const JournalEntry* BatchJournal::Find(const std::string& path) const {
  auto it = earlier_.find(path);
  return it == earlier_.end() ? nullptr : &it->second;
}

bool BatchJournal::Done(const std::string& path, const std::string& output) const {
  const JournalEntry* e = Find(path);
  if (!e || !e->done || e->output != output) return false;
  struct stat st {};
  return ::lstat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         uint64_t(st.st_size) == e->size;
}

bool BatchJournal::Append(const std::string& path, const JournalEntry& entry, std::string& error) {
  pending_ += EscapeJournalField(path);
  pending_ += '\t';
  pending_ += entry.done ? kDone : kFailed;
  pending_ += '\t' + std::to_string(entry.size) + '\t' + entry.checksum + '\t';
  if (entry.carried) {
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
}

}  // namespace lorvessan::cli

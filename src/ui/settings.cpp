/*
 * Reads and rewrites a settings file of groups and "key=value" lines under the user's
 * configuration folder. Reading and writing both pass raw lines through ParseLine, so they agree
 * on groups, keys and quotes. Nothing is cached: a lookup reads the file anew, and a write reads
 * it, edits the list of lines and replaces the file as a whole, keeping comments and unrelated
 * lines. ApplyCoreSettings first moves an old file to the new path, then checks the permissions
 * around a password, then takes the pixel limit.
 */
#include "ui/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/file_io.h"
#include "image/image.h"

namespace lorvessan {

namespace {

constexpr uint64_t kMaxSettingsFileBytes = uint64_t{1} << 20;

// '\r' counts as blank too, so a file with "\r\n" line ends parses like one with "\n".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string ConfigHome() {
  std::string base;
  // A variable set to an empty string counts as unset. With neither variable the path is relative,
  // so it depends on the current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base;
}

}  // namespace

std::string SettingsFilePath() { return ConfigHome() + "/lorvessan/lorvessan.conf"; }

std::string LegacySettingsFilePath() {
  return ConfigHome() + "/" + kSettingsOrganization + "/" + kSettingsApplication + ".conf";
}

std::string MoveLegacySettingsFile() {
  const std::string from = LegacySettingsFilePath();
  const std::string to = SettingsFilePath();
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link at the old place is not moved.
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::lstat(to.c_str(), &st) == 0) return {};  // the new file wins; the old one is left alone
  const std::string folder = to.substr(0, to.rfind('/'));
  const std::string parent = folder.substr(0, folder.rfind('/'));
  ::mkdir(parent.c_str(), 0700);
  // A failure to make the parent is not checked on its own, since this call then fails too and
  // reports it. A folder that already exists is fine.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "Cannot create " + folder + ": " + std::strerror(errno);
  // Restricted before the move, so the file is never readable by others at its new place.
  if (::chmod(from.c_str(), 0600) != 0 || ::rename(from.c_str(), to.c_str()) != 0)
    return "Cannot move the settings from " + from + " to " + to + ": " + std::strerror(errno);
  return {};
}

namespace {

// A group's name in its header line; "%20" and the like as a space, as the desktop's earlier
// writer spelled names with spaces ("[Recent%20File%20List]").
std::string GroupName(const std::string& header) {
  std::string name;
  for (size_t i = 0; i < header.size(); ++i) {
    // Gives -1 for a character that is no digit; lower-case letters are not taken, so "%2f" stays
    // as written.
    const auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (header[i] == '%' && i + 2 < header.size() && hex(header[i + 1]) >= 0 &&
        hex(header[i + 2]) >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a space; the loop then skips the two digits.
      name += char(hex(header[i + 1]) * 16 + hex(header[i + 2]));
      i += 2;
    } else {
      name += header[i];
    }
  }
  return name;
}

// One line of the file, seen as the reader sees it.
struct SettingLine {
  bool header = false;
  std::string group, key, value;  // group: for a header; key and value: for a "key=value" line
};

// A blank line, a comment and a line without '=' all come back with header false and an empty key,
// which is how the callers recognise lines to pass over.
SettingLine ParseLine(const std::string& raw) {
  SettingLine out;
  const std::string line = Trim(raw);
  if (line.empty() || line[0] == ';' || line[0] == '#') return out;
  if (line.front() == '[' && line.back() == ']') {
    out.header = true;
    out.group = GroupName(line.substr(1, line.size() - 2));
    return out;
  }
  // The first '=' splits the line, so a value may itself contain '='.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return out;
  out.key = Trim(line.substr(0, eq));
  out.value = Trim(line.substr(eq + 1));
  // The size check keeps a lone quote as it is. One outer pair is removed after the trimming, so
  // blanks inside the quotes survive.
  if (out.value.size() >= 2 && out.value.front() == '"' && out.value.back() == '"')
    out.value = out.value.substr(1, out.value.size() - 2);
  return out;
}

// The file's lines, each with its line end; false (with nothing) when there is no file.
// A settings file is a few lines; a larger one, a device or a FIFO with no writer is no
// settings file, and none of it is taken.
bool ReadSettingLines(std::vector<std::string>& lines, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(SettingsFilePath(), bytes, error, kMaxSettingsFileBytes)) return false;
  std::string text(bytes.begin(), bytes.end());
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    // The line end stays with its line, so joining untouched lines gives back the same bytes; the
    // last line may have none.
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return true;
}

std::optional<std::string> FindSetting(const std::vector<std::string>& lines,
                                       const std::string& group, const std::string& key) {
  // Keys above the first header belong to the group "". A group may appear more than once, and the
  // first matching key wins.
  std::string current;
  for (const std::string& raw : lines) {
    const SettingLine line = ParseLine(raw);
    if (line.header) current = line.group;
    if (!line.header && current == group && !line.key.empty() && line.key == key) return line.value;
  }
  return std::nullopt;
}

bool HoldsPassword(const std::vector<std::string>& lines) {
  std::optional<std::string> password = FindSetting(lines, "Feedback", "Password");
  return password && !password->empty();
}

}  // namespace

// A file that cannot be read gives the same nullopt as a missing key.
std::optional<std::string> ReadSetting(const std::string& group, const std::string& key) {
  std::vector<std::string> lines;
  std::string error;
  if (!ReadSettingLines(lines, error)) return std::nullopt;
  return FindSetting(lines, group, key);
}

// A pair with nullopt removes its key, a pair with a value replaces or adds it. All values are
// checked before the file is touched, so one bad value leaves the rest unwritten as well.
bool WriteSettings(const std::string& group,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& values,
                   std::string& error) {
  for (const auto& [key, value] : values) {
    // A line end would split the value, and its tail would be read back as a line of its own.
    if (value && value->find_first_of("\r\n") != std::string::npos) {
      error = "A setting cannot hold a line end: " + group + "/" + key + " was not written";
      return false;
    }
  }
  const std::string path = SettingsFilePath();
  std::vector<std::string> lines;
  struct stat st {};
  // A failed read is accepted only when stat finds no file; going on with an existing but
  // unreadable one would replace its contents with just the new values.
  if (!ReadSettingLines(lines, error) && ::stat(path.c_str(), &st) == 0) return false;
  auto line_of = [](const std::string& key, const std::string& value) {
    // Quotes protect what ParseLine would strip: edge blanks, and a quote at either end. The value
    // "a" with its own quotes is written as ""a"" and loses only the outer pair when read.
    const bool quote =
        !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                           value.back() == '\t' || value.front() == '"' || value.back() == '"');
    return key + "=" + (quote ? "\"" + value + "\"" : value) + "\n";
  };
  // Runs parallel to values; a true entry has been written or removed and is not added again.
  std::vector<bool> done(values.size(), false);
  std::vector<std::string> out;
  std::string current;
  bool in_group = false, seen_group = false;
  // The keys not found in the group go at its end, before the next header.
  auto add_missing = [&]() {
    if (!in_group) return;
    for (size_t i = 0; i < values.size(); ++i)
      if (!done[i] && values[i].second) {
        // A last line without a line end gets one first, or the new key would become part of it.
        if (!out.empty() && !out.back().empty() && out.back().back() != '\n') out.back() += '\n';
        out.push_back(line_of(values[i].first, *values[i].second));
        done[i] = true;
      }
  };
  for (const std::string& raw : lines) {
    const SettingLine line = ParseLine(raw);
    if (line.header) {
      // Has to run before in_group changes, because it completes the group that ends here.
      add_missing();
      in_group = line.group == group;
      seen_group = seen_group || in_group;
    }
    if (in_group && !line.header && !line.key.empty()) {
      auto it = std::find_if(values.begin(), values.end(),
                             [&](const auto& v) { return v.first == line.key; });
      if (it != values.end()) {
        const size_t i = size_t(it - values.begin());
        // With two "File1=" lines the first is replaced and the second dropped; for a removal both
        // are dropped.
        if (!done[i] && it->second) out.push_back(line_of(it->first, *it->second));
        done[i] = true;
        continue;  // a removed key, or a repeat of one already written
      }
    }
    out.push_back(raw);
  }
  add_missing();
  // Removals alone do not create an empty group.
  if (!seen_group && std::any_of(values.begin(), values.end(),
                                 [](const auto& v) { return v.second.has_value(); })) {
    if (!out.empty() && !out.back().empty() && out.back().back() != '\n') out.back() += '\n';
    out.push_back("[" + group + "]\n");
    // add_missing does nothing outside the group, so the flag is raised for the header just added.
    in_group = true;
    add_missing();
  }
  std::string text;
  for (const std::string& l : out) text += l;
  const std::string folder = path.substr(0, path.rfind('/'));
  ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  // The access follows the new lines, not the old file, so the write that brings in a password
  // already restricts it.
  return WriteFileAtomic(path, text, error,
                         HoldsPassword(out) ? FileAccess::kOwnerOnly : FileAccess::kUsual);
}

// True also when there is no readable file, no password or nothing to restrict; false only when
// chmod fails.
bool KeepPasswordPrivate(std::string& error) {
  const std::string path = SettingsFilePath();
  std::vector<std::string> lines;
  std::string ignored;
  if (!ReadSettingLines(lines, ignored) || !HoldsPassword(lines)) return true;
  struct stat st {};
  // The mask 077 covers group and others: 0644 leaves 044 and is restricted, 0600 leaves 0 and
  // passes.
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 077) == 0) return true;
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    error = "The settings file " + path +
            " holds a password and can be read by other users, and its permissions cannot be "
            "restricted: " +
            std::strerror(errno);
    return false;
  }
  return true;
}

std::string ApplyCoreSettings() {
  // Moved first, so that the checks below work on the file at its new path.
  std::string moved = MoveLegacySettingsFile();
  // A password written into the file by hand is the owner's alone from the first start on.
  if (std::string error; !KeepPasswordPrivate(error)) moved += (moved.empty() ? "" : "\n") + error;
  std::optional<std::string> v = ReadSetting("Limits", "MaxPixels");
  if (!v) return moved;
  // Digits only: strtoull would take "-1" as the largest number and so disable the limit.
  const bool digits =
      !v->empty() && v->size() <= 20 && v->find_first_not_of("0123456789") == std::string::npos;
  // Text that is not a number becomes 0 and shares the refusal below. Twenty digits can exceed 64
  // bits, but strtoull then returns its largest value, which is above the ceiling.
  const unsigned long long pixels = digits ? std::strtoull(v->c_str(), nullptr, 10) : 0;
  if (pixels == 0 || pixels > kMaxPixelsCeiling) {
    return "[Limits] MaxPixels=" + *v + " is not a whole number from 1 to " +
           std::to_string(kMaxPixelsCeiling) + "; the limit stays at " +
           std::to_string(Image::MaxPixels()) + " pixels";
  }
  Image::SetMaxPixels(pixels);
  return {};
}

// Descriptions only: ReadSetting and WriteSettings do not consult this table, so a new key needs
// its row added here by hand.
std::span<const SettingKey> SettingKeys() {
  static const SettingKey keys[] = {
      {"Limits", "MaxPixels",
       "The most pixels an image may have for a decoder to accept it (default 268435456, that is "
       "2^28; at most 2^36)"},
      {"Limits", "DownloadSeconds",
       "The most seconds a download may take as a whole (default 3600); download --time-limit "
       "overrides it for one run"},
      {"Catalogue", "Location",
       "The catalogue the desktop uses, an SQLite file or a postgresql:// address, instead of "
       "$XDG_DATA_HOME/lorvessan/catalogue.sqlite3"},
      {"Catalogue", "Owner", "The owner recorded with a mark when --owner is not given"},
      {"Catalogue", "Rights", "The rights recorded when --rights is not given"},
      {"Catalogue", "Note", "The note recorded when --note is not given"},
      {"Feedback", "Server", "The FTP server the About box sends feedback to, HOST or HOST:PORT"},
      {"Feedback", "User", "Its account name"},
      {"Feedback", "Password",
       "Its password; the file is then kept readable by its owner only, and the password is "
       "never shown"},
      {"Recent File List", "File1", "The desktop's recent files, File1 to File4, written by it"},
  };
  return keys;
}

}  // namespace lorvessan

#include "ui/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/file_io.h"
#include "image/image.h"

namespace lorvessan {

namespace {

constexpr uint64_t kMaxSettingsFileBytes = uint64_t{1} << 20;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string ConfigHome() {
  std::string base;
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
  if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::lstat(to.c_str(), &st) == 0) return {};  // the new file wins; the old one is left alone
  const std::string folder = to.substr(0, to.rfind('/'));
  const std::string parent = folder.substr(0, folder.rfind('/'));
  ::mkdir(parent.c_str(), 0700);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return "Cannot create " + folder + ": " + std::strerror(errno);
  // Restricted before the move, so the file is never readable by others at its new place.
  if (::chmod(from.c_str(), 0600) != 0 || ::rename(from.c_str(), to.c_str()) != 0)
    return "Cannot move the settings from " + from + " to " + to + ": " + std::strerror(errno);
  return {};
}

std::optional<std::string> ReadSetting(const std::string& group, const std::string& key) {
  // A settings file is a few lines; a larger one, a device or a FIFO with no writer is no
  // settings file, and none of it is taken.
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(SettingsFilePath(), bytes, error, kMaxSettingsFileBytes)) return std::nullopt;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line, current;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      current = line.substr(1, line.size() - 2);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || current != group) continue;
    if (Trim(line.substr(0, eq)) != key) continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

std::string ApplyCoreSettings() {
  const std::string moved = MoveLegacySettingsFile();
  std::optional<std::string> v = ReadSetting("Limits", "MaxPixels");
  if (!v) return moved;
  // Digits only: strtoull would take "-1" as the largest number and so disable the limit.
  const bool digits =
      !v->empty() && v->size() <= 20 && v->find_first_not_of("0123456789") == std::string::npos;
  const unsigned long long pixels = digits ? std::strtoull(v->c_str(), nullptr, 10) : 0;
  if (pixels == 0 || pixels > kMaxPixelsCeiling) {
    return "[Limits] MaxPixels=" + *v + " is not a whole number from 1 to " +
           std::to_string(kMaxPixelsCeiling) + "; the limit stays at " +
           std::to_string(Image::MaxPixels()) + " pixels";
  }
  Image::SetMaxPixels(pixels);
  return {};
}

}  // namespace lorvessan

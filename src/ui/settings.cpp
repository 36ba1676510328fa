#include "ui/settings.h"

#include <cstdlib>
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

}  // namespace

std::string SettingsFilePath() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = ".config";
  }
  return base + "/" + kSettingsOrganization + "/" + kSettingsApplication + ".conf";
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
  std::optional<std::string> v = ReadSetting("Limits", "MaxPixels");
  if (!v) return {};
  // Digits only: strtoull would take "-1" as the largest number and so disable the limit.
  const bool digits = !v->empty() && v->size() <= 20 &&
                      v->find_first_not_of("0123456789") == std::string::npos;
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

#pragma once
// The per-user settings file, read and written here alone: both front ends share it, and a line
// written by hand (a password with commas, quotes or backslashes) keeps every byte.

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lorvessan {

/// Where the desktop kept its settings before they moved: the names its framework chose.
constexpr const char* kSettingsOrganization = "Local AppWizard-Generated Applications";
constexpr const char* kSettingsApplication = "Lorvessan";

/// $XDG_CONFIG_HOME (or ~/.config) + "/lorvessan/lorvessan.conf".
std::string SettingsFilePath();
/// $XDG_CONFIG_HOME (or ~/.config) + "/Local AppWizard-Generated Applications/Lorvessan.conf".
std::string LegacySettingsFilePath();
/// Moves a settings file left at the legacy place to SettingsFilePath() when there is none
/// there yet, readable by its owner only (it may hold a password). Returns a message when the
/// move fails (the old file then stays where it was), else "".
std::string MoveLegacySettingsFile();
/// The value of key in [group] of the settings file, or nullopt when the file or key is missing.
std::optional<std::string> ReadSetting(const std::string& group, const std::string& key);
/// Sets (or, for nullopt, removes) keys of [group] in the settings file, leaving every other
/// line as it was; the folder is made when missing. A value goes in as it is, in double quotes
/// when it starts or ends with a space or a quote; a value with a line end cannot be stored and
/// is refused. The file is replaced whole (a failed write leaves the old one), readable by its
/// owner only when it holds a password. False with a message.
bool WriteSettings(const std::string& group,
                   const std::vector<std::pair<std::string, std::optional<std::string>>>& values,
                   std::string& error);
/// Makes the settings file readable by its owner only when it holds a [Feedback] Password;
/// false with a message when it is readable by others and that cannot be changed.
bool KeepPasswordPrivate(std::string& error);

/// A key of the settings file a user may set by hand, for the manual.
struct SettingKey {
  const char* group;
  const char* key;
  const char* meaning;
};
/// Every such key, by group.
std::span<const SettingKey> SettingKeys();

/// The largest pixel limit the settings may give: 2^36 pixels, whose buffers and file bound
/// still fit 64-bit arithmetic with room to spare.
constexpr unsigned long long kMaxPixelsCeiling = 1ull << 36;
/// Moves a legacy settings file (MoveLegacySettingsFile), then applies the settings the core
/// itself uses (the decoder pixel limit, Limits/MaxPixels).
/// Returns a message when a value is refused (the setting then keeps its default), else "".
std::string ApplyCoreSettings();

}  // namespace lorvessan

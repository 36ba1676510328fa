#pragma once
// The per-user settings file. The desktop program writes it through QSettings; the core and the
// command line read the same file, so both front ends share one configuration.

#include <optional>
#include <string>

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
/// The largest pixel limit the settings may give: 2^36 pixels, whose buffers and file bound
/// still fit 64-bit arithmetic with room to spare.
constexpr unsigned long long kMaxPixelsCeiling = 1ull << 36;
/// Moves a legacy settings file (MoveLegacySettingsFile), then applies the settings the core
/// itself uses (the decoder pixel limit, Limits/MaxPixels).
/// Returns a message when a value is refused (the setting then keeps its default), else "".
std::string ApplyCoreSettings();

}  // namespace lorvessan

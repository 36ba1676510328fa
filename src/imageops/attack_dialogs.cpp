/*
 * Turns slider positions and typed text into the attack dialogs' parameters; a refused entry
 * leaves the field at its previous value.
 */
#include "imageops/attack_dialogs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace lorvessan {

namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void lumiance::OnSliderMoved(int position) {
  m_slider = std::clamp(position, kSliderMin, kSliderMax);
  m_gamma = float(m_slider) / 100.0f;
  Changed();
}

std::string lumiance::GammaText() const {
  char buffer[32];
  // Six digits hide the float's rounding: slider 237 gives a float just off 2.37, yet prints
  // "2.37".
  std::snprintf(buffer, sizeof buffer, "%g", double(m_gamma));
  return buffer;
}

bool rotate::SetAngleText(const std::string& typed) {
  const std::string t = Trimmed(typed);
  if (t.empty()) return false;
  char* end = nullptr;
  // strtof sets errno only on failure, so an old ERANGE would otherwise refuse a good number.
  errno = 0;
  const float value = std::strtof(t.c_str(), &end);
  // Trailing text such as "90x" stops the parse early; "inf" and "nan" parse but are not finite.
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(value)) return false;
  m_angle = value;
  return true;
}

bool noise::SetLevelText(const std::string& typed) {
  const std::string t = Trimmed(typed);
  // Three digits at most keep atoi from overflowing, so "0255" is refused while "007" gives 7.
  if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::atoi(t.c_str());
  if (value > 255) return false;
  m_level = uint8_t(value);
  return true;
}

}  // namespace lorvessan

/*
 * Turns the typed quality into a byte, storing it only after every check passes.
 */
#include "imageops/jpegquality.h"

#include <algorithm>
#include <cctype>

namespace lorvessan {

bool jpegquality::SetQualityText(const std::string& typed) {
  // Three characters at most keep std::stoi within range: "099" gives 99, "0099" is refused.
  if (typed.empty() || typed.size() > 3) return false;
  if (!std::all_of(typed.begin(), typed.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  int value = std::stoi(typed);
  if (value > 255) return false;
  m_quality = uint8_t(value);
  return true;
}

}  // namespace lorvessan

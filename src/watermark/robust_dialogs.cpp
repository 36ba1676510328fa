/*
 * Checks the embed dialog's typed fields, reporting the first problem, and turns a reading into
 * the result dialog's text.
 */
#include "watermark/robust_dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace lorvessan {

namespace {

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// On failure psnr keeps its old value, so MarkRobustCopy can preset the default.
bool ParseRobustPsnr(const std::string& text, double& psnr) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "40 dB" stops strtod at the space and is refused.
  if (end != text.c_str() + text.size()) return false;
  // The negated test also refuses NaN, which strtod accepts.
  if (!(value >= kRobustMinPsnr && value <= kRobustMaxPsnr)) return false;
  psnr = value;
  return true;
}

std::string robustembed::Problem() const {
  // Without an offered and ticked record, "auto" goes to ParseRobustId, which refuses its four
  // characters.
  const bool drawn = m_offer_record && m_record && m_id == "auto";
  if (!drawn && !ParseRobustId(m_id)) return kRobustBadIdMessage;
  if (m_key.empty()) return kRobustEmptyKeyMessage;
  if (m_key != m_rekey) return kRobustKeysDifferMessage;
  double psnr = 0.0;
  if (!ParseRobustPsnr(m_psnr, psnr)) return kRobustPsnrRangeMessage;
  return {};
}

void robustresult::Show(const RobustReadResult& reading) {
  m_identifier = reading.found        ? FormatRobustId(reading.id)
                 : reading.unreadable ? kRobustUnreadableText
                                      : kRobustNotFoundText;
  // Filled even when no mark was found.
  m_score = Fixed(reading.score, 2);
  m_angle = Fixed(reading.angle, 2);
  m_scale = Fixed(reading.scale, 4);
}

}  // namespace lorvessan

/*
 * Looks for traces of hidden data in the lowest bits of a picture and words the result.
 * AnalysePicture drives the work: it splits the picture into channels, gives one histogram of all
 * their samples to the chi-square test, and runs RS, sample pairs and the calibrated HCF on each
 * channel. SPAM features are averaged over the channels before they are scored. RS and sample
 * pairs both end in a quadratic solved by SmallerRoot. The figures become findings, the findings a
 * verdict, and SteganalysisText prints a finished report.
 */
#include "imageops/steganalysis.h"

#include <algorithm>
#include <array>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imageops/spam.h"

namespace lorvessan {

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// Chi-square needs a fair expected count in each category, since dividing by a tiny one would let
// a few samples dominate the statistic.
constexpr double kMinExpected = 5.0;

int Flip(int x) { return x ^ 1; }
// The shifted flipping of RS analysis: -1 <-> 0, 1 <-> 2, ..., 255 <-> 256.
int FlipShifted(int x) { return ((x + 1) ^ 1) - 1; }

// Despite the name, a larger sum means a rougher group.
int Smoothness(const int g[4]) {
  return std::abs(g[1] - g[0]) + std::abs(g[2] - g[1]) + std::abs(g[3] - g[2]);
}

// Samples beyond the last full group of four in a row are ignored. For the group 10, 12, 13, 15
// the sum is 5; the mask gives 10, 13, 12, 15 with 7, so it is regular, while the shifted mask
// gives 10, 11, 14, 15 with 5 and counts as neither.
RsCounts CountGroups(const Rows& rows, bool flip_all, uint64_t& groups) {
  uint64_t rm = 0, sm = 0, rn = 0, sn = 0;
  groups = 0;
  for (const auto& row : rows) {
    for (size_t x = 0; x + 4 <= row.size(); x += 4) {
      int g[4];
      for (int i = 0; i < 4; ++i) g[i] = flip_all ? Flip(row[x + i]) : row[x + i];
      const int f = Smoothness(g);
      // The mask [0 1 1 0] changes the two middle samples.
      const int m[4] = {g[0], Flip(g[1]), Flip(g[2]), g[3]};
      // The shifted flip can yield -1 or 256, so these groups must be held as int, not as bytes.
      const int n[4] = {g[0], FlipShifted(g[1]), FlipShifted(g[2]), g[3]};
      const int fm = Smoothness(m), fn = Smoothness(n);
      rm += fm > f;
      sm += fm < f;
      rn += fn > f;
      sn += fn < f;
      ++groups;
    }
  }
  RsCounts counts;
  if (groups == 0) return counts;
  const double total = double(groups);
  counts.r_m = double(rm) / total;
  counts.s_m = double(sm) / total;
  counts.r_neg = double(rn) / total;
  counts.s_neg = double(sn) / total;
  return counts;
}

// The channels of a picture as rows of samples, top row first; empty names for none.
void SplitChannels(const Image& image, std::vector<std::string>& names, std::vector<Rows>& out) {
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  if (image.GetBpp() == 24) {
    names = {"red", "green", "blue"};
    out.assign(3, Rows(h, std::vector<uint8_t>(w)));
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = image.GetBits(h - 1 - y);
      // Pixels are stored blue, green, red, so index 2 - c puts them in the order of the names.
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) out[size_t(2 - c)][y][x] = row[3 * x + size_t(c)];
    }
    return;
  }
  if (image.IsGrayScale()) {
    names = {"grey"};
    out.assign(1, Rows(h, std::vector<uint8_t>(w)));
    // The palette index itself is taken as the grey sample.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        out[0][y][x] = image.GetPixelIndex(int32_t(x), int32_t(h - 1 - y));
    return;
  }
  names = {"red", "green", "blue"};
  out.assign(3, Rows(h, std::vector<uint8_t>(w)));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const RGBQuad c = image.GetPixelColor(int32_t(x), int32_t(h - 1 - y), false);
      out[0][y][x] = c.rgbRed;
      out[1][y][x] = c.rgbGreen;
      out[2][y][x] = c.rgbBlue;
    }
}

std::string Fixed(double value, int digits = 3) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

// Compares each even value's count with the mean of its pair: counts 30 and 10 expect 20 and add
// 100 / 20 = 5. Even pairs keep the statistic small and the p-value near 1.
ChiSquareResult ChiSquareAttack(const std::vector<uint64_t>& histogram) {
  ChiSquareResult result;
  double pooled_observed = 0, pooled_expected = 0;
  int categories = 0;
  // Writing k + 1 < size, not k < size - 1, keeps an empty histogram from wrapping around.
  for (size_t k = 0; k + 1 < histogram.size() && k < 256; k += 2) {
    const double observed = double(histogram[k]);
    const double expected = (double(histogram[k]) + double(histogram[k + 1])) / 2.0;
    if (expected < kMinExpected) {
      pooled_observed += observed;
      pooled_expected += expected;
      continue;
    }
    result.statistic += (observed - expected) * (observed - expected) / expected;
    ++categories;
  }
  if (pooled_expected >= kMinExpected) {
    const double d = pooled_observed - pooled_expected;
    result.statistic += d * d / pooled_expected;
    ++categories;
  }
  result.degrees_of_freedom = categories - 1;
  // The distribution needs at least one degree of freedom; with fewer the p-value stays 0, which
  // AnalysePicture does not flag.
  if (result.degrees_of_freedom < 1) return result;
  const boost::math::chi_squared distribution(result.degrees_of_freedom);
  // The complement gives the upper tail directly, which keeps precision that 1 - cdf would lose
  // for tiny values.
  result.p_value = boost::math::cdf(boost::math::complement(distribution, result.statistic));
  return result;
}

double SmallerRoot(double a, double b, double c) {
  // With a = 0 the equation is linear, and with b = 0 too there is nothing to solve, so 0 is
  // returned in place of a division by zero.
  if (a == 0.0) return b == 0.0 ? 0.0 : -c / b;
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return -b / (2 * a);
  const double s = std::sqrt(disc);
  const double r1 = (-b + s) / (2 * a), r2 = (-b - s) / (2 * a);
  return std::abs(r1) <= std::abs(r2) ? r1 : r2;
}

RsChannel RsAnalysis(const Rows& rows) {
  RsChannel channel;
  uint64_t flipped_groups = 0;
  channel.plain = CountGroups(rows, false, channel.groups);
  channel.flipped = CountGroups(rows, true, flipped_groups);
  if (channel.groups == 0) return channel;
  const double d0 = channel.plain.r_m - channel.plain.s_m;
  const double d1 = channel.flipped.r_m - channel.flipped.s_m;
  const double n0 = channel.plain.r_neg - channel.plain.s_neg;
  const double n1 = channel.flipped.r_neg - channel.flipped.s_neg;
  const double x = SmallerRoot(2 * (d1 + d0), n0 - n1 - d1 - 3 * d0, d0 - n0);
  // The root x becomes a share through x / (x - 0.5): -0.5 gives 0.5 and 0 gives 0. A root of 0.5
  // would divide by zero and counts as full. The result is not clamped, so 0.1 gives -0.25.
  channel.estimate = x == 0.5 ? 1.0 : x / (x - 0.5);
  return channel;
}

// Pairs overlap, so a row of n samples gives n - 1. The pair (4, 6) goes to x, (6, 4) to y, and
// (4, 5) to y and w. Equal x and y make the constant term 0 and the estimate 0.
SpaChannel SamplePairAnalysis(const Rows& rows) {
  SpaChannel channel;
  SpaCounts& n = channel.counts;
  for (const auto& row : rows) {
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      const int u = row[i], v = row[i + 1];
      ++n.pairs;
      if (u == v) {
        ++n.z;
      } else if ((v % 2 == 0) == (u < v)) {
        ++n.x;
      } else {
        ++n.y;
        // Unequal values of one pair (2k, 2k+1) land in this branch in either order, so w needs no
        // test elsewhere.
        if (u / 2 == v / 2) ++n.w;
      }
    }
  }
  if (n.pairs == 0) return channel;
  channel.estimate = SmallerRoot((double(n.w) + double(n.z)) / 2.0,
                                 2.0 * double(n.x) - double(n.pairs), double(n.y) - double(n.x));
  return channel;
}

SteganalysisReport AnalysePicture(const Image& image) {
  SteganalysisReport report;
  if (!image.IsValid()) {
    report.verdict = "No picture to analyse";
    return report;
  }
  std::vector<Rows> channels;
  SplitChannels(image, report.channels, channels);
  std::vector<uint64_t> histogram(256, 0);
  for (const Rows& rows : channels)
    for (const auto& row : rows)
      for (uint8_t v : row) ++histogram[v];
  report.chi_square = ChiSquareAttack(histogram);

  // Each detector's strongest figure over the channels.
  DetectorFinding chi{"chi-square", report.chi_square.p_value, kSuspiciousChiSquareP, false, ""};
  // The start values lie far beyond real estimates, so the first channel replaces them; on a tie
  // the earlier channel keeps its place.
  DetectorFinding rs{"RS", -1e9, kSuspiciousEstimate, false, ""};
  DetectorFinding spa{"SPA", -1e9, kSuspiciousEstimate, false, ""};
  bool agreeing = false;
  DetectorFinding hcf{"HCF-COM", 1e9, kSuspiciousHcfCom, false, ""};
  std::array<double, kSpamFeatures> mean{};
  for (size_t c = 0; c < channels.size(); ++c) {
    report.rs.push_back(RsAnalysis(channels[c]));
    report.spa.push_back(SamplePairAnalysis(channels[c]));
    if (report.rs.back().estimate > rs.figure) {
      rs.figure = report.rs.back().estimate;
      rs.where = report.channels[c];
    }
    if (report.spa.back().estimate > spa.figure) {
      spa.figure = report.spa.back().estimate;
      spa.where = report.channels[c];
    }
    const double r = report.rs.back().estimate, s = report.spa.back().estimate;
    // Both estimates must come from the same channel: 0.300 and 0.305 agree, 0.20 and 0.05 do not.
    // One agreeing channel flags both detectors, even if the figure reported comes from another
    // channel.
    agreeing |= r >= kSuspiciousEstimate && s >= kSuspiciousEstimate &&
                std::abs(r - s) <= kSuspiciousAgreement;
    const double ratio = CalibratedHcfCom(channels[c]);
    if (ratio < hcf.figure) {
      hcf.figure = ratio;
      hcf.where = report.channels[c];
    }
    const std::array<double, kSpamFeatures> f = SpamFeatures(channels[c]);
    for (size_t i = 0; i < kSpamFeatures; ++i) mean[i] += f[i] / double(channels.size());
  }
  report.hcf_com = hcf.figure;
  report.spam_score = SpamScore(mean);
  // Built only after the loop, because its figure needs the features of all channels.
  DetectorFinding spam{"SPAM", report.spam_score, kSpamThreshold, false, ""};
  chi.detected = chi.figure >= chi.threshold;
  rs.detected = agreeing || rs.figure >= kSuspiciousLargeEstimate;
  spa.detected = agreeing || spa.figure >= kSuspiciousLargeEstimate;
  // Tiny pictures give no HCF at all (0): that is no evidence either way.
  hcf.detected = hcf.figure > 0 && hcf.figure < hcf.threshold;
  spam.detected = spam.figure > spam.threshold;
  // The list takes copies, so the detected flags must be set before this line.
  report.findings = {chi, rs, spa, hcf, spam};

  std::string flagged;
  for (const DetectorFinding& f : report.findings) {
    if (!f.detected) continue;
    // HCF-COM is the one detector where a low figure is the sign, hence "below". A flagged entry
    // reads like "RS red 0.312 above 0.045: replaced lowest bits".
    const bool ratio = f.name == "HCF-COM";
    flagged +=
        std::string(flagged.empty() ? "" : "; ") + f.name + (f.where.empty() ? "" : " " + f.where) +
        " " + Fixed(f.figure) +
        (ratio                    ? " below "
         : f.name == "chi-square" ? " p at or above "
                                  : " above ") +
        Fixed(f.threshold) +
        (f.name == "HCF-COM" || f.name == "SPAM" ? ": +-1 embedding" : ": replaced lowest bits");
  }
  report.detected = report.suspicious = !flagged.empty();
  report.verdict = report.detected ? "Likely hidden data in the lowest bits (" + flagged + ")"
                                   : "No sign of hidden data in the lowest bits (RS " +
                                         Fixed(rs.figure) + ", SPA " + Fixed(spa.figure) +
                                         ", chi-square p " + Fixed(chi.figure) + ", HCF-COM " +
                                         Fixed(hcf.figure) + ", SPAM " + Fixed(spam.figure) + ")";
  return report;
}

// Expects one RS and one SPA entry per channel, as AnalysePicture fills them. A report for an
// invalid picture has no channels and prints zeros with its verdict.
std::string SteganalysisText(const SteganalysisReport& report) {
  std::string text = "chi-square\t" + Fixed(report.chi_square.statistic, 2) + "\tdf " +
                     std::to_string(report.chi_square.degrees_of_freedom) + "\tp " +
                     Fixed(report.chi_square.p_value, 4) + "\n";
  text += "channel\tRS\tSPA\n";
  for (size_t c = 0; c < report.channels.size(); ++c)
    text += report.channels[c] + "\t" + Fixed(report.rs[c].estimate, 4) + "\t" +
            Fixed(report.spa[c].estimate, 4) + "\n";
  text += "HCF-COM\t" + Fixed(report.hcf_com, 4) + "\tSPAM\t" + Fixed(report.spam_score, 4) + "\n";
  return text + report.verdict + "\n";
}

}  // namespace lorvessan

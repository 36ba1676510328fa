#pragma once
// Steganalysis of any picture: three classic detectors of a message in the lowest bits.
// - Chi-square attack (Westfeld and Pfitzmann, 1999): replacing lowest bits evens out the
//   counts of each value pair (2k, 2k+1); the p-value is the probability of embedding, near 1
//   for a picture full of replaced bits.
// - RS analysis (Fridrich, Goljan and Du, 2001): regular and singular groups of four samples
//   under the flipping masks M = [0 1 1 0] and -M, in the picture and with every lowest bit
//   flipped, give the message length from a quadratic.
// - Sample-pair analysis (Dumitrescu, Wu and Wang, 2003): the trace sets X, Y, Z, W of
//   horizontally adjacent sample pairs give the message length from another quadratic.
// RS and SPA estimate, per colour channel, the fraction of samples that carry a message bit.
// Two more see +-1 embedding, which those three cannot (imageops/spam.h): the calibrated
// HCF-COM and a SPAM score from a linear classifier trained on Debian covers.

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace lorvessan {

struct ChiSquareResult {
  double statistic = 0.0;
  int degrees_of_freedom = 0;  // pooled categories less one
  double p_value = 0.0;        // probability of embedding; 0 when no category is usable
};

/// Fractions of groups that are regular (R) or singular (S) under a mask and its negation.
struct RsCounts {
  double r_m = 0, s_m = 0, r_neg = 0, s_neg = 0;
};

struct RsChannel {
  uint64_t groups = 0;
  RsCounts plain;    // the picture as it is
  RsCounts flipped;  // with every lowest bit flipped
  double estimate = 0.0;
};

/// Sizes of the trace sets of the sample pairs (W is part of Y).
struct SpaCounts {
  uint64_t pairs = 0, x = 0, y = 0, z = 0, w = 0;
};

struct SpaChannel {
  SpaCounts counts;
  double estimate = 0.0;
};

/// One detector's finding, for the verdict and the JSON.
struct DetectorFinding {
  std::string name;  // "chi-square", "RS", "SPA", "HCF-COM", "SPAM"
  double figure = 0.0;
  double threshold = 0.0;
  bool detected = false;
  std::string where;  // the channel whose figure it is, or "" for the whole picture
};

struct SteganalysisReport {
  /// "red", "green", "blue" for colour pictures, "grey" for grey-scale ones.
  std::vector<std::string> channels;
  ChiSquareResult chi_square;  // over every colour sample of the picture
  std::vector<RsChannel> rs;
  std::vector<SpaChannel> spa;
  double hcf_com = 0.0;     // the smallest calibrated HCF-COM of the channels
  double spam_score = 0.0;  // the linear classifier's score of the channels' mean features
  std::vector<DetectorFinding> findings;  // chi-square, RS, SPA, HCF-COM, SPAM
  bool detected = false;
  bool suspicious = false;  // the same as detected, under the name scripts first knew
  std::string verdict;      // one line, naming each detector that saw something
};

/// Where each detector calls a picture suspicious, calibrated on 735 clean squares of Debian
/// covers and the skimage photos (bench/spam_detector.py calibrate measures it). RS and SPA
/// are biased on smooth pictures, often by 0.2, but then apart: replaced lowest bits make both
/// estimate the same share. So a channel is suspicious where both reach kSuspiciousEstimate
/// within kSuspiciousAgreement of each other, or either reaches kSuspiciousLargeEstimate.
constexpr double kSuspiciousChiSquareP = 0.99;
constexpr double kSuspiciousEstimate = 0.045;
constexpr double kSuspiciousAgreement = 0.01;
constexpr double kSuspiciousLargeEstimate = 0.6;
constexpr double kSuspiciousHcfCom = 0.70;  // below it

/// The chi-square attack on a histogram of 256 sample values. Value pairs whose expected count
/// is below 5 are pooled into one category, which counts when its own expectation reaches 5.
ChiSquareResult ChiSquareAttack(const std::vector<uint64_t>& histogram);

/// RS analysis of one channel given as rows of samples; groups are four horizontally adjacent
/// samples of a row, not overlapping. An estimate of 0 when there are no groups.
RsChannel RsAnalysis(const std::vector<std::vector<uint8_t>>& rows);

/// Sample-pair analysis of one channel given as rows; pairs are horizontally adjacent samples.
SpaChannel SamplePairAnalysis(const std::vector<std::vector<uint8_t>>& rows);

/// The smaller root, in absolute value, of a x^2 + b x + c = 0; the vertex when no root is real.
double SmallerRoot(double a, double b, double c);

/// All three detectors on a picture: per channel of a 24-bit image (palette colour images are
/// looked at through their colours), one grey channel for a grey-scale image. An empty report
/// with the verdict "No picture to analyse" for an invalid image.
SteganalysisReport AnalysePicture(const Image& image);

/// The report as lines of text: the chi-square line, one tab-separated line per channel with its
/// RS and SPA estimates, then the verdict.
std::string SteganalysisText(const SteganalysisReport& report);

}  // namespace lorvessan

#pragma once
// Detectors of +-1 embedding, which leaves the pair statistics of chi-square, RS and SPA alone:
// - SPAM (Pevny, Bas and Fridrich, 2010): the 686 second-order transition probabilities of the
//   differences of neighbouring samples (clipped to -3..3) along the eight directions, averaged
//   over the four straight and the four diagonal ones and over the channels, scored by a linear
//   classifier trained on Debian covers (bench/spam_detector.py writes its weights).
// - HCF-COM calibrated by downsampling (Ker, 2005): the centre of mass of the histogram
//   characteristic function of the adjacency histogram, divided by that of the picture halved
//   in each direction; +-1 noise lowers the first more than the second.

#include <array>
#include <cstdint>
#include <vector>

#include "image/image.h"

namespace lorvessan {

constexpr int kSpamT = 3;
constexpr size_t kSpamFeatures = 686;

/// A channel as rows of samples, top row first.
using SampleRows = std::vector<std::vector<uint8_t>>;

/// The 686 SPAM features of one channel; all zero for a channel under 3 x 3 samples.
std::array<double, kSpamFeatures> SpamFeatures(const SampleRows& rows);

/// The linear classifier's score of features averaged over the channels: above
/// kSpamThreshold the picture looks like +-1 embedding.
double SpamScore(const std::array<double, kSpamFeatures>& features);

/// The centre of mass of the HCF of the horizontal-and-vertical adjacency histogram of one
/// channel, over the frequencies 0..128 in each direction; 0 for a channel of fewer than 2 x 2.
double HcfCenterOfMass(const SampleRows& rows);

/// The channel halved in both directions, each sample the mean of a 2 x 2 square rounded down.
SampleRows HalveChannel(const SampleRows& rows);

/// HCF-COM of the channel over that of its halved copy: near 1 or above for a clean picture.
double CalibratedHcfCom(const SampleRows& rows);

extern const double kSpamWeights[kSpamFeatures];
extern const double kSpamBias;
extern const double kSpamThreshold;

}  // namespace lorvessan

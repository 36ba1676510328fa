// VelmImageRoutines::DCT on sizes large enough to be shared among threads: alone, and from
// several threads at once, where all but one transform keep to a single thread.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "matrix/velm_dct.h"
#include "watermark/bitstring.h"
#include "watermark/dct_watermark.h"

namespace lorvessan {
namespace {

// Grey levels 30..225, so a marked round trip never wraps.
std::vector<uint8_t> Grey(int32_t n, uint32_t salt) {
  std::vector<uint8_t> grey(size_t(n) * size_t(n));
  uint32_t x = salt;
  for (uint8_t& g : grey) {
    x = x * 1103515245u + 12345u;
    g = uint8_t(30 + (x >> 16) % 196);
  }
  return grey;
}

// Runs work(i) for i = 0 .. count - 1, each on its own thread, all at once.
template <class Work>
void OnThreads(size_t count, Work work) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < count; ++i) threads.emplace_back([&work, i] { work(i); });
  for (std::thread& t : threads) t.join();
}

// Whether a transform may use threads depends on what else runs at that moment; the result
// must not, or one image would read differently from one run to the next. 256 is a power of
// two, 547 a prime and 838 = 2 x 419: the planner splits each differently among threads.
TEST(VelmDctThreads, LargeTransformsGiveTheSameBitsAloneAndSideBySide) {
  for (int32_t n : {256, 547, 838}) {
    const std::vector<uint8_t> grey = Grey(n, uint32_t(n));
    const CMatrix input = BuildDctBlock(grey.data(), uint32_t(n), n);
    CMatrix alone(input), back;
    VelmImageRoutines dct;
    ASSERT_EQ(dct.DCT(&alone, nullptr, 1), 0);
    ASSERT_EQ(dct.DCT(&alone, &back, -1), 0);
    double worst = 0;
    for (size_t i = 0; i < grey.size(); ++i)
      worst = std::max(worst, std::fabs(back.Elements()[i] - input.Elements()[i]));
    EXPECT_LT(worst, 1e-9) << "N = " << n;

    // CMatrix copies share their block without locking, so each thread gets its own matrix.
    std::vector<CMatrix> side_by_side;
    for (int k = 0; k < 4; ++k) side_by_side.push_back(BuildDctBlock(grey.data(), uint32_t(n), n));
    OnThreads(side_by_side.size(),
              [&](size_t k) { VelmImageRoutines().DCT(&side_by_side[k], nullptr, 1); });
    for (const CMatrix& m : side_by_side) {
      size_t differing = 0;
      for (size_t i = 0; i < grey.size(); ++i) differing += m.Elements()[i] != alone.Elements()[i];
      EXPECT_EQ(differing, 0u) << "N = " << n;
    }
  }
}

TEST(VelmDctThreads, OneThreadAndEveryCoreGiveTheSameBits) {
  for (int32_t n : {256, 547, 838}) {
    const std::vector<uint8_t> grey = Grey(n, uint32_t(n) + 1);
    const CMatrix input = BuildDctBlock(grey.data(), uint32_t(n), n);
    for (int direction : {1, -1}) {
      CMatrix one(input), all(input);
      VelmImageRoutines single, every;
      single.SetMaxThreads(1);
      every.SetMaxThreads(std::thread::hardware_concurrency());
      ASSERT_EQ(single.DCT(&one, nullptr, direction), 0);
      ASSERT_EQ(every.DCT(&all, nullptr, direction), 0);
      size_t differing = 0;
      for (size_t i = 0; i < grey.size(); ++i) differing += one.Elements()[i] != all.Elements()[i];
      EXPECT_EQ(differing, 0u) << "N = " << n << ", direction " << direction;
    }
  }
}

TEST(VelmDctThreads, TextMarkAt512ReadsBackAloneAndSideBySide) {
  const int32_t n = 512;
  const std::vector<uint8_t> original = Grey(n, 9);
  std::vector<uint8_t> marked = original;
  const std::string message = "Lorvessan reads the same on any thread";
  const std::vector<uint8_t> bits = PayloadToBits({message.begin(), message.end()});
  VelmImageRoutines dct;
  CMatrix block = BuildDctBlock(marked.data(), uint32_t(n), n);
  dct.DCT(&block, nullptr, 1);
  ASSERT_EQ(EmbedDctBits(block, bits, 100), bits.size());
  dct.DCT(&block, nullptr, -1);
  WriteDctBlock(block, marked.data(), uint32_t(n));

  auto read = [&] {
    CMatrix m1 = BuildDctBlock(marked.data(), uint32_t(n), n);
    CMatrix m2 = BuildDctBlock(original.data(), uint32_t(n), n);
    VelmImageRoutines().DCT(&m1, nullptr, 1);
    VelmImageRoutines().DCT(&m2, nullptr, 1);
    return DctSlotsToText(ReadDctSlots(m1, m2, 100, DctSlotCount(uint32_t(n), uint32_t(n))));
  };
  const std::string text = read();
  EXPECT_EQ(text.substr(0, message.size()), message);
  std::vector<std::string> texts(3);
  OnThreads(texts.size(), [&](size_t k) { texts[k] = read(); });
  for (const std::string& t : texts) EXPECT_EQ(t, text);
}

}  // namespace
}  // namespace lorvessan

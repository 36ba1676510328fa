// The steganalysis table of sealed files: twelve photos of the python3-skimage data at 512 x 512
// and 1024 x 1024, each analysed clean, with a sealed file of 10 % of its capacity, with key 1 at
// full capacity, and with plain lowest-bit replacement of as many samples as the sealed file
// carries bits. RS and SPA columns are the largest estimate over the three channels; FLAG means
// the analysis' verdict calls the picture suspicious. Then 10,000 wrong keys against one sealed
// picture, and the peak memory of an embed and a read. Prints a table; exits 1 when a target is
// missed.
//
// The targets: sealed RS and SPA under 0.02 and chi-square p under 0.5 on every picture whose
// clean figures are under them too; key 1 and replacement flagged on every picture; no wrong key
// opens anything; embed + read peak within key derivation memory + one picture.
//
//   sealed_steganalysis [DATA_DIR]   (default /usr/lib/python3/dist-packages/skimage/data)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/ops.h"
#include "imageops/steganalysis.h"
#include "watermark/bitstring.h"
#include "watermark/lsb.h"
#include "watermark/sealed.h"

namespace {

using namespace lorvessan;

const char* const kPhotos[] = {"astronaut.png", "chelsea.png",         "coffee.png",
                               "rocket.jpg",    "motorcycle_left.png", "hubble_deep_field.jpg",
                               "ihc.png",       "camera.png",          "moon.png",
                               "grass.png",     "gravel.png",          "brick.png"};

// The centre square of the photo, scaled to side x side, as a 24-bit picture.
bool SquarePhoto(const std::string& path, uint32_t side, Image& out) {
  Image photo;
  if (!photo.Load(path)) return false;
  if (photo.IsIndexed() && !photo.IncreaseBpp(24)) return false;
  const uint32_t edge = std::min(photo.GetWidth(), photo.GetHeight());
  const uint32_t x0 = (photo.GetWidth() - edge) / 2, y0 = (photo.GetHeight() - edge) / 2;
  Image square;
  square.Create(edge, edge, 24);
  for (uint32_t y = 0; y < edge; ++y)
    std::copy_n(photo.GetBits(y0 + y) + 3 * x0, 3 * edge, square.GetBits(y));
  if (!Resample2(square, side, side)) return false;
  out = std::move(square);
  return true;
}

struct Figures {
  double chi_p, rs, spa;
  bool flagged;
};

Figures Analyse(const Image& image) {
  const SteganalysisReport r = AnalysePicture(image);
  Figures f{r.chi_square.p_value, -1e9, -1e9, r.suspicious};
  for (const auto& c : r.rs) f.rs = std::max(f.rs, c.estimate);
  for (const auto& c : r.spa) f.spa = std::max(f.spa, c.estimate);
  return f;
}

std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& random) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

void Key1Full(Image& image, std::mt19937& random) {
  std::span<uint8_t> buffer(image.GetBits(), image.GetBufferSize());
  const std::vector<uint8_t> payload =
      RandomBytes(LsbCapacity(buffer.size(), kLsbKey1Offset), random);
  EmbedLsbBits(buffer, PayloadToBits(payload), payload.size() * 8, kLsbKey1Offset);
}

// Lowest-bit replacement of `count` colour samples chosen at random over the whole picture.
void ReplaceLowestBits(Image& image, uint64_t count, std::mt19937& random) {
  const uint64_t row_samples = uint64_t(image.GetWidth()) * 3;
  std::vector<uint64_t> samples(row_samples * image.GetHeight());
  for (uint64_t i = 0; i < samples.size(); ++i) samples[i] = i;
  std::shuffle(samples.begin(), samples.end(), random);
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t& s = image.GetBits(uint32_t(samples[i] / row_samples))[samples[i] % row_samples];
    s = uint8_t((s & 0xFE) | (random() & 1));
  }
}

void PrintFigures(const Figures& f) {
  std::printf(" | %6.3f %7.4f %7.4f %s", f.chi_p, f.rs, f.spa, f.flagged ? "FLAG" : " ok ");
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/usr/lib/python3/dist-packages/skimage/data";
  const SealLimits limits = SealLimits::Interactive();
  std::mt19937 random(2024);
  bool all_met = true;

  // Peak memory first, before the table's own pictures raise the high-water mark.
  {
    Image picture;
    if (!SquarePhoto(dir + "/astronaut.png", 1024, picture)) {
      std::fprintf(stderr, "cannot read the photos in %s (install python3-skimage)\n", dir.c_str());
      return 2;
    }
    const long before = PeakKilobytes();
    std::string error;
    const std::vector<uint8_t> file = RandomBytes(1024, random);
    EmbedSealedFile(picture, "memory key", file, "one.kb", limits, error);
    const bool found =
        ReadSealedFile(picture, "memory key", limits).status == SealedReadStatus::kFound;
    const long peak = PeakKilobytes();
    const long budget = long(limits.memlimit / 1024 + picture.GetBufferSize() / 1024);
    std::printf(
        "Peak memory of embed + read of 1 KB in 1024x1024: %ld KiB above the %ld KiB before "
        "(key derivation %zu KiB + picture %zu KiB = %ld KiB)%s\n\n",
        peak - before, before, limits.memlimit / 1024, picture.GetBufferSize() / 1024, budget,
        found ? "" : "  READ FAILED");
    all_met &= found && peak <= before + budget;
  }

  std::printf("%-22s %5s | %-28s | %-28s | %-28s | %-28s\n", "photo", "side", "clean: chi-p RS SPA",
              "sealed 10%: chi-p RS SPA", "key 1 full: chi-p RS SPA", "replacement: chi-p RS SPA");
  int covers = 0, sealed_passed = 0, clean_passed = 0;
  double largest_rise = -1.0;
  for (uint32_t side : {512u, 1024u}) {
    for (const char* name : kPhotos) {
      Image clean;
      if (!SquarePhoto(dir + "/" + name, side, clean)) {
        std::printf("%-22s %5u   cannot read\n", name, side);
        all_met = false;
        continue;
      }
      const uint64_t payload = SealedCapacity(clean) / 10;
      const uint64_t carried_bits = (payload + kSealedOverheadBytes + 4) * 8;
      Image sealed = clean, key1 = clean, replaced = clean;
      std::string error;
      // The cheapest cost here: the layout is the same at any cost, and 24 pictures add up.
      if (!EmbedSealedFile(sealed, "table key", RandomBytes(payload - 4, random), "file",
                           SealLimits::Cheapest(), error)) {
        std::printf("%-22s %5u   embed failed: %s\n", name, side, error.c_str());
        all_met = false;
        continue;
      }
      Key1Full(key1, random);
      ReplaceLowestBits(replaced, carried_bits, random);
      const Figures fc = Analyse(clean), fs = Analyse(sealed), fk = Analyse(key1),
                    fr = Analyse(replaced);
      std::printf("%-22s %5u", name, side);
      PrintFigures(fc);
      PrintFigures(fs);
      PrintFigures(fk);
      PrintFigures(fr);
      const bool sealed_under = fs.rs < 0.02 && fs.spa < 0.02 && fs.chi_p < 0.5;
      const bool cover_under = fc.rs < 0.02 && fc.spa < 0.02 && fc.chi_p < 0.5;
      const bool others_flagged = fk.flagged && fr.flagged;
      largest_rise = std::max({largest_rise, fs.rs - fc.rs, fs.spa - fc.spa});
      ++covers;
      sealed_passed += sealed_under;
      clean_passed += cover_under;
      std::printf("%s\n", sealed_under  ? ""
                          : cover_under ? "  <- sealed over 0.02"
                                        : "  <- over 0.02 already clean");
      // A cover whose own figures are over the line cannot come under it by any embedding.
      all_met &= others_flagged && (sealed_under || !cover_under);
    }
  }

  std::printf(
      "\nSealed under the lines on %d of %d pictures; %d of them are under clean. "
      "Largest rise of an RS or SPA estimate over the clean picture: %.4f\n",
      sealed_passed, covers, clean_passed, largest_rise);

  // Wrong keys: every try derives a key (cheapest cost, so that 10,000 fit in seconds) and
  // must fail to open the header.
  {
    Image picture;
    SquarePhoto(dir + "/astronaut.png", 512, picture);
    std::string error;
    EmbedSealedFile(picture, "the right key", RandomBytes(1024, random), "f",
                    SealLimits::Cheapest(), error);
    int opened = 0;
    for (int i = 0; i < 10000; ++i) {
      const std::string key = "wrong key " + std::to_string(i);
      opened += ReadSealedFile(picture, key, SealLimits::Cheapest()).status !=
                SealedReadStatus::kNotFound;
    }
    std::printf("\nWrong keys: %d of 10000 opened anything\n", opened);
    all_met &= opened == 0;
  }
  std::printf("%s\n", all_met ? "All targets met" : "TARGETS MISSED");
  return all_met ? 0 : 1;
}

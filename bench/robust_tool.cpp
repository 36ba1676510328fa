// Embeds or reads the robust mark on files, for the survival and false-find scripts:
//   robust_tool embed KEY_FILE ID_HEX PSNR IN OUT [X,Y] prints the PSNR reached
//   robust_tool read KEY_FILE FILE...                one tab-separated line per file:
//                                                 file, found, id, score, angle, scale, mirrored,
//                                                 negative, unreadable
//   robust_tool scan KEYS_FILE FILE...               every file with every key (one a line),
//                                                 with no score bar, so that every candidate
//                                                 is decoded: file, key number, CRC passed,
//                                                 id, score
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "watermark/robust_mark.h"

using namespace lorvessan;

// The key is the first line of a file, as for the product's own commands.
static std::string KeyOf(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int main(int argc, char** argv) {
  if (argc >= 7 && std::strcmp(argv[1], "embed") == 0) {
    Image image;
    if (!image.Load(argv[5])) {
      std::fprintf(stderr, "%s: %s\n", argv[5], image.GetLastError().c_str());
      return 1;
    }
    const auto id = ParseRobustId(argv[3]);
    if (!id) return 2;
    // A seventh argument X,Y gives the tile's origin (0,0 is the layout of the first marks).
    std::optional<RobustOrigin> origin;
    if (argc >= 8) {
      int x = 0, y = 0;
      if (std::sscanf(argv[7], "%d,%d", &x, &y) != 2) return 2;
      origin = RobustOrigin{x, y};
    }
    const RobustEmbedResult r =
        EmbedRobustMark(image, KeyOf(argv[2]), *id, std::atof(argv[4]), origin);
    if (!r.ok) {
      std::fprintf(stderr, "%s\n", r.message.c_str());
      return 1;
    }
    if (!image.Save(argv[6], kFormatPng)) {
      std::fprintf(stderr, "%s\n", image.GetLastError().c_str());
      return 1;
    }
    std::printf("%.3f\n", r.psnr);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "read") == 0) {
    const std::string key = KeyOf(argv[2]);
    for (int i = 3; i < argc; ++i) {
      Image image;
      if (!image.Load(argv[i])) {
        std::printf("%s\terror\t%s\n", argv[i], image.GetLastError().c_str());
        continue;
      }
      const RobustReadResult r = ReadRobustMark(image, key);
      if (!r.ok) {
        std::printf("%s\terror\t%s\n", argv[i], r.message.c_str());
        continue;
      }
      std::printf("%s\t%d\t%s\t%.3f\t%.2f\t%.4f\t%d\t%d\t%d\n", argv[i], int(r.found),
                  r.found ? FormatRobustId(r.id).c_str() : "-", r.score, r.angle, r.scale,
                  int(r.mirrored), int(r.negative), int(r.unreadable));
      std::fflush(stdout);
    }
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "scan") == 0) {
    std::ifstream in(argv[2]);
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) keys.push_back(line);
    for (int i = 3; i < argc; ++i) {
      Image image;
      if (!image.Load(argv[i])) return 1;
      for (size_t k = 0; k < keys.size(); ++k) {
        const RobustReadResult r = ReadRobustMark(image, keys[k], 0.0);
        std::printf("%s\t%zu\t%d\t%s\t%.3f\n", argv[i], k, int(r.found),
                    r.found ? FormatRobustId(r.id).c_str() : "-", r.score);
      }
      std::fflush(stdout);
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: robust_tool embed KEY_FILE ID_HEX PSNR IN OUT | read KEY_FILE FILE...\n");
  return 2;
}

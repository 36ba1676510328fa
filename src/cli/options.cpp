#include "cli/options.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <vector>

#include "image/file_io.h"
#include "watermark/mixer.h"
#include "watermark/text.h"

namespace lorvessan::cli {

namespace {

constexpr uint64_t kMaxKeyFileBytes = 1 << 20;

std::string FirstLine(std::string text) {
  size_t end = text.find('\n');
  if (end != std::string::npos) {
    text.erase(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

// One line typed at the terminal with echo off; the prompt goes to stderr.
bool PromptHidden(const char* prompt, std::string& line, Context& ctx) {
  ctx.err << prompt << std::flush;
  termios saved {};
  bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  ctx.err << "\n";
  return ok;
}

}  // namespace

std::string Utf8ToWindows1252(const std::string& in) {
  static const std::map<char32_t, unsigned char> kHigh = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
      {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
      {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
      {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
      {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
      {0x017E, 0x9E}, {0x0178, 0x9F}};
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= in.size();
    char32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      valid = (next >> 6) == 2;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += char(c);
      ++i;
      continue;
    }
    i += length;
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      out += char(code);
    } else if (auto it = kHigh.find(code); it != kHigh.end()) {
      out += char(it->second);
    } else {
      out += '?';
    }
  }
  return out;
}

const std::map<std::string, int> kTextPositions = {
    {"center", kPositionCenter},     {"upleft", kPositionUpLeft},
    {"upright", kPositionUpRight},   {"downleft", kPositionDownLeft},
    {"downright", kPositionDownRight}, {"corner", kPositionCorner}};
const std::map<std::string, int> kBlendPositions = {
    {"center", kPositionCenter},   {"upleft", kPositionUpLeft},     {"upright", kPositionUpRight},
    {"downleft", kPositionDownLeft}, {"downright", kPositionDownRight}};
const std::map<std::string, int> kBlendOps = {{"add", kMixerAdd}, {"and", kMixerAnd},
                                              {"or", kMixerOr},   {"xor", kMixerXor},
                                              {"sub", kMixerSub}, {"screen", kMixerScreen}};

CLI::Validator ChoiceOf(const std::map<std::string, int>& choices) {
  std::vector<std::string> names;
  for (const auto& [name, value] : choices) names.push_back(name);
  return CLI::IsMember(names);
}

bool ReadKey(const std::string& source, bool twice, std::string& key, std::string& again,
             Context& ctx) {
  if (source == "-") {
    if (::isatty(STDIN_FILENO)) {
      if (!PromptHidden("Key: ", key, ctx)) return false;
      if (twice && !PromptHidden("Re-enter key: ", again, ctx)) return false;
      if (!twice) again = key;
      return true;
    }
    if (!std::getline(std::cin, key) && key.empty()) {
      ctx.err << "No key on standard input\n";
      return false;
    }
    key = FirstLine(key);
    again = key;
    return true;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(source, bytes, error, kMaxKeyFileBytes)) {
    ctx.err << error << "\n";
    return false;
  }
  key = FirstLine(std::string(bytes.begin(), bytes.end()));
  again = key;
  std::fill(bytes.begin(), bytes.end(), 0);
  return true;
}

}  // namespace lorvessan::cli

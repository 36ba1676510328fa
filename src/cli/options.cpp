/*
 * Turns what the user typed into what the marks use: text bytes, table values, ciphers and keys.
 * The name tables feed both the validators and the later lookups. RefuseEmptyNumbers has to run
 * once the options exist but before parsing, while StandardInputClash reads parsed results and
 * belongs after it. ReadKey takes a key from a file, a pipe or a terminal prompt, and consumes
 * standard input when the source is "-".
 */
#include "cli/options.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "base/file_io.h"
#include "base/windows1252.h"
#include "watermark/mixer.h"
#include "watermark/text.h"

namespace lorvessan::cli {

namespace {

// A '\r' is dropped only directly before the '\n' that was found: "abc\r\nx" gives "abc", while
// text without '\n' comes back unchanged.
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
  termios saved{};
  // If the terminal settings cannot be read, nothing is changed and nothing is restored later.
  bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    // Only ECHO is cleared, so line editing still works; TCSAFLUSH also discards input typed
    // before the prompt.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The user's Enter was not echoed, so the line break has to be printed here.
  ctx.err << "\n";
  return ok;
}

}  // namespace

// Decodes one UTF-8 sequence per pass and maps it to one byte. E2 82 AC has length 3 and starts
// with code 2; the next bytes make it 130, then 8364 (U+20AC), the euro sign. The replaced count
// covers only characters turned into '?', not raw bytes passed through.
std::string Utf8ToWindows1252(const std::string& in, size_t* replaced) {
  std::string out;
  if (replaced) *replaced = 0;
  for (size_t i = 0; i < in.size();) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    // Length 0 marks a byte that cannot start a sequence: a stray continuation byte (0x80 to 0xBF)
    // or 0xF8 and above.
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The bounds test must come before the loop below, which would otherwise read past the end on
    // a sequence cut short.
    bool valid = length > 0 && i + length <= in.size();
    char32_t code = length == 1   ? c
                    : length == 2 ? (c & 0x1F)
                    : length == 3 ? (c & 0x0F)
                                  : (c & 0x07);
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      valid = (next >> 6) == 2;
      code = (code << 6) | (next & 0x3F);
    }
    // Only one byte is consumed, so the bytes after a bad lead are examined afresh: C3 followed by
    // 'A' yields both unchanged.
    if (!valid) {
      out += char(c);
      ++i;
      continue;
    }
    i += length;
    int byte = UnicodeToWindows1252(code);
    out += byte < 0 ? '?' : char(byte);
    if (byte < 0 && replaced) ++*replaced;
  }
  return out;
}

// Converts the text just for the count and discards the result.
void WarnUnmappedCharacters(const std::string& utf8, Context& ctx) {
  size_t replaced = 0;
  Utf8ToWindows1252(utf8, &replaced);
  if (replaced == 0 || ctx.quiet) return;
  ctx.err << "warning: " << replaced << (replaced == 1 ? " character" : " characters")
          << " drawn as '?'\n";
}

// Validators and parameter lookups share these maps, so a new entry is accepted and resolved
// without further changes.
const std::map<std::string, int> kTextPositions = {
    {"center", kPositionCenter},       {"upleft", kPositionUpLeft},
    {"upright", kPositionUpRight},     {"downleft", kPositionDownLeft},
    {"downright", kPositionDownRight}, {"corner", kPositionCorner}};
const std::map<std::string, int> kBlendPositions = {{"center", kPositionCenter},
                                                    {"upleft", kPositionUpLeft},
                                                    {"upright", kPositionUpRight},
                                                    {"downleft", kPositionDownLeft},
                                                    {"downright", kPositionDownRight}};
const std::map<std::string, int> kBlendOps = {{"add", kMixerAdd}, {"and", kMixerAnd},
                                              {"or", kMixerOr},   {"xor", kMixerXor},
                                              {"sub", kMixerSub}, {"screen", kMixerScreen}};

// The names are copied into the validator, in the map's alphabetical order.
CLI::Validator ChoiceOf(const std::map<std::string, int>& choices) {
  std::vector<std::string> names;
  for (const auto& [name, value] : choices) names.push_back(name);
  return CLI::IsMember(names);
}

void RefuseEmptyNumbers(CLI::App& app) {
  const CLI::Validator not_empty(
      [](std::string& value) {
        // A CLI11 validator reports failure by returning a message; an empty string means the
        // value is accepted.
        return value.empty() ? std::string("an empty value is no number") : "";
      },
      "");
  for (CLI::Option* option : app.get_options()) {
    // The type name may carry validator text after the type, such as a range, hence the prefix
    // comparison.
    const std::string type = option->get_type_name();
    if (type.rfind("INT", 0) == 0 || type.rfind("UINT", 0) == 0 || type.rfind("FLOAT", 0) == 0 ||
        type.rfind("NUMBER", 0) == 0)
      option->check(not_empty);
  }
  // An empty filter returns all nested subcommands; the call without an argument would return only
  // those already parsed.
  for (CLI::App* nested : app.get_subcommands({})) RefuseEmptyNumbers(*nested);
}

std::string StandardInputClash(const CLI::App& app) {
  // Matching is by declared name, so a new option that can read standard input must be listed here
  // for its clash to be noticed.
  static const char* const kReaders[] = {"IN",
                                         "FILE",
                                         "ORIGINAL",
                                         "PAYLOAD",
                                         "INSERT",
                                         "--insert",
                                         "--payload",
                                         "--key-file",
                                         "--password-file",
                                         "--scramble-key-file",
                                         "--message-file",
                                         "--files-from"};
  std::vector<std::string> readers;
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    if (std::find(std::begin(kReaders), std::end(kReaders), name) == std::end(kReaders)) continue;
    // Each "-" counts, so one option given it twice is a clash with itself.
    for (const std::string& value : option->results())
      if (value == "-") readers.push_back(name);
  }
  if (readers.size() < 2) return "";
  return readers[0] + " - and " + readers[1] + " - cannot both read standard input";
}

bool ReadKey(const std::string& source, bool twice, std::string& key, std::string& again,
             Context& ctx) {
  // Has to come before the first key byte reaches memory.
  KeepKeysOutOfDumps();
  if (source == "-") {
    if (::isatty(STDIN_FILENO)) {
      if (!PromptHidden("Key: ", key, ctx)) return false;
      // The two entries are not compared here; that is left to the caller. Other sources set again
      // to key, so the comparison then succeeds.
      if (twice && !PromptHidden("Re-enter key: ", again, ctx)) return false;
      if (!twice) again = key;
      return true;
    }
    // Only input that ends before any character is an error; an empty first line gives an empty
    // key and returns true.
    if (!std::getline(std::cin, key) && key.empty()) {
      ctx.err << "No key on standard input\n";
      return false;
    }
    key = FirstLine(key);
    again = key;
    return true;
  }
  std::string error;
  if (!ReadFirstLine(source, key, error, kMaxKeyLineBytes)) {
    ctx.err << error << "\n";
    return false;
  }
  again = key;
  return true;
}

// KeyOptions leaves the name empty when --cipher is not given, which ends up as kNone.
CipherMethod CipherOfName(const std::string& cipher) {
  if (cipher == "xor") return CipherMethod::kXor;
  if (cipher == "blowfish") return CipherMethod::kBlowfish;
  return CipherMethod::kNone;
}

}  // namespace lorvessan::cli

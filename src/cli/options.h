#pragma once
// Options several subcommands share: placement and operation names, text arguments, keys.

#include <CLI/CLI.hpp>
#include <map>
#include <string>

#include "cli/cli.h"
#include "crypto/password.h"
#include "crypto/secret.h"

namespace lorvessan::cli {

/// Arguments arrive as UTF-8; the marks work in Windows-1252 bytes. Characters that code page
/// cannot hold become '?'; bytes that are not UTF-8 pass through unchanged.
std::string Utf8ToWindows1252(const std::string& in, size_t* replaced = nullptr);
/// Warns on stderr ("3 characters drawn as '?'") when the text has characters Windows-1252
/// cannot hold; silent under -q.
void WarnUnmappedCharacters(const std::string& utf8, Context& ctx);

/// --position names of the text mark (with corner) and of blending, --op names of blending.
extern const std::map<std::string, int> kTextPositions;
extern const std::map<std::string, int> kBlendPositions;
extern const std::map<std::string, int> kBlendOps;
/// A validator accepting exactly the names of a table above.
CLI::Validator ChoiceOf(const std::map<std::string, int>& choices);

/// Gives every option of app and of its nested subcommands that takes a number a check that
/// refuses an empty value, which CLI11 would otherwise read as 0.
void RefuseEmptyNumbers(CLI::App& app);

/// "--key-file - and IN - cannot both read standard input" when two of app's inputs (files,
/// payloads, keys, passwords, lists) are given as "-"; "" otherwise. Outputs named "-" are
/// standard output and do not count.
std::string StandardInputClash(const CLI::App& app);

/// The longest first line a key file may have: far above any key the ciphers use (Blowfish takes
/// 56 bytes), and a bound on what is read of the file.
constexpr size_t kMaxKeyLineBytes = 4096;

/// The key (and for embedding its second entry) from --key-file: the first line of the file
/// without its line end, bytes as they are. "-" reads stdin, prompting when it is a terminal.
bool ReadKey(const std::string& source, bool twice, std::string& key, std::string& again,
             Context& ctx);

// Wipes both key copies whatever way the run ends.
struct KeyPair {
  std::string key, again;
  ~KeyPair() {
    WipeSecret(key);
    WipeSecret(again);
  }
};

/// The cipher --cipher names ("xor" or "blowfish"; anything else chooses none).
CipherMethod CipherOfName(const std::string& cipher);

}  // namespace lorvessan::cli

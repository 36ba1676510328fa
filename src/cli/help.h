#pragma once
// What --help shows beyond CLI11's own: option values in plain words, examples under every
// subcommand, and --help-all reaching the nested subcommands.

#include <CLI/CLI.hpp>
#include <memory>
#include <span>
#include <string>

namespace lorvessan::cli {

/// The formatter of the program's help; give it to the top application before its subcommands
/// are added, so that they inherit it.
std::shared_ptr<CLI::Formatter> MakeHelpFormatter();

/// "N (1 to 256)" for CLI11's "INT:INT in [1 - 256]", "xor|blowfish" for "TEXT:{xor,blowfish}".
std::string PlainValue(const CLI::Option& option);

struct Example {
  const char* command;  // without the program's name: "lsb embed --slot 1 ..."
  const char* what;
};

/// The examples of a subcommand by its path ("lsb embed"); empty for an unknown one.
std::span<const Example> ExamplesOf(const std::string& path);

/// Gives app's nested subcommands (not its option groups), app itself first, a footer with their
/// examples; path is app's own ("" for the program).
void AddExampleFooters(CLI::App& app, const std::string& path);

}  // namespace lorvessan::cli

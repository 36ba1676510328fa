#pragma once
// The command-line front end: one table of subcommands, each registering its options on a
// CLI11 sub-application and returning the function that runs it.

#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace lorvessan::cli {

/// Exit statuses scripts rely on.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the operation was refused or failed
constexpr int kExitUsage = 2;

struct Context {
  std::ostream& out;  // the report; nothing under -q
  std::ostream& err;  // messages, each line starting with "lorvessan-cli: "
  /// Standard output itself, for data written to "-" (even under -q); null: out.
  std::ostream* data = nullptr;
  /// The error stream without the prefix, for a progress line; null when no progress is shown
  /// (-q, or standard error is not a terminal).
  std::ostream* progress = nullptr;
  bool quiet = false;
  /// What has been written to err so far, without the prefixes; null: not kept.
  const std::string* messages = nullptr;

  std::ostream& Data() { return data ? *data : out; }
};

using Runner = std::function<int()>;

struct SubcommandDef {
  const char* name;
  const char* summary;
  /// Adds the subcommand's options to sub and returns what runs it once parsed.
  Runner (*add)(CLI::App& sub, Context& ctx);
};

std::span<const SubcommandDef> Subcommands();

/// The program's name as messages and --version give it, and its version.
constexpr const char* kProgramName = "lorvessan-cli";
const char* Version();

/// Writes text and a line end to err: every line of a text of several lines (a message box's)
/// starts with the program's name, so that a script filtering on it keeps the whole message.
void WriteMessage(std::ostream& err, const std::string& text);

/// Adds every subcommand with all its options to app (the manual and the completions are made
/// from it); ctx must outlive app.
void AddEverySubcommand(CLI::App& app, Context& ctx);

/// Parses and runs one command line; returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lorvessan::cli

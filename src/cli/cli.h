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
  std::ostream& out;
  std::ostream& err;
};

using Runner = std::function<int()>;

struct SubcommandDef {
  const char* name;
  const char* summary;
  /// Adds the subcommand's options to sub and returns what runs it once parsed.
  Runner (*add)(CLI::App& sub, Context& ctx);
};

std::span<const SubcommandDef> Subcommands();

/// Parses and runs one command line; returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lorvessan::cli

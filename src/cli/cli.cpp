#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>

#include "ui/settings.h"

namespace lorvessan::cli {

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (std::string refused = ApplyCoreSettings(); !refused.empty()) err << refused << "\n";
  CLI::App app{"Lorvessan: digital image watermarking from the shell", "lorvessan-cli"};
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  Context ctx{out, err};
  std::map<CLI::App*, Runner> runners;
  // Only the subcommand being run gets its options (all of them for --help-all): building every
  // subcommand's options and checks took a good part of a small command's start.
  const std::string chosen = args.empty() ? std::string() : args.front();
  const bool all = std::find(args.begin(), args.end(), "--help-all") != args.end();
  for (const SubcommandDef& def : Subcommands()) {
    CLI::App* sub = app.add_subcommand(def.name, def.summary);
    if (all || chosen == def.name) runners[sub] = def.add(*sub, ctx);
  }
  // CLI11 wants the arguments in reverse order when given as a vector.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // help() delegates to the subcommand that was given, so "info --help" shows info's options.
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << e.what() << "\n";
    err << "Run 'lorvessan-cli --help' for usage.\n";
    return kExitUsage;
  }
  for (auto& [sub, runner] : runners) {
    if (!sub->parsed()) continue;
    if (!runner) return kExitUsage;
    // A picture too large for the memory left, or any other escape, ends this command with a
    // message; an abort would leave a script with nothing but a signal.
    try {
      return runner();
    } catch (const std::bad_alloc&) {
      err << "Out of memory\n";
    } catch (const std::exception& e) {
      err << e.what() << "\n";
    }
    return kExitFailed;
  }
  return kExitUsage;
}

}  // namespace lorvessan::cli

#include "cli/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>

#include "cli/help.h"
#include "cli/options.h"
#include "ui/settings.h"

namespace lorvessan::cli {

namespace {

// Starts every line written through it with the program's name, so each message a subcommand
// prints (and each one the core hands up) says where it came from, as Unix tools do.
class LinePrefixBuf : public std::streambuf {
 public:
  LinePrefixBuf(std::streambuf* target, std::string prefix)
      : target_(target), prefix_(std::move(prefix)) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (line_start_ && target_->sputn(prefix_.data(), std::streamsize(prefix_.size())) !=
                           std::streamsize(prefix_.size()))
      return traits_type::eof();
    const char ch = traits_type::to_char_type(c);
    Keep(&ch, 1);
    line_start_ = ch == '\n';
    return target_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      if (line_start_ && target_->sputn(prefix_.data(), std::streamsize(prefix_.size())) !=
                             std::streamsize(prefix_.size()))
        return done;
      const char* end = static_cast<const char*>(std::memchr(s + done, '\n', size_t(n - done)));
      const std::streamsize len = end ? std::streamsize(end - (s + done)) + 1 : n - done;
      if (target_->sputn(s + done, len) != len) return done;
      Keep(s + done, size_t(len));
      done += len;
      line_start_ = end != nullptr;
    }
    return done;
  }
  int sync() override { return target_->pubsync(); }

 public:
  /// The messages written so far, without the prefixes (the first 64 KiB), for a JSON report.
  const std::string& Written() const { return written_; }

 private:
  void Keep(const char* s, size_t n) {
    constexpr size_t kMostKept = 64 * 1024;
    if (written_.size() < kMostKept) written_.append(s, std::min(n, kMostKept - written_.size()));
  }

  std::string written_;
  std::streambuf* target_;
  std::string prefix_;
  bool line_start_ = true;
};

class NullBuf : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool IsQuietFlag(const std::string& arg) { return arg == "-q" || arg == "--quiet"; }

const SubcommandDef* FindSubcommand(const std::string& name) {
  for (const SubcommandDef& def : Subcommands())
    if (name == def.name) return &def;
  return nullptr;
}

void AddQuietFlag(CLI::App& app, bool& quiet) {
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors");
  // Option groups share their subcommand's flag; one of their own would list it once a group.
  for (CLI::App* nested : app.get_subcommands({}))
    if (!nested->get_name().empty()) AddQuietFlag(*nested, quiet);
}

// "lorvessan-cli lsb embed": the deepest subcommand the arguments reached.
std::string ParsedCommandLine(CLI::App& app) {
  std::string line = kProgramName;
  CLI::App* at = &app;
  for (;;) {
    std::vector<CLI::App*> parsed = at->get_subcommands();
    if (parsed.empty()) break;
    at = parsed.front();
    line += " " + at->get_name();
  }
  return line;
}

}  // namespace

const char* Version() { return LORVESSAN_VERSION; }

void WriteMessage(std::ostream& err, const std::string& text) { err << text << "\n"; }

void AddEverySubcommand(CLI::App& app, Context& ctx) {
  for (const SubcommandDef& def : Subcommands())
    def.add(*app.add_subcommand(def.name, def.summary), ctx);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& raw_err) {
  LinePrefixBuf prefixed(raw_err.rdbuf(), std::string(kProgramName) + ": ");
  std::ostream err(&prefixed);
  NullBuf nothing;
  std::ostream report(out.rdbuf());
  Context ctx{report, err, &out};
  ctx.messages = &prefixed.Written();
  bool quiet = false;

  if (std::string refused = ApplyCoreSettings(); !refused.empty()) err << refused << "\n";
  CLI::App app{"Lorvessan: digital image watermarking from the shell", kProgramName};
  app.formatter(MakeHelpFormatter());
  app.require_subcommand(1, 1);
  app.fallthrough(false);
  app.set_version_flag("--version", std::string(kProgramName) + " " + Version(),
                       "Print the version and exit");
  app.set_help_all_flag("--help-all", "Print the help of every subcommand and exit");
  std::map<CLI::App*, Runner> runners;
  // Only the subcommand being run gets its options (all of them for --help-all): building every
  // subcommand's options and checks took a good part of a small command's start.
  auto first =
      std::find_if(args.begin(), args.end(), [](const std::string& a) { return !IsQuietFlag(a); });
  const std::string chosen = first == args.end() ? std::string() : *first;
  if (!chosen.empty() && chosen[0] != '-' && !FindSubcommand(chosen)) {
    err << "unknown subcommand '" << chosen << "'\n";
    err << "Run '" << kProgramName << " --help' for the list of subcommands.\n";
    return kExitUsage;
  }
  const bool all = std::find(args.begin(), args.end(), "--help-all") != args.end();
  for (const SubcommandDef& def : Subcommands()) {
    CLI::App* sub = app.add_subcommand(def.name, def.summary);
    if (all || chosen == def.name) {
      runners[sub] = def.add(*sub, ctx);
      RefuseEmptyNumbers(*sub);
    }
    AddQuietFlag(*sub, quiet);
  }
  app.add_flag("-q,--quiet", quiet, "Print nothing but errors");
  AddExampleFooters(app, "");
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
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    err << e.what() << "\n";
    err << "Run '" << ParsedCommandLine(app) << " --help' for usage.\n";
    return kExitUsage;
  }
  // Standard input can feed one input only; the second would read what is left of the first.
  for (CLI::App* at = &app; at;) {
    std::vector<CLI::App*> parsed = at->get_subcommands();
    if (parsed.empty()) {
      if (std::string clash = StandardInputClash(*at); !clash.empty()) {
        err << clash << "\n";
        return kExitUsage;
      }
      break;
    }
    at = parsed.front();
  }
  if (quiet) {
    ctx.quiet = true;
    report.rdbuf(&nothing);
  }
  // A progress line only makes sense to a person watching a terminal; a log file or a pipe
  // would collect every redraw.
  if (!quiet && &raw_err == &std::cerr && ::isatty(STDERR_FILENO)) ctx.progress = &raw_err;

  int status = kExitUsage;
  for (auto& [sub, runner] : runners) {
    if (!sub->parsed()) continue;
    if (!runner) break;
    // A picture too large for the memory left, or any other escape, ends this command with a
    // message; an abort would leave a script with nothing but a signal.
    try {
      status = runner();
    } catch (const std::bad_alloc&) {
      err << "Out of memory\n";
      status = kExitFailed;
    } catch (const std::exception& e) {
      err << e.what() << "\n";
      status = kExitFailed;
    }
    break;
  }
  // A report or data that did not reach standard output (a full disk, a closed pipe) is a
  // failure, whatever the command itself found.
  report.flush();
  out.flush();
  if (report.bad() || out.fail()) {
    err << "write error on standard output\n";
    out.clear();
    return kExitFailed;
  }
  return status;
}

}  // namespace lorvessan::cli

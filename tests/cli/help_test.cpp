// The help as a reader meets it: every subcommand's --help ends with examples, says its values
// in words rather than CLI11's type names, and --help-all reaches the nested subcommands.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "cli/help.h"
#include "cli_runner.h"
#include "support/temp_dir.h"
#include "ui/settings.h"

namespace lorvessan {
namespace {

// "lsb embed" and the others: every named subcommand of the tree, nested ones too.
void Paths(const CLI::App& app, const std::string& path, std::vector<std::string>& into) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name().empty()) continue;
    const std::string at = path.empty() ? sub->get_name() : path + " " + sub->get_name();
    into.push_back(at);
    Paths(*sub, at, into);
  }
}

std::vector<std::string> EveryPath() {
  std::ostringstream sink;
  cli::Context ctx{sink, sink};
  CLI::App app;
  cli::AddEverySubcommand(app, ctx);
  std::vector<std::string> paths;
  Paths(app, "", paths);
  return paths;
}

std::vector<std::string> Words(const std::string& path) {
  std::vector<std::string> words;
  std::istringstream in(path);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Help, EverySubcommandTeachesByExampleInPlainWords) {
  static const std::regex kTypeNoise(
      R"(\b(TEXT|INT|UINT|FLOAT):|\b(INT|UINT|FLOAT)\b|REQUIRED| in \[)");
  const std::vector<std::string> paths = EveryPath();
  ASSERT_GT(paths.size(), cli::Subcommands().size());  // the nested ones are there
  for (const std::string& path : paths) {
    std::vector<std::string> args = Words(path);
    args.push_back("--help");
    CliRun r = RunCli(args);
    ASSERT_EQ(r.status, 0) << path;
    const size_t examples = r.out.rfind("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos) << path << "\n" << r.out;
    // Each example runs this very subcommand or, for a group, one of its own.
    EXPECT_NE(r.out.find("  lorvessan-cli " + path + " ", examples), std::string::npos) << path;
    std::smatch noise;
    EXPECT_FALSE(std::regex_search(r.out, noise, kTypeNoise)) << path << ": " << noise.str();
    EXPECT_LE(Count(r.out, "-q,--quiet"), 1u) << path;
  }
}

TEST(Help, HelpAllReachesTheNestedSubcommands) {
  CliRun all = RunCli({"--help-all"});
  ASSERT_EQ(all.status, 0);
  for (const std::string& path : EveryPath()) {
    auto examples = cli::ExamplesOf(path);
    ASSERT_FALSE(examples.empty()) << path;
    EXPECT_NE(all.out.find(std::string("lorvessan-cli ") + examples.front().command),
              std::string::npos)
        << path;
  }
  EXPECT_NE(all.out.find("Marked image, written as BMP"), std::string::npos);  // lsb embed's OUT
}

TEST(Help, ValuesInWords) {
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  };
  const Case cases[] = {
      {{"convert", "--help"}, "--quality N (1 to 255)"},
      {{"lsb", "embed", "--help"}, "--slot 1|2 (required)"},
      {{"lsb", "embed", "--help"}, "--cipher xor|blowfish (required)"},
      {{"batch", "--help"}, "--type NAME (required)"},
      {{"robust", "embed", "--help"}, "--id HEX16 (required)"},
      {{"gamma", "--help"}, "--value X (required)"},
  };
  for (const Case& c : cases)
    EXPECT_NE(RunCli(c.args).out.find(c.shown), std::string::npos) << c.shown;
}

// A mark goes by the name of its subcommand in help; its other spellings still name it.
TEST(Help, OneNamePerMarkAndTheOldSpellingsStillWork) {
  const std::string batch = RunCli({"batch", "--help"}).out;
  EXPECT_NE(batch.find("text|blend|lsb1|lsb2|patchwork|hide|robust"), std::string::npos) << batch;
  EXPECT_NE(batch.find("key1 for lsb1"), std::string::npos);
  const std::string in = std::string(LORVESSAN_TEST_DATA) + "/bmp/bmp24.bmp";
  const struct {
    const char* alias;
    const char* name;
  } cases[] = {{"key1", "lsb1"}, {"key2", "lsb2"}};
  for (const auto& c : cases) {
    CliRun by_alias = RunCli({"robustness", "--marks", c.alias, "--attacks", "none", "--json", in});
    ASSERT_EQ(by_alias.status, 0) << c.alias << by_alias.err;
    EXPECT_EQ(by_alias.out,
              RunCli({"robustness", "--marks", c.name, "--attacks", "none", "--json", in}).out);
  }
}

// The manual teaches the workflows and names what the program reads besides its arguments.
TEST(Help, TheManualHasExamplesEnvironmentAndTheSettingsKeys) {
  testing::TempDir dir;
  const std::string page = testing::BinDir() + "/../share/man/man1/lorvessan-cli.1.gz";
  ASSERT_EQ(std::system(("gzip -dc '" + page + "' > '" + dir.File("page") + "'").c_str()), 0);
  const std::string text = testing::ReadFileBytes(dir.File("page"));
  for (const char* part : {".SH EXAMPLES\n", ".SH ENVIRONMENT\n", "hide read \\-\\-key\\-file",
                           "psnr marked.png photo.png", "XDG_CONFIG_HOME"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  for (const SettingKey& k : SettingKeys())
    EXPECT_NE(text.find(std::string(".B [") + k.group + "] " + k.key + "\n"), std::string::npos)
        << k.key;
}

}  // namespace
}  // namespace lorvessan

// Every batch type through the command line: the JSON rows name the type by the name a user
// types, fresh and resumed; a failed row says why; a terminal gets the progress line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <sstream>

#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "watermark/mark_table.h"
#include "watermark/robust_mark.h"

namespace lorvessan {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Reads one JSON value from each line. Any other text among the output, even a blank line, makes
// the parser throw and so fails the test, which means --json output must hold nothing but JSON.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// One way to call a batch type. An alias has a row of its own: "blend" must be reported as "image"
// and "lsb1" as "key1".
struct TypeCase {
  const char* type;  // as typed; an alias names its row's type
  const char* json_type;
  std::vector<std::string> options;  // with KEY, PAYLOAD and INSERT standing for the fixtures
};

const TypeCase kTypes[] = {
    {"text", "text", {"--text", "Mark"}},
    {"image", "image", {"--insert", "INSERT"}},
    {"blend", "image", {"--insert", "INSERT"}},
    {"key1", "key1", {"--payload", "PAYLOAD", "--cipher", "xor", "--key-file", "KEY"}},
    {"lsb1", "key1", {"--payload", "PAYLOAD", "--cipher", "xor", "--key-file", "KEY"}},
    {"key2", "key2", {"--payload", "PAYLOAD", "--cipher", "blowfish", "--key-file", "KEY"}},
    {"patchwork", "patchwork", {"--seed", "7"}},
    {"sealed", "sealed", {"--payload", "PAYLOAD", "--key-file", "KEY"}},
    {"robust", "robust", {"--id", "00000000000004d2", "--key-file", "KEY"}},
};

// Fails when the table of marks gains a batch type that kTypes lacks. It compares by the reported
// name, so a missing alias goes unnoticed; marks without a batch type are passed over.
TEST(BatchTypes, TheTableCoversEveryBatchType) {
  std::set<std::string> tested;
  for (const TypeCase& c : kTypes) tested.insert(c.json_type);
  for (const MarkRow& row : MarkRows())
    if (row.batch_type != kMassNone) EXPECT_TRUE(tested.count(row.name)) << row.name;
}

// Each type marks two good pictures and one broken one, twice with the same arguments. The second
// run finds the journal of the first.
TEST(BatchTypes, JsonRowsNameTheTypeFreshAndResumed) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.type);
    TempDir dir;
    WriteFileBytes(dir.File("key"), "abcdefgh\n");
    WriteFileBytes(dir.File("payload"), "hidden words");
    testing::PhotoLikeImage(40, 30, 9).Save(dir.File("insert.png"), kFormatPng);
    std::vector<std::string> files;
    for (uint32_t i = 0; i < 2; ++i) {
      files.push_back(dir.File("in" + std::to_string(i) + ".png"));
      ASSERT_TRUE(testing::PhotoLikeImage(300, 260, i + 1).Save(files.back(), kFormatPng));
    }
    files.push_back(dir.File("broken.png"));
    // The file opens with the PNG signature and goes on as plain text, so it looks like a PNG by
    // its first bytes but cannot be decoded.
    WriteFileBytes(files.back(), "\x89PNG\r\n\x1a\n not a picture");
    std::vector<std::string> args = {"batch", "--type", c.type};
    for (const std::string& o : c.options)
      args.push_back(o == "KEY"       ? dir.File("key")
                     : o == "PAYLOAD" ? dir.File("payload")
                     : o == "INSERT"  ? dir.File("insert.png")
                                      : o);
    // Results go to a directory of their own, which leaves the inputs as they were for the second
    // run.
    args.insert(args.end(), {"--output-dir", dir.File("out"), "--journal", dir.File("journal"),
                             "--json", "--jobs", "2"});
    args.insert(args.end(), files.begin(), files.end());

    // The order matters: the fresh run writes the journal that the resumed one reads. A good file
    // then counts as both marked and skipped, while the broken one is reported as failed both
    // times.
    for (const bool resumed : {false, true}) {
      SCOPED_TRACE(resumed ? "resumed" : "fresh");
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.status, 1) << run.err;  // the broken file
      const std::vector<nlohmann::json> rows = JsonLines(run.out);
      // Three rows for the files and a closing one with the totals. The check stops the test on a
      // mismatch, since the lines below index up to rows[3].
      ASSERT_EQ(rows.size(), 4u) << run.out;
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i]["type"], c.json_type) << rows[i];
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i]["marked"], true) << rows[i];
        EXPECT_EQ(rows[i]["skipped"], resumed) << rows[i];
        EXPECT_FALSE(rows[i].contains("error")) << rows[i];
      }
      EXPECT_EQ(rows[2]["status"], "Failed (Cannot load)");
      EXPECT_FALSE(rows[2]["error"].get<std::string>().empty()) << rows[2];
      EXPECT_EQ(rows[3]["failed"], 1);
    }
  }
}

// The reasons a failed row gives beside its status.
TEST(BatchTypes, AFailedRowSaysWhy) {
  // A picture of 64x64 is too small for the robust mark, while the 300x260 ones above are large
  // enough. The two rows are the file's and the totals.
  TempDir dir;
  WriteFileBytes(dir.File("key"), "abcdefgh\n");
  const std::string small = dir.File("small.png");
  testing::PhotoLikeImage(64, 64, 3).Save(small, kFormatPng);
  const CliRun run = RunCli({"batch", "--type", "robust", "--id", "00000000000004d2", "--key-file",
                             dir.File("key"), "--json", small});
  EXPECT_EQ(run.status, 1);
  const std::vector<nlohmann::json> rows = JsonLines(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(rows[0]["status"], "Failed (Too small)");
  EXPECT_EQ(rows[0]["error"], kRobustTooSmallMessage);
}

// The robust mark runs on the workers in any order now; the files are those of one worker.
TEST(BatchTypes, RobustFilesDoNotDependOnTheJobs) {
  TempDir dir;
  // Unlike XOR, the robust mark takes a key that is not 8 characters long: this one has 9, with
  // capitals and a space.
  WriteFileBytes(dir.File("key"), "Case Kept\n");
  std::vector<std::string> files;
  for (uint32_t i = 0; i < 6; ++i) {
    files.push_back(dir.File("in" + std::to_string(i) + ".png"));
    testing::PhotoLikeImage(300 + i, 260, i + 1).Save(files.back(), kFormatPng);
  }
  // The bytes of each result by input path. The run with one job comes first and fills the map;
  // the run with four is compared with it.
  std::map<std::string, std::string> first;
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> args = {"batch",
                                     "--type",
                                     "robust",
                                     "--id",
                                     "00000000000004d2",
                                     "--key-file",
                                     dir.File("key"),
                                     "--jobs",
                                     jobs,
                                     "--output-dir",
                                     dir.File(std::string("out") + jobs)};
    args.insert(args.end(), files.begin(), files.end());
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& f : files) {
      // The output directory repeats the full path of the input below itself, as in
      // out1/tmp/x/in0.png.bmp. No separator is added because f begins with a slash.
      const std::string out = dir.File(std::string("out") + jobs) + f + ".bmp";
      const std::string bytes = testing::ReadFileBytes(out);
      // Two empty results would compare as equal, so emptiness is checked first.
      EXPECT_FALSE(bytes.empty()) << out;
      if (first.count(f))
        EXPECT_TRUE(first[f] == bytes) << f;
      else
        first[f] = bytes;
    }
  }
}

// Under a pseudo-terminal, as a person at a shell sees it.
TEST(BatchTypes, DrawsItsProgressLineOnATerminal) {
  TempDir dir;
  std::string files;
  for (uint32_t i = 0; i < 3; ++i) {
    const std::string path = dir.File("in" + std::to_string(i) + ".png");
    testing::PhotoLikeImage(128, 100, i + 1).Save(path, kFormatPng);
    files += " '" + path + "'";
  }
  // The script tool gives the command a terminal; -e hands on its exit status and the typescript
  // goes to /dev/null. The inner redirection drops standard output, so what arrives through the
  // pipe is what the command wrote to the terminal as standard error.
  const std::string command = "script -qec \"'" + testing::BinDir() +
                              "/lorvessan-cli' batch --type patchwork --seed 3" + files +
                              " >/dev/null\" /dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string seen;
  char buffer[4096];
  // Reads until the pipe closes; the command could otherwise block on a full pipe and pclose would
  // wait for it.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) seen.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << seen;
  // The carriage return and the erase code redraw the line in place. The search is for the last
  // state, with all 3 files counted.
  EXPECT_NE(seen.find("\r\033[Kbatch 1/1: 3/3 files"), std::string::npos) << seen;
}

}  // namespace
}  // namespace lorvessan

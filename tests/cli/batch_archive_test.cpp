// Batch over long lists split among runs: lists from files, shards, an output folder, a journal
// that a rerun resumes from, and JSON Lines rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "cli/batch_plan.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// count small PNGs under dir/sub, each a little different; returns their paths.
std::vector<std::string> MakeImages(const TempDir& dir, const std::string& sub, int count) {
  fs::create_directories(dir.path() / sub);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    // Large and varied enough for the patchwork's position selection.
    Image img = testing::PhotoLikeImage(128 + uint32_t(i % 3), 100, uint32_t(i + 1));
    paths.push_back(dir.File(sub + "/img" + std::to_string(i) + ".png"));
    img.Save(paths.back(), kFormatPng);
  }
  return paths;
}

void WriteList(const std::string& path, const std::vector<std::string>& names,
               char separator = '\n') {
  std::string text;
  for (const std::string& n : names) text += n + separator;
  WriteFileBytes(path, text);
}

// Files under root, counted while a process may be writing there.
size_t CountFiles(const fs::path& root) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    n += it->is_regular_file(ec) ? 1 : 0;
  return n;
}

// Every regular file under root, by its path relative to root, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).string()] = ReadFileBytes(e.path().string());
  return files;
}

std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct KeyRun {
  TempDir dir;
  std::vector<std::string> Key1(const std::string& type = "key1") {
    WriteFileBytes(dir.File("key"), "abcdefgh\n");
    WriteFileBytes(dir.File("payload"), "hidden words");
    return {"batch",    "--type", type,         "--payload",    dir.File("payload"),
            "--cipher", "xor",    "--key-file", dir.File("key")};
  }
};

TEST(BatchShard, EveryFileOnceAndAlwaysTheSame) {
  for (size_t count : {0, 1, 7, 100}) {
    for (size_t n : {1, 2, 3, 8}) {
      std::vector<int> seen(count, 0);
      for (size_t k = 1; k <= n; ++k) {
        const std::vector<size_t> p = cli::ShardPositions(count, {k, n});
        EXPECT_EQ(p, cli::ShardPositions(count, {k, n}));
        for (size_t i : p) {
          ASSERT_LT(i, count);
          EXPECT_EQ((i + 1) % n, k % n) << "1-based position is K modulo N";
          ++seen[i];
        }
      }
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i], 1) << count << " " << n << " " << i;
    }
  }
  cli::Shard s;
  EXPECT_TRUE(cli::ParseShard("3/4", s));
  EXPECT_EQ(s.k, 3u);
  EXPECT_EQ(s.n, 4u);
  for (const char* bad : {"0/3", "4/3", "3", "1/0", "-1/2", "1/2/3", "a/b", "1 /2", "/2", "1/"})
    EXPECT_FALSE(cli::ParseShard(bad, s)) << bad;
  KeyRun run;
  EXPECT_EQ(RunCli(Args(run.Key1(), {"--shard", "5/4", run.dir.File("x.png")})).status, 2);
}

// The stateless types give the same bytes as one run or as shards; the stateful ones carry
// their state only within a shard.
TEST(BatchShard, StatelessTypesGiveTheSameFilesAsOneRunOrAsShards) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 9);
  WriteList(run.dir.File("list"), images);
  WriteFileBytes(run.dir.File("logo.png"), ReadFileBytes(images[0]));
  const std::vector<std::vector<std::string>> types = {
      run.Key1("key1"),
      run.Key1("key2"),
      {"batch", "--type", "image", "--insert", run.dir.File("logo.png")}};
  for (const std::vector<std::string>& type : types) {
    const std::string one = run.dir.File("one"), shards = run.dir.File("shards");
    fs::remove_all(one);
    fs::remove_all(shards);
    CliRun r = RunCli(
        Args(type, {"--files-from", run.dir.File("list"), "--output-dir", one, "--jobs", "3"}));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* k : {"1/4", "2/4", "3/4", "4/4"}) {
      CliRun s = RunCli(
          Args(type, {"--files-from", run.dir.File("list"), "--output-dir", shards, "--shard", k}));
      ASSERT_EQ(s.status, 0) << s.err;
    }
    EXPECT_EQ(Tree(one).size(), images.size()) << type[2];
    EXPECT_TRUE(Tree(one) == Tree(shards)) << type[2];
  }
}

TEST(BatchOutputDir, KeepsTheRelativePathAndRefusesToLeaveTheFolder) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in/deep", 2);
  testing::ScopedCurrentDir here(run.dir.path());
  const std::string before = ReadFileBytes(images[0]);
  CliRun r =
      RunCli({"batch", "--type", "text", "--text", "Mark", "--output-dir", "out",
              "in/deep/img0.png", "./in//deep/../deep/img1.png", run.dir.File("in/deep/img1.png")});
  // The same file under three spellings: refused before anything is written.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("listed twice"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists("out"));

  r = RunCli({"batch", "--type", "text", "--text", "Mark", "--output-dir", "out",
              "in/deep/img0.png", run.dir.File("in/deep/img1.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists("out/in/deep/img0.png"));
  // An absolute input goes under the folder without its leading slash.
  EXPECT_TRUE(fs::exists("out" + run.dir.File("in/deep/img1.png")));
  EXPECT_EQ(ReadFileBytes(images[0]), before) << "the input stays as it was";
  EXPECT_NE(ReadFileBytes("out/in/deep/img0.png"), before);

  // A name that climbs out of the folder is refused before the run.
  fs::create_directories("in/other");
  fs::copy_file(images[0], "in/other/up.png");
  r = RunCli({"batch", "--type", "text", "--text", "Mark", "--output-dir", "in/deep",
              "../" + run.dir.path().filename().string() + "/in/other/up.png"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("outside the output folder"), std::string::npos) << r.err;

  // A symbolic link inside the folder that leads out of it is not written through.
  fs::create_directories("out2/in");
  fs::create_directory_symlink(run.dir.path() / "in" / "other", "out2/in/deep");
  r = RunCli(
      {"batch", "--type", "text", "--text", "Mark", "--output-dir", "out2", "in/deep/img0.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Failed (Cannot save)"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists("in/other/img0.png"));
}

// Orders that would make --jobs matter are refused: a file twice, an output that is an input.
TEST(BatchList, RefusesListsWhoseResultDependsOnTheOrder) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 2);
  fs::copy_file(images[0], images[0] + ".bmp");
  const std::map<std::string, std::string> before = Tree(run.dir.path() / "in");
  const struct {
    std::vector<std::string> files;
    const char* message;
  } cases[] = {
      {{images[0], images[1], images[0]}, "listed twice"},
      {{images[0], images[0] + ".bmp"}, "would overwrite the input"},
  };
  for (const auto& c : cases) {
    CliRun r = RunCli(Args(run.Key1(), c.files));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(Tree(run.dir.path() / "in") == before);
  }
  // Temporary files of interrupted writes are left out of a list, with a note.
  WriteFileBytes(images[1] + ".bmp.tmp-Ab12Cd", "partial");
  WriteList(run.dir.File("list0"), {images[1], images[1] + ".bmp.tmp-Ab12Cd"}, '\0');
  CliRun r = RunCli(Args(run.Key1(), {"--files-from", run.dir.File("list0"), "-0"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("temporary file"), std::string::npos);
  EXPECT_EQ(r.out.find(".tmp-"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(images[1] + ".bmp"));
}

// A list that cannot be read is a failure with its reason, never a run of no files.
TEST(BatchList, AListThatCannotBeReadFailsWithItsReason) {
  KeyRun run;
  fs::create_directories(run.dir.path() / "folder");
  const struct {
    std::string list;
    const char* message;
  } cases[] = {
      {run.dir.File("folder"), "Cannot read the list"},
      {run.dir.File("missing"), "Cannot open the list"},
  };
  for (const auto& c : cases) {
    CliRun r = RunCli(Args(run.Key1(), {"--files-from", c.list}));
    EXPECT_EQ(r.status, 1) << c.list;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(BatchJson, OneObjectPerFileThenASummary) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 5);
  WriteFileBytes(images[3], "not an image");
  WriteList(run.dir.File("list"), images);
  CliRun r = RunCli(Args(run.Key1(), {"--files-from", run.dir.File("list"), "--shard", "1/2",
                                      "--json", "--jobs", "4"}));
  EXPECT_EQ(r.status, 0);
  std::vector<nlohmann::json> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 4u) << r.out;  // files 1, 3 and 5 of the list, then the summary
  const size_t positions[] = {1, 3, 5};
  for (size_t i = 0; i < 3; ++i) {
    const nlohmann::json& row = rows[i];
    EXPECT_EQ(row["path"], images[positions[i] - 1]);
    EXPECT_EQ(row["position"], positions[i]);
    EXPECT_EQ(row["shard"], 1);
    EXPECT_EQ(row["shard_count"], 2);
    EXPECT_EQ(row["type"], "key1");
    EXPECT_EQ(row["skipped"], false);
  }
  EXPECT_EQ(rows[0]["marked"], true);
  EXPECT_EQ(rows[0]["status"], "Success");
  EXPECT_EQ(rows[0]["output"], images[0] + ".bmp");
  EXPECT_EQ(rows[0]["size"], fs::file_size(images[0] + ".bmp"));
  EXPECT_EQ(rows[0]["checksum"].get<std::string>().size(), 32u);
  EXPECT_EQ(rows[1]["marked"], true);
  EXPECT_EQ(rows[2]["marked"], true);
  EXPECT_EQ(rows[3]["summary"], true);
  EXPECT_EQ(rows[3]["files"], 3);
  EXPECT_EQ(rows[3]["marked"], 3);
  EXPECT_EQ(rows[3]["ok"], true);
  // File 4 (not an image) is the other shard's: that one fails.
  CliRun other =
      RunCli(Args(run.Key1(), {"--files-from", run.dir.File("list"), "--shard", "2/2", "--json"}));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.out.find(R"("marked":false)"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find(R"("ok":false)"), std::string::npos) << other.out;
}

TEST(BatchJournal, RefusesInPlaceMarkingAndKeepsPathsExactly) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 1);
  CliRun r =
      RunCli({"batch", "--type", "text", "--text", "T", "--journal", run.dir.File("j"), images[0]});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--output-dir"), std::string::npos);
  for (const std::string& s : std::vector<std::string>{"plain", "tab\there", "line\nend", "100%",
                                                       std::string("\x7f\x01", 2)})
    EXPECT_EQ(cli::UnescapeJournalField(cli::EscapeJournalField(s)), s);
  EXPECT_EQ(cli::EscapeJournalField("a\tb\n%"), "a%09b%0A%25");
}

// --journal never takes over a file that is not a journal: the run is refused before it marks
// anything and the file keeps every byte. A journal without the first line (as earlier versions
// wrote them) is still resumed from, and an empty file becomes a journal.
TEST(BatchJournal, TakesOnlyJournalsAndLeavesOtherFilesAsTheyWere) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 2);
  const std::string journal = run.dir.File("j"), out = run.dir.File("out");
  auto batch = [&](const std::vector<std::string>& more = {}) {
    return RunCli(Args({"batch", "--type", "patchwork", "--seed", "5", "--output-dir", out,
                        "--journal", journal, "--json", images[0], images[1]},
                       more));
  };
  const std::string png = ReadFileBytes(images[0]);
  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"a text file", "notes\nthe last line, without its end"},
      {"a picture", png},
      {"one line", "hello"},
      {"tabs but no journal line", "a\tb\tc\nd\te\n"},
      {"a cut first line that is not ours", "# lorvessan-cli batch journal, version 7"},
      {"one line longer than any journal's", std::string(300 << 10, 'x')},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    WriteFileBytes(journal, c.bytes);
    CliRun r = batch();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a batch journal"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(journal), c.bytes);
    EXPECT_EQ(CountFiles(out), 0u);
  }
  // A run refused before it marks (its payload cannot be read) leaves no journal behind.
  fs::remove(journal);
  CliRun no_payload = RunCli(Args(run.Key1(), {"--payload", run.dir.File("missing"), "--output-dir",
                                               out, "--journal", journal, images[0]}));
  EXPECT_NE(no_payload.status, 0);
  EXPECT_FALSE(fs::exists(journal));
  // An empty file, and a journal of an earlier version: both are taken.
  WriteFileBytes(journal, "");
  fs::remove_all(out);
  ASSERT_EQ(batch().status, 0);
  std::string written = ReadFileBytes(journal);
  ASSERT_EQ(written.rfind(std::string(cli::kJournalHeader) + "\n", 0), 0u) << written;
  const std::string headless = written.substr(written.find('\n') + 1);
  WriteFileBytes(journal, headless);
  CliRun again = batch();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(R"("skipped":2)"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFileBytes(journal), headless);
}

// A run stopped in the middle (its last journal line cut short, an output lost, a line that
// says failed) and resumed gives exactly the files of one clean run, also for the stateful
// types, whose state the journal carries.
TEST(BatchJournal, AResumedRunWritesWhatOneRunWrites) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 12);
  WriteList(run.dir.File("list"), images);
  const std::vector<std::vector<std::string>> types = {
      {"batch", "--type", "patchwork", "--seed", "77"},
      {"batch", "--type", "text", "--text", "Mark", "--color", "250,250,250", "--position",
       "upleft"},
      run.Key1()};
  for (const std::vector<std::string>& type : types) {
    const std::string clean = run.dir.File("clean"), resumed = run.dir.File("resumed"),
                      journal = run.dir.File("j");
    fs::remove_all(clean);
    fs::remove_all(resumed);
    fs::remove(journal);
    const std::vector<std::string> list = {"--files-from", run.dir.File("list")};
    ASSERT_EQ(RunCli(Args(Args(type, list), {"--output-dir", clean})).status, 0);
    CliRun first = RunCli(
        Args(Args(type, list), {"--output-dir", resumed, "--journal", journal, "--jobs", "3"}));
    ASSERT_EQ(first.status, 0) << first.err;
    // The crash: lines 8 to 12 never written, line 7 cut short, file 3 lost, file 5 failed.
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(journal));
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, cli::kJournalHeader);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), images.size());
    std::string kept = header + "\n";
    for (size_t i = 0; i < 6; ++i) {
      std::string line = lines[i];
      if (i == 4) line.replace(line.find("\tdone\t"), 6, "\tfailed\t");
      kept += line + "\n";
    }
    kept += lines[6].substr(0, lines[6].size() / 2);
    WriteFileBytes(journal, kept);
    const cli::OutputRule rule{resumed, type[2] == "text" ? "" : ".bmp"};
    for (size_t i : {2, 4, 7, 8}) fs::remove(rule.For(images[i]));
    // A write the crash cut short leaves its temporary file, which the rerun clears away.
    WriteFileBytes(rule.For(images[9]) + ".tmp-Qq09Zz", "partial");
    CliRun again =
        RunCli(Args(Args(type, list), {"--output-dir", resumed, "--journal", journal, "--json"}));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find(R"("skipped":4)"), std::string::npos)
        << again.out;  // files 1, 2, 4, 6
    EXPECT_TRUE(Tree(clean) == Tree(resumed)) << type[2];
    // The journal now lists every file as done, each on a line of its own.
    CliRun third =
        RunCli(Args(Args(type, list), {"--output-dir", resumed, "--journal", journal, "--json"}));
    EXPECT_NE(third.out.find(R"("skipped":12)"), std::string::npos) << third.out;
  }
}

// kill -9 at any moment, then the same command again: the files of one clean run.
TEST(BatchJournal, KillNineAndRerun) {
  KeyRun run;
  std::vector<std::string> images = MakeImages(run.dir, "in", 150);
  WriteList(run.dir.File("list"), images);
  const std::string cli = testing::BinDir() + "/lorvessan-cli";
  auto command = [&](const std::string& out, bool journal) {
    std::vector<std::string> a = {cli,
                                  "batch",
                                  "--type",
                                  "patchwork",
                                  "--seed",
                                  "5",
                                  "--files-from",
                                  run.dir.File("list"),
                                  "--output-dir",
                                  out,
                                  "--jobs",
                                  "2"};
    if (journal) a.insert(a.end(), {"--journal", run.dir.File("journal")});
    return a;
  };
  auto start = [](const std::vector<std::string>& a) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& s : a) argv.push_back(const_cast<char*>(s.c_str()));
      argv.push_back(nullptr);
      freopen("/dev/null", "w", stdout);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  };
  auto finish = [](pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  ASSERT_EQ(finish(start(command(run.dir.File("clean"), false))), 0);
  const std::string out = run.dir.File("out");
  pid_t pid = start(command(out, true));
  // Stopped once part of the files are written.
  for (int i = 0; i < 2000 && CountFiles(out) < 40; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(finish(pid)));
  EXPECT_LT(CountFiles(out), images.size()) << "killed too late to show anything";
  ASSERT_EQ(finish(start(command(out, true))), 0);
  EXPECT_TRUE(Tree(run.dir.File("clean")) == Tree(out));
}

}  // namespace
}  // namespace lorvessan

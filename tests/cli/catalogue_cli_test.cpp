// The catalogue of marks on the command line: records written with their pictures (even when the
// process is killed), read back with the mark, a copied mark told apart, altered records caught,
// resumed batches recorded once, and scans of files and web addresses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "catalogue/catalogue.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/local_servers.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::TempDir;
using testing::WriteFileBytes;

// Gives each test an empty directory with a key file and a path for its catalogue. The helpers
// below pass that same key and catalogue to the command line, so what Embed records is what
// ReadJson and Records see.
class CatalogueCli : public ::testing::Test {
 protected:
  // The variable must be set before the first command runs; processes started by a test inherit
  // it.
  void SetUp() override {
    // Nothing of a test may reach the user's own catalogue.
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    key = dir.File("key.txt");
    WriteFileBytes(key, "Catalogue test key\n");
    db = dir.File("catalogue.sqlite3");
  }
  // Expects status 0 whatever the verdict: a mark that belongs to another picture is still a
  // successful reading. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  nlohmann::json ReadJson(const std::string& picture) {
    CliRun r = RunCli({"robust", "read", "--key-file", key, "--catalogue", db, "--json", picture});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
  // Marks a picture under an identifier chosen by the program and returns that identifier, taken
  // from the output: "id: " fills the first 4 characters and the next 16 are the identifier. Extra
  // options go in before the two paths, which come last.
  std::string Embed(const std::string& in, const std::string& out,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"robust", "embed", "--key-file",  key,
                                     "--id",   "auto",  "--catalogue", db};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(in);
    args.push_back(out);
    CliRun e = RunCli(args);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out.substr(0, 4), "id: ");
    return e.out.substr(4, 16);
  }
  // The valid records, by output.
  std::map<std::string, nlohmann::json> Records() {
    CliRun r = RunCli({"catalogue", "list", "--catalogue", db, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, nlohmann::json> records;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      // A map would quietly keep one of two records with the same output, so the duplicate is
      // reported before it is overwritten.
      EXPECT_EQ(records.count(j["output"]), 0u) << "two records of " << j["output"];
      records[j["output"]] = j;
    }
    return records;
  }
  TempDir dir;
  std::string key, db;
};

TEST_F(CatalogueCli, AnEmbedIsRecordedAndReadsBackAsItsPicture) {
  const std::string out = dir.File("marked.jpg");
  const std::string id = Embed(DataFile("robust/chelsea.jpg"), out,
                               {"--owner", "Ann Smith", "--rights", "CC BY 4.0", "--note", "cat"});
  const nlohmann::json j = ReadJson(out);
  ASSERT_EQ(j["found"], true);
  EXPECT_EQ(j["id"], id);
  const nlohmann::json& c = j["catalogue"];
  EXPECT_EQ(c["match"], true);
  // A genuine reading must stay below 0.05, while the copied mark further down must exceed 0.25.
  // The JPEG written here is lossy, so the distance is not asked to be zero.
  EXPECT_LT(c["distance"].get<double>(), 0.05);
  EXPECT_EQ(c["record"]["owner"], "Ann Smith");
  EXPECT_EQ(c["record"]["rights"], "CC BY 4.0");
  EXPECT_EQ(c["record"]["note"], "cat");
  EXPECT_EQ(c["record"]["output"], out);
  EXPECT_EQ(c["record"]["source"], DataFile("robust/chelsea.jpg"));
  // The record holds the hash of the finished file, so it has to be taken from the bytes that end
  // up on disk.
  EXPECT_EQ(c["record"]["output_sha256"], FileSha256(out));
  EXPECT_FALSE(c.contains("message"));

  CliRun show = RunCli({"catalogue", "show", id, "--catalogue", db});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("owner: Ann Smith\n"), std::string::npos);
  EXPECT_NE(show.out.find("signature: good\n"), std::string::npos);
  CliRun listed = RunCli({"catalogue", "list", "--catalogue", db, "--owner", "Ann Smith"});
  // The 16 characters of the identifier and the tab after it.
  EXPECT_EQ(listed.out.substr(0, 17), id + "\t");
  EXPECT_EQ(RunCli({"catalogue", "list", "--catalogue", db, "--owner", "Bob"}).out, "");
  // The word is no date that --since accepts, which makes it an error of usage and not an empty
  // list.
  EXPECT_EQ(RunCli({"catalogue", "list", "--catalogue", db, "--since", "yesterday"}).status, 2);
}

TEST_F(CatalogueCli, ExportsImportIntoAnotherCatalogue) {
  // The quotes and the comma in the note are the characters that CSV has to escape, so a careless
  // writer or reader would break this record.
  Embed(DataFile("robust/chelsea.jpg"), dir.File("a.png"), {"--note", "a \"quoted\", note"});
  Embed(DataFile("robust/coffee.jpg"), dir.File("b.png"));
  // Each format goes into a catalogue of its own, so the second import does not meet the records
  // of the first.
  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"catalogue", "export", "--catalogue", db};
    if (json) args.push_back("--json");
    CliRun exported = RunCli(args);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string file = dir.File(json ? "export.jsonl" : "export.csv");
    WriteFileBytes(file, exported.out);
    const std::string other = dir.File(json ? "other-json.sqlite3" : "other-csv.sqlite3");
    CliRun imported = RunCli({"catalogue", "import", file, "--catalogue", other});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "2 records added, 0 already there, 0 refused\n");
    // Both sides are exported as CSV whatever format was imported, so equal text means that the
    // same fields arrived in the same order.
    EXPECT_EQ(RunCli({"catalogue", "export", "--catalogue", other}).out,
              RunCli({"catalogue", "export", "--catalogue", db}).out);
    // Importing the same file again must change nothing: records already there are recognised and
    // counted apart.
    EXPECT_EQ(RunCli({"catalogue", "import", file, "--catalogue", other}).out,
              "0 records added, 2 already there, 0 refused\n");
  }
}

// The mark's residual of one photo, averaged over its 128-pixel tiles and laid over another
// photo at the same strength: the copy attack a forger can make without the key.
Image CopyMark(const Image& marked, const Image& plain, const Image& target) {
  // The marked and the plain picture must have the same size, and the pixels are taken as 3 bytes
  // each.
  const int tile = 128, w = int(plain.GetWidth()), h = int(plain.GetHeight());
  std::vector<double> fold(tile * tile, 0.0), count(tile * tile, 0.0);
  for (int y = 0; y + tile <= h; ++y)
    for (int x = 0; x + tile <= w; ++x) {
      const uint8_t* m = marked.GetBits(uint32_t(y)) + 3 * x;
      const uint8_t* p = plain.GetBits(uint32_t(y)) + 3 * x;
      // Subtracting the plain picture leaves just the change made by the mark, averaged over the
      // three channels. A pixel going from 100, 100, 100 to 104, 101, 98 gives (303 - 300) / 3 =
      // 1. Changes at the same place of different tiles add up here.
      fold[(y % tile) * tile + x % tile] += (m[0] + m[1] + m[2] - p[0] - p[1] - p[2]) / 3.0;
      count[(y % tile) * tile + x % tile] += 1;
    }
  Image forged = target;
  for (uint32_t y = 0; y < forged.GetHeight(); ++y) {
    uint8_t* row = forged.GetBits(y);
    for (uint32_t x = 0; x < forged.GetWidth(); ++x) {
      // The tile repeats over the whole target: the pixel at x = 130, y = 129 takes entry 1 * 128
      // + 2 = 130.
      const size_t i = (y % tile) * tile + x % tile;
      // A place that got no sample has a count of 0; dividing by at least 1 gives it no change
      // instead of a division by zero.
      const long add = std::lround(fold[i] / std::max(1.0, count[i]));
      // The same amount goes to all three channels. Clamping keeps a bright pixel bright: 250 + 9
      // becomes 255, where the bare conversion to a byte would wrap to 3.
      for (int c = 0; c < 3; ++c)
        row[3 * x + c] = uint8_t(std::clamp(row[3 * x + c] + add, 0L, 255L));
    }
  }
  return forged;
}

TEST_F(CatalogueCli, ACopiedMarkReadsAsAnotherPicture) {
  // PNG keeps the pixels exactly, so the difference from the plain picture is the mark alone,
  // without JPEG loss. The forged picture is saved as PNG for the same reason.
  const std::string marked_path = dir.File("chelsea-marked.png");
  const std::string id = Embed(DataFile("robust/chelsea.jpg"), marked_path, {"--owner", "Ann"});
  Image plain, marked, other;
  ASSERT_TRUE(plain.Load(DataFile("robust/chelsea.jpg")));
  ASSERT_TRUE(marked.Load(marked_path));
  ASSERT_TRUE(other.Load(DataFile("robust/coffee.jpg")));
  const std::string forged = dir.File("forged.png");
  ASSERT_TRUE(CopyMark(marked, plain, other).Save(forged, kFormatPng));

  const nlohmann::json j = ReadJson(forged);
  // The mark has to be found in the forged picture, or the catalogue's verdict below would not be
  // put to the test.
  ASSERT_EQ(j["found"], true) << "the copy attack no longer carries the mark over";
  EXPECT_EQ(j["id"], id);
  EXPECT_EQ(j["catalogue"]["match"], false);
  EXPECT_GT(j["catalogue"]["distance"].get<double>(), 0.25);
  EXPECT_EQ(j["catalogue"]["message"], "This identifier belongs to a different picture");
  CliRun text = RunCli({"robust", "read", "--key-file", key, "--catalogue", db, forged});
  // The line ends on both sides make sure that the whole line is matched, not a part of a longer
  // one.
  EXPECT_NE(text.out.find("\nmatch: no\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nThis identifier belongs to a different picture\n"), std::string::npos)
      << text.out;
}

TEST_F(CatalogueCli, AnAlteredRecordFailsVerify) {
  const std::string id = Embed(DataFile("robust/chelsea.jpg"), dir.File("a.png"));
  Embed(DataFile("robust/coffee.jpg"), dir.File("b.png"));
  CliRun good = RunCli({"catalogue", "verify", "--catalogue", db});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "2 records, 0 failing their signature\n");

  // The row is changed through SQLite itself, past the program, so the stored signature still
  // belongs to the old owner.
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  const std::string sql = "UPDATE records SET owner = 'Mallory' WHERE id = '" + id + "'";
  ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the next command, which opens the same file.
  sqlite3_close(handle);

  CliRun bad = RunCli({"catalogue", "verify", "--catalogue", db});
  EXPECT_EQ(bad.status, 1);
  // Only the altered record is named; the totals still count both.
  EXPECT_EQ(bad.out, id + ": the signature does not match the record\n" +
                         "2 records, 1 failing their signature\n");
  // A reading does not vouch for the picture on an altered record's word.
  const nlohmann::json j = ReadJson(dir.File("a.png"));
  EXPECT_EQ(j["catalogue"]["match"], false);
  EXPECT_EQ(j["catalogue"]["verified"], false);
  EXPECT_EQ(j["catalogue"]["message"],
            "The record of this identifier does not match its signature");
}

// Marks three photos, damages the traces of that run and repeats the same command. Each output
// must end up with one record under its old identifier.
TEST_F(CatalogueCli, AResumedBatchMakesNoSecondRecord) {
  std::vector<std::string> inputs;
  for (const char* name : {"astronaut", "chelsea", "coffee"}) {
    inputs.push_back(dir.File(std::string(name) + ".jpg"));
    std::filesystem::copy_file(DataFile(std::string("robust/") + name + ".jpg"), inputs.back());
  }
  const std::string journal = dir.File("journal.log");
  std::vector<std::string> args = {
      "batch",       "--type", "robust",  "--id", "auto",         "--key-file",    key,
      "--catalogue", db,       "--owner", "Ann",  "--output-dir", dir.File("out"), "--journal",
      journal};
  args.insert(args.end(), inputs.begin(), inputs.end());
  CliRun first = RunCli(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const auto before = Records();
  ASSERT_EQ(before.size(), 3u);

  // As after a crash: the journal holds the first file only, the second output is gone.
  const std::string lines = testing::ReadFileBytes(journal);
  // Keeps the first line with its line end. One journal line and one output are taken care of this
  // way, so at least one of the three files still has its output and record but no journal line,
  // the case in which a second record could arise.
  WriteFileBytes(journal, lines.substr(0, lines.find('\n') + 1));
  // The map is sorted by output path, so the second entry is that of chelsea, between astronaut
  // and coffee.
  std::filesystem::remove(std::next(before.begin())->first);
  CliRun resumed = RunCli(args);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const auto after = Records();
  ASSERT_EQ(after.size(), 3u);
  for (const auto& [output, record] : after) {
    // The identifier must be the old one although the command asks for an automatic one, also for
    // the file that had to be written again.
    EXPECT_EQ(record["id"], before.at(output)["id"]);
    // The hash is compared with the file now on disk, so a rewritten output and its record must
    // still agree.
    EXPECT_EQ(record["output_sha256"], FileSha256(output));
  }
}

TEST_F(CatalogueCli, KillNineDuringEmbedLeavesNoPictureWithoutItsRecord) {
  // The catalogue and the key exist before the first kill, as for anyone who marked before.
  Embed(DataFile("robust/coffee.jpg"), dir.File("first.png"));
  const std::string cli = testing::BinDir() + "/lorvessan-cli";
  // These show that the sweep covered both ends: at least one run was killed midway and one got to
  // finish.
  bool killed = false, finished = false;
  // Kills the command after 0, 7, 14 ms and so on, to hit as many stages of an embed as possible,
  // and stops at the first run that completes.
  for (int delay_ms = 0; delay_ms < 2000 && !finished; delay_ms += 7) {
    // A new name for each try, so a picture left by an earlier one cannot be taken for this one's.
    const std::string out = dir.File("out-" + std::to_string(delay_ms) + ".png");
    // A separate process is needed because SIGKILL cannot be caught: the command gets no chance to
    // clean up, and the test itself lives on.
    const pid_t pid = fork();
    if (pid == 0) {
      execl(cli.c_str(), cli.c_str(), "robust", "embed", "--key-file", key.c_str(), "--id", "auto",
            "--catalogue", db.c_str(), DataFile("robust/astronaut.jpg").c_str(), out.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if the command could not be started. _exit leaves without running the test
      // program's own exit handlers, and status 127 does not count as finished.
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // If the command has already ended, the signal does nothing: its process number stays taken
    // until waitpid collects it.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    killed |= WIFSIGNALED(status);
    finished |= WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto records = Records();
    // Checks both directions: a picture without its record fails, and so does a record without its
    // picture.
    EXPECT_EQ(std::filesystem::exists(out), records.count(out) == 1) << "killed after " << delay_ms;
    // A picture that was only partly written would show here by a hash unlike the recorded one.
    if (records.count(out)) EXPECT_EQ(records.at(out)["output_sha256"], FileSha256(out));
  }
  EXPECT_TRUE(killed);
  EXPECT_TRUE(finished);
}

TEST_F(CatalogueCli, ScanReadsFilesAndAddresses) {
  const std::string marked = dir.File("marked.jpg");
  const std::string id = Embed(DataFile("robust/chelsea.jpg"), marked);
  testing::LocalHttpServer server;
  // The server hands out the very bytes of the marked file. Nothing is registered for /gone.jpg,
  // which therefore answers 404.
  server.Serve("/found.jpg", testing::Respond(200, testing::ReadFileBytes(marked)));
  CliRun r =
      RunCli({"scan", "--key-file", key, "--catalogue", db, "--json", "--jobs", "2", marked,
              DataFile("robust/coffee.jpg"), server.Url("/found.jpg"), server.Url("/gone.jpg")});
  // One target that fails sets the status for the whole scan, yet the other three are still
  // reported.
  EXPECT_EQ(r.status, 1);  // the address that is gone
  std::istringstream lines(r.out);
  std::vector<nlohmann::json> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
  // Must hold before the loop, which uses the same index for the four expected rows. Those stand
  // in the order of the arguments, so two jobs may not reorder the output.
  ASSERT_EQ(rows.size(), 4u);
  struct Expected {
    std::string path;
    bool found, match;
  } expected[] = {{marked, true, true},
                  {DataFile("robust/coffee.jpg"), false, false},
                  {server.Url("/found.jpg"), true, true},
                  {server.Url("/gone.jpg"), false, false}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["path"], expected[i].path);
    EXPECT_EQ(rows[i]["found"], expected[i].found) << i;
    EXPECT_EQ(rows[i]["match"], expected[i].match) << i;
    if (expected[i].found) {
      EXPECT_EQ(rows[i]["id"], id);
      // The record names the file that was written when marking, also where the picture was read
      // from an address.
      EXPECT_EQ(rows[i]["record"]["output"], marked);
    } else {
      // Holds for a null record as well as for a missing one, since indexing a non-const JSON
      // object by an absent key adds a null member.
      EXPECT_TRUE(rows[i]["record"].is_null());
    }
  }
  EXPECT_NE(r.err.find("404"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lorvessan

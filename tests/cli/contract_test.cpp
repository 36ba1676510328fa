// What every command shares, as scripts see it: the version, the name on each message, unknown
// subcommands, "-" for standard input and output, a full standard output, the one shape of
// every --json report, -q, and no progress drawn into a pipe.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "cli/progress.h"
#include "cli_runner.h"
#include "image/image.h"
#include "support/local_servers.h"
#include "support/temp_dir.h"
#include "support/test_images.h"

namespace lorvessan {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// A name as the manual spells it: hyphens escaped.
std::string Roff(const std::string& name) {
  std::string out;
  // The C++ literal is one backslash and a hyphen, so "rgb-view" becomes "rgb\-view", as the page
  // source has it.
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Runs the program as a process through the shell, in dir, with `redirects` appended (for
// stdin and stdout); stderr and stdout are kept in files unless redirected.
struct Process {
  // The exit code already taken out of the wait status, so tests can compare it directly with 0, 1
  // or 2.
  int status;
  std::string out, err;
};
// Builds one shell line, runs it and reads the two captured files back. The line changes into dir
// first, so relative names in args and in redirects mean files there. args is pasted in unquoted
// so that the shell splits it into words; a path that may hold spaces needs its own quotes.
Process Shell(const TempDir& dir, const std::string& args, const std::string& redirects = "") {
  const std::string out = dir.File("stdout"), err = dir.File("stderr");
  // Nonempty redirects replace the default ">stdout" rather than add to it. A caller that passes
  // just an input redirect would leave the program's standard output going wherever the test's own
  // goes.
  std::string cmd = "cd '" + dir.path().string() + "' && '" + testing::BinDir() +
                    "/lorvessan-cli' " + args + " 2>'" + err + "' " +
                    (redirects.empty() ? ">'" + out + "'" : redirects);
  // Creates the file ahead of the run, so there is something to read back when redirects send the
  // output elsewhere; p.out is then empty.
  WriteFileBytes(out, "");
  int raw = std::system(cmd.c_str());
  Process p{WEXITSTATUS(raw), ReadFileBytes(out), ReadFileBytes(err)};
  // Both captures are removed once read, so a later run in the same directory cannot pick up old
  // text, and what remains there is the test's own files and the program's output.
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return p;
}

// Every message on the error stream names the program at the start of each of its lines.
void ExpectPrefixed(const std::string& err, const std::string& what) {
  EXPECT_FALSE(err.empty()) << what;
  // rfind with position 0 can match at index 0 alone, which makes it a prefix test that does not
  // search the rest of the text.
  EXPECT_EQ(err.rfind("lorvessan-cli: ", 0), 0u) << what << ": " << err;
}

TEST(CliContract, VersionNamesAndUsage) {
  TempDir dir;
  const struct {
    std::string args;
    int status;
    const char* out;  // regular expression for stdout, nullptr: nothing
    const char* err;  // text that must start stderr, nullptr: nothing
  } cases[] = {
      {"--version", 0, "lorvessan-cli [0-9]+\\.[0-9]+\\.[0-9]+\n", nullptr},
      {"frobnicate", 2, nullptr, "lorvessan-cli: unknown subcommand 'frobnicate'\n"},
      {"-q frobnicate", 2, nullptr, "lorvessan-cli: unknown subcommand 'frobnicate'\n"},
      {"info", 2, nullptr,
       "lorvessan-cli: FILE is required\nlorvessan-cli: Run 'lorvessan-cli info --help' for "
       "usage.\n"},
      {"lsb embed --slot 3", 2, nullptr, "lorvessan-cli: "},
      {"convert missing.bmp out.bmp", 1, nullptr, "lorvessan-cli: "},
      {"robustness in.bmp --marks nope", 2, nullptr, "lorvessan-cli: "},
      {"-q lsb capacity --slot 1 " + DataFile("bmp/bmp24.bmp"), 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Process p = Shell(dir, c.args);
    EXPECT_EQ(p.status, c.status) << c.args << ": " << p.err;
    // regex_match has to cover the entire output, so after the version number nothing but the
    // newline may follow. The error text is compared by its start, which lets a case give
    // "lorvessan-cli: " and leave the wording open. A nullptr demands an empty stream, so a stray
    // line fails the case too.
    if (c.out)
      EXPECT_TRUE(std::regex_match(p.out, std::regex(c.out))) << c.args << ": " << p.out;
    else
      EXPECT_EQ(p.out, "") << c.args;
    if (c.err)
      EXPECT_EQ(p.err.rfind(c.err, 0), 0u) << c.args << ": " << p.err;
    else
      EXPECT_EQ(p.err, "") << c.args;
  }
  // The hint has to name the whole nested command, "lsb embed", and not just "lsb". The table
  // above cannot show that, because its row for this command checks the prefix alone.
  EXPECT_NE(Shell(dir, "lsb embed --slot 3").err.find("'lorvessan-cli lsb embed --help'"),
            std::string::npos);
  Process all = Shell(dir, "--help-all");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("--attacks"), std::string::npos);  // an option of the last subcommand
}

TEST(CliContract, DashIsStandardInputAndOutputAndNeverAFile) {
  TempDir dir;
  const std::string in = DataFile("bmp/bmp24.bmp");
  Image original;
  ASSERT_TRUE(original.Load(in));

  // Both ends are redirected by the shell, so the program sees a plain "-" for each and has no
  // file name to take a format from; --format supplies it.
  Process piped =
      Shell(dir, "negative - - --format png", "<'" + in + "' >'" + dir.File("neg.png") + "'");
  ASSERT_EQ(piped.status, 0) << piped.err;
  Image negated;
  ASSERT_TRUE(negated.Load(dir.File("neg.png")));
  EXPECT_EQ(negated.GetType(), kFormatPng);
  EXPECT_EQ(negated.GetWidth(), original.GetWidth());
  // PNG is lossless, so the first byte can be compared exactly: a 16 in the original has to come
  // back as 239. The cast brings the int result of the subtraction back to the type of the pixel
  // byte.
  EXPECT_EQ(negated.GetBits(0)[0], uint8_t(255 - original.GetBits(0)[0]));

  Process info = Shell(dir, "info - --json", "<'" + in + "' >'" + dir.File("info.json") + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(nlohmann::json::parse(ReadFileBytes(dir.File("info.json")))["width"],
            original.GetWidth());

  // Without --format there is no format for standard output; nothing named "-" appears.
  Process unnamed = Shell(dir, "convert '" + in + "' -");
  // Status 2 and not 1: the input is good, but the command line leaves the output format open.
  EXPECT_EQ(unnamed.status, 2);
  ExpectPrefixed(unnamed.err, "convert to - without --format");
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}

TEST(CliContract, AFullStandardOutputFails) {
  TempDir dir;
  const std::string in = DataFile("bmp/bmp24.bmp");
  for (const std::string& args : {"info '" + in + "' --json", "convert '" + in + "' - --format bmp",
                                  "psnr '" + in + "' '" + in + "'"}) {
    // On Linux a write to /dev/full fails as if the disk were full. A short report may sit in a
    // buffer until it is flushed, so the error has to be noticed at the end as well as during
    // writing. Comparing the full text of the error stream shows that the message is printed a
    // single time.
    Process p = Shell(dir, args, ">/dev/full");
    EXPECT_EQ(p.status, 1) << args;
    EXPECT_EQ(p.err, "lorvessan-cli: write error on standard output\n") << args;  // once
  }
}

// A reader that stops reading early (head) is a write error too, not a silent end by SIGPIPE.
TEST(CliContract, AReaderThatClosesThePipeEarlyIsAWriteError) {
  TempDir dir;
  Image picture;
  // 400 x 400 pixels of 3 bytes are 480,000 bytes, against the 65,536 that a Linux pipe holds by
  // default. The program is therefore still writing when head has taken its one byte and gone.
  picture.Create(400, 400, 24);  // far more than a pipe holds
  ASSERT_TRUE(picture.Save(dir.File("big.bmp"), kFormatBmp));
  // The braces put the program and the echo together on the left of the pipe, so $? is the
  // program's status. The status of the whole line would be that of head.
  const std::string cmd = "{ '" + testing::BinDir() + "/lorvessan-cli' convert '" +
                          dir.File("big.bmp") + "' - --format bmp 2>'" + dir.File("err") +
                          "'; echo $? >'" + dir.File("rc") + "'; } | head -c 1 >/dev/null";
  // The program must not inherit an ignored SIGPIPE from this test process.
  auto* previous = std::signal(SIGPIPE, SIG_DFL);
  std::system(cmd.c_str());
  // The handler belongs to the whole test process, so the earlier one is put back before any check
  // can end the test.
  std::signal(SIGPIPE, previous);
  // A program killed by SIGPIPE, signal 13, would make the shell write 141, that is 128 + 13. A 1
  // shows that it noticed the failed write and exited by itself.
  EXPECT_EQ(ReadFileBytes(dir.File("rc")), "1\n");
  EXPECT_EQ(ReadFileBytes(dir.File("err")), "lorvessan-cli: write error on standard output\n");
}

TEST(CliContract, NoProgressIntoAPipeAndNothingButErrorsWhenQuiet) {
  TempDir dir;
  const std::string photo = DataFile("robustness/grainy_rose.jpg");
  // Shell sends the error stream to a file, not a terminal, so a progress line drawn regardless
  // would turn up in p.err.
  Process p = Shell(dir, "robustness '" + photo + "' --marks patchwork --attacks none,negative");
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_NE(p.out, "");
  Process quiet = Shell(dir, "-q robustness '" + photo + "' --marks patchwork --attacks none");
  EXPECT_EQ(quiet.status, 0);
  // Joining the two strings lets one comparison require both to be empty. Without --json, -q
  // silences the result table as well as the messages.
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(CliContract, DownloadToStandardOutputAndAnErrorStatus) {
  testing::LocalHttpServer server;
  std::string body(3000, '\0');
  // 13 is odd, so i * 13 runs through all 256 byte values before it repeats. The body thus holds
  // zero bytes and newlines, which handling it as text or as a C string would damage.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 13);
  server.Serve("/b.bin", testing::Respond(200, body));
  TempDir dir;
  Process p = Shell(dir, "download " + server.Url("/b.bin") + " -");
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, body);
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
  // No handler is set for /none, so the server answers 404. Standard output has to stay empty, or
  // a script would take the error page for the download.
  Process missing = Shell(dir, "download " + server.Url("/none") + " -");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
  ExpectPrefixed(missing.err, "download of a 404");
}

TEST(CliContract, TextWithoutAWindows1252FormIsWarnedAbout) {
  TempDir dir;
  ASSERT_TRUE(testing::NoiseImage(200, 60, 24, 3, 30, 196).Save(dir.File("in.bmp"), kFormatBmp));
  CliRun r = RunCli(
      {"text", "--text", "Caf\u00e9 \u65e5\u672c\u8a9e", dir.File("in.bmp"), dir.File("out.bmp")});
  EXPECT_EQ(r.status, 0) << r.err;
  // Windows-1252 has the accented e but not the three characters after the space. The warning
  // counts characters, not UTF-8 bytes, which would give 9. The picture is still written, so the
  // status stays 0.
  EXPECT_EQ(r.err, "lorvessan-cli: warning: 3 characters drawn as '?'\n");
  CliRun plain = RunCli({"text", "--text", "Caf\u00e9", dir.File("in.bmp"), dir.File("out.bmp")});
  EXPECT_EQ(plain.err, "");
}

// The bar is 24 places wide. For 10 of 40 after 5 seconds it fills 24 * 10 / 40 = 6 of them, the
// rate is 10 / 5 = 2.0, and the remaining 30 cells need 30 / 2.0 = 15 seconds. The time left is
// dropped when the work is done and when the rate is still zero, where it would mean dividing by
// zero. A total of 0 stands for unknown and drops the bar too.
TEST(CliContract, ProgressLineShowsCountRateAndTimeLeft) {
  const struct {
    uint64_t done, total;
    // Elapsed time is passed in rather than read from a clock, which keeps the expected lines
    // fixed.
    double seconds;
    const char* line;
  } cases[] = {
      {10, 40, 5.0, "[######..................] 10/40 cells, 2.0/s, 0:15 left"},
      {40, 40, 8.0, "[########################] 40/40 cells, 5.0/s"},
      {0, 40, 0.0, "[........................] 0/40 cells, 0.0/s"},
      {5000, 0, 2.0, "5000 cells, 2500.0/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli::ProgressLine::Format(c.done, c.total, c.seconds, "cells"), c.line);
}

TEST(CliContract, APasswordFromStandardInput) {
  // remote is declared before the server that uses its path, so it is destroyed after the server.
  TempDir remote, dir;
  testing::LocalFtpServer ftp(remote.path().string(), "u", "pw-stdin-1");
  ASSERT_TRUE(ftp.ok());
  WriteFileBytes(dir.File("a.txt"), "A");
  // The file ends in a newline, as a typed line does, while the server expects the password
  // without it. The login works only if the newline is stripped.
  WriteFileBytes(dir.File("typed"), "pw-stdin-1\n");
  Process p = Shell(dir, "upload --server " + ftp.Address() + " --user u --password-file - a.txt",
                    "<typed >/dev/null");
  EXPECT_EQ(p.status, 0) << p.err;
  // Comparing the whole list also shows that nothing but a.txt was sent, for instance no file
  // named "-".
  EXPECT_EQ(ftp.Received(), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}

// The manual is made from the subcommand table: a section for each subcommand, each option named.
TEST(CliContract, TheManualHasASectionPerSubcommand) {
  TempDir dir;
  const std::string page = testing::BinDir() + "/../share/man/man1/lorvessan-cli.1.gz";
  // Unpacked to a file because std::system hands back a status and no output. The assertion also
  // catches a page that is absent, as gzip then fails.
  ASSERT_EQ(std::system(("gzip -dc '" + page + "' > '" + dir.File("page") + "'").c_str()), 0);
  const std::string text = ReadFileBytes(dir.File("page"));
  // Going through the program's own table means a new subcommand is checked here without an edit.
  // The table holds first words such as "lsb", so a nested section like "lsb embed" needs its own
  // check below.
  for (const cli::SubcommandDef& def : cli::Subcommands())
    EXPECT_NE(text.find(".SS \"" + Roff(def.name) + "\""), std::string::npos) << def.name;
  EXPECT_NE(text.find(".SS \"lsb embed\""), std::string::npos);
  EXPECT_NE(text.find("\\-\\-attacks"), std::string::npos);
}

// The desktop program's page names the menus the program has.
TEST(CliContract, TheDesktopManualNamesTheMenus) {
  TempDir dir;
  const std::string page = testing::BinDir() + "/../share/man/man1/lorvessan.1.gz";
  // Skipping keeps a build without the desktop program from failing; the lookup has to come before
  // the gzip call, which would fail on the absent page.
  if (!std::filesystem::exists(page)) GTEST_SKIP() << "built without the desktop program";
  ASSERT_EQ(std::system(("gzip -dc '" + page + "' > '" + dir.File("page") + "'").c_str()), 0);
  const std::string text = ReadFileBytes(dir.File("page"));
  EXPECT_NE(text.find("File, Edit, View, Image Processing"), std::string::npos) << text;
  EXPECT_NE(text.find("Window, Server and Help"), std::string::npos) << text;
  EXPECT_EQ(text.find("Attacks and Conversion"), std::string::npos);
}

// The one shape: a single compact line holding one object; snake_case keys all the way down;
// "psnr" a number or null with "psnr_identical" a boolean, null exactly when identical or not
// measured; "detected" a boolean beside every "verdict"; no number spelled as a string.
void CheckShape(const nlohmann::json& j, const std::string& where) {
  // Static, because the function calls itself for nested values and building a regex is slow; both
  // are built once, on the first call.
  static const std::regex kKey("[a-z][a-z0-9_]*");
  // Matches "12" and "-3.5", which should have been JSON numbers, but not "1.2.3" or "12 dB",
  // which are text.
  static const std::regex kNumber("-?[0-9]+(\\.[0-9]+)?");
  if (j.is_array()) {
    for (const auto& item : j) CheckShape(item, where);
    return;
  }
  if (j.is_string()) {
    EXPECT_FALSE(std::regex_match(j.get<std::string>(), kNumber)) << where << ": " << j;
    return;
  }
  if (!j.is_object()) return;
  for (const auto& [key, value] : j.items()) {
    EXPECT_TRUE(std::regex_match(key, kKey)) << where << ": key " << key;
    // The path grows with the key, so a failure deep in a report reads like
    // "robustness.marks.cells". Array elements keep the path of the array, without an index.
    CheckShape(value, where + "." + key);
  }
  if (j.contains("psnr")) {
    EXPECT_TRUE(j["psnr"].is_number() || j["psnr"].is_null()) << where;
    // ASSERT rather than EXPECT, since get<bool>() below throws on a value that is not a boolean.
    // It leaves the current call only; the callers further up the recursion carry on.
    ASSERT_TRUE(j.contains("psnr_identical") && j["psnr_identical"].is_boolean()) << where;
    // Identical pictures must give null, but null is not required to mean identical: with false
    // beside it, the figure was not measured.
    if (j["psnr_identical"].get<bool>()) {
      EXPECT_TRUE(j["psnr"].is_null()) << where;
    }
  }
  if (j.contains("verdict")) {
    EXPECT_TRUE(j.contains("detected") && j["detected"].is_boolean()) << where;
  }
}

// Runs the checks common to the reports and hands the parsed object back, so a caller can go on to
// look at single keys.
nlohmann::json OneLineObject(const CliRun& r, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << ": " << r.err;
  // Needed beside the next check: on empty output size() - 1 wraps round to npos, which is also
  // what find returns, so that comparison would hold.
  EXPECT_FALSE(r.out.empty()) << what;
  // The first newline must be the last character, which rules out a second line as well as an
  // output without a final newline.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << what << ": not one line";
  // With exceptions off, bad JSON gives a discarded value that is not an object, so the next check
  // fails and prints the text instead of the test ending in a throw.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_TRUE(j.is_object()) << what << ": " << r.out;
  CheckShape(j, what);
  return j;
}

TEST(CliContract, EveryJsonReportHasTheOneShape) {
  TempDir dir;
  const Image noise = testing::NoiseImage(96, 80, 24, 5, 30, 196);
  const Image grey = testing::NoiseImage(96, 80, 8, 5, 30, 196);
  ASSERT_TRUE(noise.Save(dir.File("in.bmp"), kFormatBmp));
  ASSERT_TRUE(grey.Save(dir.File("grey.bmp"), kFormatBmp));
  WriteFileBytes(dir.File("key"), "secret12\n");
  WriteFileBytes(dir.File("payload"), "hidden bytes");
  WriteFileBytes(dir.File("msg"), "Owner");
  // The embeds here make the marked files that the read cases below take as input, so they stop
  // the test when they fail. Key, seed and threshold are the same on both sides.
  ASSERT_EQ(RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("key"),
                    dir.File("in.bmp"), dir.File("payload"), dir.File("lsb.bmp")})
                .status,
            0);
  ASSERT_EQ(
      RunCli({"patchwork", "embed", "--seed", "9", dir.File("in.bmp"), dir.File("pw.bmp")}).status,
      0);
  ASSERT_EQ(RunCli({"dct", "embed", "--threshold", "40", "--message-file", dir.File("msg"),
                    dir.File("grey.bmp"), dir.File("dct.bmp")})
                .status,
            0);
  testing::LocalHttpServer http;
  http.Serve("/f", testing::Respond(200, "body"));
  TempDir remote;
  testing::LocalFtpServer ftp(remote.path().string(), "u", "pw-json");
  ASSERT_TRUE(ftp.ok());
  WriteFileBytes(dir.File("ftp-password"), "pw-json\n");

  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"info", {"info", dir.File("in.bmp"), "--json"}},
      {"psnr", {"psnr", dir.File("pw.bmp"), dir.File("in.bmp"), "--json"}},
      {"psnr identical", {"psnr", dir.File("in.bmp"), dir.File("in.bmp"), "--json"}},
      {"lsb capacity", {"lsb", "capacity", "--slot", "2", dir.File("in.bmp"), "--json"}},
      {"lsb read",
       {"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("key"),
        dir.File("lsb.bmp"), dir.File("lsb.out"), "--json"}},
      {"dct read",
       {"dct", "read", "--threshold", "40", dir.File("dct.bmp"), dir.File("grey.bmp"),
        dir.File("dct.out"), "--json"}},
      {"patchwork read",
       {"patchwork", "read", "--seed", "9", dir.File("pw.bmp"), dir.File("in.bmp"), "--json"}},
      {"robustness", {"robustness", dir.File("in.bmp"), "--attacks", "none,negative", "--json"}},
      {"download", {"download", http.Url("/f"), dir.File("f.out"), "--json"}},
      {"upload",
       {"upload", "--server", ftp.Address(), "--user", "u", "--password-file",
        dir.File("ftp-password"), dir.File("msg"), "--json"}},
  };
  for (const auto& c : cases) OneLineObject(RunCli(c.args), c.what);

  // Cases 2, 6 and 7 are picked by position: "psnr identical", "patchwork read" and "robustness".
  // A case inserted above them shifts these indexes.
  nlohmann::json same = OneLineObject(RunCli(cases[2].args), "psnr identical");
  EXPECT_TRUE(same["psnr"].is_null());
  EXPECT_EQ(same["psnr_identical"], true);
  nlohmann::json found = OneLineObject(RunCli(cases[6].args), "patchwork read");
  EXPECT_EQ(found["detected"], true);
  nlohmann::json report = OneLineObject(RunCli(cases[7].args), "robustness");
  EXPECT_EQ(report["marks"][0]["cells"][0]["psnr_identical"].is_boolean(), true);
}

// What the schema file asks of a value: type, required, properties, items, allOf, anyOf and
// local $ref, the parts of JSON Schema it uses. "" when j satisfies def.
std::string SchemaFault(const nlohmann::json& j, const nlohmann::json& def,
                        const nlohmann::json& root) {
  if (def.contains("$ref")) {
    // Cuts off the 8 characters of the prefix, so "#/$defs/base" becomes "base". References of
    // another form are not supported.
    const std::string name = def["$ref"].get<std::string>().substr(std::string("#/$defs/").size());
    // Indexing a const nlohmann::json object with an absent key is undefined, so the name is
    // looked up first. When the definition fits there is no return, and keywords beside the $ref
    // are checked too.
    if (!root["$defs"].contains(name)) return "no definition " + name;
    if (std::string f = SchemaFault(j, root["$defs"][name], root); !f.empty()) return f;
  }
  if (def.contains("allOf"))
    for (const auto& part : def["allOf"])
      if (std::string f = SchemaFault(j, part, root); !f.empty()) return f;
  if (def.contains("anyOf")) {
    // Keeps the fault of the first alternative for the message and is cleared as soon as one fits,
    // so an empty string after the loop means success.
    std::string first;
    for (const auto& part : def["anyOf"]) {
      std::string f = SchemaFault(j, part, root);
      if (f.empty()) {
        first.clear();
        break;
      }
      if (first.empty()) first = f;
    }
    if (!first.empty()) return "none of anyOf: " + first;
  }
  if (def.contains("type")) {
    const auto is = [&](const std::string& type) {
      // 3 is an integer here, but 3.0 is not, because the parser stores it as floating point. A
      // type name that is not in the list matches nothing.
      return type == "object"    ? j.is_object()
             : type == "array"   ? j.is_array()
             : type == "string"  ? j.is_string()
             : type == "integer" ? j.is_number_integer()
             : type == "number"  ? j.is_number()
             : type == "boolean" ? j.is_boolean()
                                 : type == "null" && j.is_null();
    };
    bool any = false;
    // "type" may be one name or a list of names, of which one has to fit: ["string", "null"] takes
    // both "a" and null.
    if (def["type"].is_string())
      any = is(def["type"]);
    else
      for (const auto& type : def["type"]) any = any || is(type);
    if (!any) return j.dump() + " is not " + def["type"].dump();
  }
  // A value that is not an object fails here as lacking the key, even if the definition states no
  // type.
  if (def.contains("required"))
    for (const auto& key : def["required"])
      if (!j.is_object() || !j.contains(key.get<std::string>()))
        return "no key " + key.get<std::string>();
  // A listed key that is absent is no fault; "required" decides that. Keys the schema does not
  // list pass unnoticed. The key is put before the fault, so {"ok":true,"n":3.5} gives: n: 3.5 is
  // not "integer".
  if (def.contains("properties") && j.is_object())
    for (const auto& [key, sub] : def["properties"].items())
      if (j.contains(key))
        if (std::string f = SchemaFault(j[key], sub, root); !f.empty()) return key + ": " + f;
  if (def.contains("items") && j.is_array())
    for (const auto& item : j)
      if (std::string f = SchemaFault(item, def["items"], root); !f.empty()) return f;
  return "";
}

TEST(CliContract, SchemaCheckerRefusesWhatTheSchemaForbids) {
  // nlohmann reads a brace list as an object only when each element is a pair that starts with a
  // string. So {"string", "null"} stays an array of two type names, and the two parts of allOf
  // stay an array of objects.
  const nlohmann::json root = {
      {"$defs",
       {{"base", {{"type", "object"}, {"required", {"ok"}}}},
        {"r",
         {{"allOf",
           {{{"$ref", "#/$defs/base"}},
            {{"properties",
              {{"n", {{"type", "integer"}}}, {"s", {{"type", {"string", "null"}}}}}}}}}}}}}};
  const nlohmann::json& def = root["$defs"]["r"];
  // The refused cases fail in different places: the second lacks "ok", asked for through the $ref;
  // 3.5 is no integer; 1 is neither string nor null; and [1] is not an object.
  const struct {
    const char* json;
    bool fits;
  } cases[] = {{R"({"ok":true,"n":3,"s":null})", true},
               {R"({"n":3})", false},
               {R"({"ok":true,"n":3.5})", false},
               {R"({"ok":true,"s":1})", false},
               {R"([1])", false}};
  for (const auto& c : cases)
    EXPECT_EQ(SchemaFault(nlohmann::json::parse(c.json), def, root).empty(), c.fits) << c.json;
}

// Every line of a subcommand's --json output is one object of the schema's definition for it;
// -q changes nothing of it. Every subcommand is here.
TEST(CliContract, EveryReportFollowsTheSchemaFile) {
  const nlohmann::json schema =
      nlohmann::json::parse(ReadFileBytes(DataFile("../../docs/cli-json.schema.json")));
  TempDir dir;
  // RunCli works inside the test process, so the variable is set in its own environment. What a
  // command keeps under the user's data directory then lands in the temporary one.
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  const std::string in = dir.File("in.png"), grey = dir.File("grey.bmp");
  Image photo;  // the robust mark needs a picture, not noise
  ASSERT_TRUE(photo.Load(DataFile("robust/chelsea.jpg")));
  ASSERT_TRUE(photo.Save(in, kFormatPng));
  ASSERT_TRUE(testing::NoiseImage(96, 80, 8, 5, 30, 196).Save(grey, kFormatBmp));
  const std::string key = dir.File("key"), msg = dir.File("msg"), db = dir.File("cat.sqlite3");
  WriteFileBytes(key, "secret12\n");
  WriteFileBytes(msg, "Owner");
  testing::LocalHttpServer http;
  http.Serve("/f", testing::Respond(200, "body"));
  TempDir remote;
  testing::LocalFtpServer ftp(remote.path().string(), "u", "pw-json");
  ASSERT_TRUE(ftp.ok());
  WriteFileBytes(dir.File("ftp-password"), "pw-json\n");
  const auto F = [&](const char* name) { return dir.File(name); };
  std::filesystem::create_directory(F("marked"));

  // The order matters, because later cases read what earlier ones wrote: "lsb read" needs lsb.bmp,
  // psnr needs neg.png, and "robust read", "catalogue list" and scan need the picture or the
  // catalogue left by "robust embed".
  const struct {
    const char* schema;
    std::vector<std::string> args;
  } cases[] = {
      {"info", {"info", in}},
      {"convert", {"convert", in, F("c.bmp")}},
      {"lsb embed",
       {"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", key, in, msg,
        F("lsb.bmp")}},
      {"lsb read",
       {"lsb", "read", "--slot", "1", "--cipher", "xor", "--key-file", key, F("lsb.bmp"),
        F("lsb.out")}},
      {"lsb capacity", {"lsb", "capacity", "--slot", "2", in}},
      {"hide embed", {"hide", "embed", "--key-file", key, in, msg, F("hide.png")}},
      {"hide read",
       {"hide", "read", "--key-file", key, F("hide.png"), "--output-dir", F(""), "--force"}},
      {"hide capacity", {"hide", "capacity", in}},
      {"analyse", {"analyse", in}},
      {"robust embed",
       {"robust", "embed", "--key-file", key, "--id", "auto", "--catalogue", db, in,
        F("robust.png")}},
      {"robust read", {"robust", "read", "--key-file", key, F("robust.png")}},
      {"operation", {"text", "--text", "Owner", in, F("text.png")}},
      {"operation", {"blend", in, grey, F("blend.png")}},
      {"operation", {"rgb-view", in, F("rgb.png")}},
      {"operation", {"negative", in, F("neg.png")}},
      {"operation", {"thumbnail", in, F("thumb.png")}},
      {"operation", {"truecolor", grey, F("true.png")}},
      {"operation", {"grayscale", in, F("g.png")}},
      {"operation", {"gamma", "--value", "1.5", in, F("gamma.png")}},
      {"operation", {"rotate", "--angle", "10", in, F("rot.png")}},
      {"operation", {"noise", "--level", "9", "--seed", "1", in, F("noise.png")}},
      {"psnr_report", {"psnr", F("neg.png"), in}},
      {"download", {"download", http.Url("/f"), F("f.out")}},
      {"upload",
       {"upload", "--server", ftp.Address(), "--user", "u", "--password-file", F("ftp-password"),
        msg}},
      {"patchwork embed", {"patchwork", "embed", "--seed", "9", in, F("pw.bmp")}},
      {"patchwork read", {"patchwork", "read", "--seed", "9", F("pw.bmp"), in}},
      {"dct embed",
       {"dct", "embed", "--threshold", "40", "--message-file", msg, grey, F("dct.bmp")}},
      {"dct read", {"dct", "read", "--threshold", "40", F("dct.bmp"), grey, F("dct.out")}},
      {"batch", {"batch", "--type", "patchwork", "--seed", "3", "--output-dir", F("marked"), in}},
      {"robustness", {"robustness", in, "--marks", "patchwork", "--attacks", "none"}},
      {"catalogue list", {"catalogue", "list", "--catalogue", db}},
      {"scan", {"scan", "--key-file", key, "--catalogue", db, F("robust.png")}},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const std::string what = args[0] + " " + args[1];
    // Guards the lookup in the const schema below, and turns a misspelt definition name into a
    // plain failure.
    ASSERT_TRUE(schema["$defs"].contains(c.schema)) << c.schema;
    CliRun r = RunCli(args);
    // Stops at the first failing command, since the cases after it may depend on its file.
    ASSERT_EQ(r.status, 0) << what << ": " << r.err << r.out;
    std::istringstream lines(r.out);
    size_t count = 0;
    // Takes one or more lines and checks them one at a time, so a command may print several
    // objects. The count below catches one that prints nothing, which would otherwise pass.
    for (std::string line; std::getline(lines, line); ++count) {
      const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(j.is_object()) << what << ": " << line;
      CheckShape(j, what);
      EXPECT_EQ(SchemaFault(j, schema["$defs"][c.schema], schema), "") << what << ": " << line;
    }
    EXPECT_GT(count, 0u) << what;
    // Has to come before -q is inserted at the front, as args[0] would then no longer be the
    // subcommand.
    covered.insert(args[0]);
    // Quiet hides chatter, never the answer asked for (the random parts aside).
    if (std::string(c.schema) == "info" || std::string(c.schema) == "lsb capacity") {
      args.insert(args.begin(), "-q");
      EXPECT_EQ(RunCli(args).out, r.out) << what;
    }
  }
  // Fails when a subcommand of the table has no case above, so a new one cannot be added without a
  // report that fits the schema. First words alone are compared: one lsb case covers "lsb".
  for (const cli::SubcommandDef& def : cli::Subcommands())
    EXPECT_TRUE(covered.count(def.name)) << def.name;
  unsetenv("XDG_DATA_HOME");
}

// A subcommand that writes a picture and fails says so in its report too: "ok" false and the
// messages of stderr as "error".
TEST(CliContract, AFailedWriteReportsOkFalseAndTheError) {
  const nlohmann::json schema =
      nlohmann::json::parse(ReadFileBytes(DataFile("../../docs/cli-json.schema.json")));
  TempDir dir;
  const std::string in = DataFile("bmp/bmp24.bmp"), missing = dir.File("missing.png");
  WriteFileBytes(dir.File("key"), "secret12\n");
  const struct {
    std::vector<std::string> args;
    int status;
    // The "type" the failure report must carry. It need not be the command's name: "hide embed"
    // gives "sealed", and "lsb embed" with slot 2 gives "key2".
    const char* type;
  } cases[] = {
      {{"negative", missing, dir.File("o.png")}, 1, "negative"},
      {{"convert", in, dir.File("o.unknown")}, 2, "convert"},
      {{"hide", "embed", "--key-file", dir.File("key"), in, in, dir.File("o.jpg")}, 1, "sealed"},
      {{"lsb", "embed", "--slot", "2", "--cipher", "xor", "--key-file", dir.File("key"), in, in,
        dir.File("o.bmp")},
       1,
       "key2"},
      {{"patchwork", "embed", "--seed", "1", in, dir.File("o.bmp")}, 1, "patchwork"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    CliRun r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << args[0] << ": " << r.err;
    // Parsed without exceptions, so output that is not JSON shows up as a schema fault together
    // with its text.
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(SchemaFault(j, schema["$defs"]["failure"], schema), "") << r.out;
    EXPECT_EQ(j["ok"], false) << r.out;
    EXPECT_EQ(j["type"], c.type) << r.out;
    // Strips the program's name from the start of each line, while $1 puts back the newline
    // matched before it. "lorvessan-cli: a" and "lorvessan-cli: b" on two lines become "a" and "b"
    // on two lines. The "error" value has no final newline, so the comparison adds one.
    std::string err = std::regex_replace(r.err, std::regex("(^|\n)lorvessan-cli: "), "$1");
    EXPECT_EQ(j["error"].get<std::string>() + "\n", err) << args[0];
  }
}

// "-" as every input that is a picture and every output that is one: the bytes out decode as
// the picture the same command writes to a file.
TEST(CliContract, DashInAndOutForEveryPictureSubcommand) {
  TempDir dir;
  const std::string in = dir.File("in.png"), grey = dir.File("grey.bmp");
  Image photo;  // the robust mark needs a picture, not noise
  ASSERT_TRUE(photo.Load(DataFile("robust/chelsea.jpg")));
  ASSERT_TRUE(photo.Save(in, kFormatPng));
  ASSERT_TRUE(testing::NoiseImage(96, 80, 8, 7, 30, 196).Save(grey, kFormatBmp));
  WriteFileBytes(dir.File("key"), "secret12\n");
  WriteFileBytes(dir.File("msg"), "Owner");
  // The three embeds here, lsb, hide and dct, prepare pictures that the matching read cases take
  // on standard input.
  ASSERT_EQ(RunCli({"lsb", "embed", "--slot", "1", "--cipher", "xor", "--key-file", dir.File("key"),
                    in, dir.File("msg"), dir.File("lsb.bmp")})
                .status,
            0);
  ASSERT_EQ(RunCli({"hide", "embed", "--key-file", dir.File("key"), in, dir.File("msg"),
                    dir.File("hide.png")})
                .status,
            0);
  ASSERT_EQ(RunCli({"dct", "embed", "--threshold", "40", "--message-file", dir.File("msg"), grey,
                    dir.File("dct.bmp")})
                .status,
            0);
  // Bare names such as key, msg and grey.bmp work because Shell changes into dir. Without
  // --format, the lsb, patchwork and dct embeds send a bitmap to standard output and the hide and
  // robust embeds a PNG, whereas convert refuses to guess.
  const struct {
    std::string args;
    // Either a path that dir.File has already made, like in and grey, or a bare name such as
    // "lsb.bmp". The loop passes both through dir.File, which therefore has to leave a full path
    // as it is.
    std::string stdin_file;
    int format;  // of the picture on standard output; kFormatUnknown: a report, not a picture
  } cases[] = {
      {"info -", in, kFormatUnknown},
      {"convert - - --format tga", in, kFormatTga},
      {"lsb embed --slot 1 --cipher xor --key-file key - msg -", in, kFormatBmp},
      {"lsb read --slot 1 --cipher xor --key-file key - -", "lsb.bmp", kFormatUnknown},
      {"lsb capacity --slot 1 -", in, kFormatUnknown},
      {"hide embed --key-file key - msg -", in, kFormatPng},
      {"hide embed --key-file key - msg - --format bmp", in, kFormatBmp},
      {"hide read --key-file key - --output-dir . --force", "hide.png", kFormatUnknown},
      {"hide capacity -", in, kFormatUnknown},
      {"analyse -", in, kFormatUnknown},
      {"robust embed --key-file key --id 00000000000004d2 - -", in, kFormatPng},
      {"robust embed --key-file key --id 00000000000004d2 - - --format tiff", in, kFormatTif},
      {"robust read --key-file key -", in, kFormatUnknown},
      {"text --text Owner - - --format png", in, kFormatPng},
      {"blend - grey.bmp - --format png", in, kFormatPng},
      {"rgb-view - - --format png", in, kFormatPng},
      {"negative - - --format png", in, kFormatPng},
      {"thumbnail - - --format png", in, kFormatPng},
      {"truecolor - - --format png", grey, kFormatPng},
      {"grayscale - - --format png", in, kFormatPng},
      {"gamma --value 2 - - --format png", in, kFormatPng},
      {"rotate --angle 5 - - --format png", in, kFormatPng},
      {"noise --level 5 - - --format png", in, kFormatPng},
      {"psnr - in.png", in, kFormatUnknown},
      {"psnr in.png -", in, kFormatUnknown},
      {"patchwork embed --seed 4 - -", in, kFormatBmp},
      {"patchwork read --seed 4 - in.png", in, kFormatUnknown},
      {"dct embed --threshold 40 --message-file msg - -", grey, kFormatBmp},
      {"dct read --threshold 40 - grey.bmp -", "dct.bmp", kFormatUnknown},
      {"robustness - --marks patchwork --attacks none", in, kFormatUnknown},
  };
  for (const auto& c : cases) {
    // The shell truncates "out" for each run, so a picture from the case before cannot pass for
    // this one. p.out is empty here, because the output went to that file.
    Process p = Shell(dir, c.args, "<'" + dir.File(c.stdin_file) + "' >'" + dir.File("out") + "'");
    ASSERT_EQ(p.status, 0) << c.args << ": " << p.err;
    const std::string out = ReadFileBytes(dir.File("out"));
    EXPECT_FALSE(out.empty()) << c.args;
    if (c.format != kFormatUnknown) {
      Image written;
      // The name "out" has no extension, so the format found can come only from the bytes
      // themselves.
      ASSERT_TRUE(written.Load(dir.File("out"))) << c.args << ": " << written.GetLastError();
      EXPECT_EQ(written.GetType(), c.format) << c.args;
    }
    // A command that took "-" for a file name would have left such a file in dir, its working
    // directory.
    EXPECT_FALSE(std::filesystem::exists(dir.File("-"))) << c.args;
  }
}

}  // namespace
}  // namespace lorvessan

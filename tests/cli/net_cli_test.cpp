// lorvessan-cli download and upload against real servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "cli_runner.h"
#include "support/local_servers.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

using testing::LocalFtpServer;
using testing::LocalHttpServer;
using testing::ReadFileBytes;
using testing::Respond;
using testing::TempDir;

TEST(CliDownload, WritesEveryByteAndPrintsStatusAndRate) {
  LocalHttpServer server;
  std::string bytes(5000, '\0');
  // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once, including
  // zero, CR and LF. A download that treated the body as text or stopped at a zero byte would not
  // match.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  server.Serve("/img.png", Respond(200, bytes));
  TempDir dir;
  CliRun r = RunCli({"download", server.Url("/img.png"), dir.File("img.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("img.png")), bytes);
  // The rate is measured, so only its form is known.
  EXPECT_TRUE(std::regex_match(
      r.out,
      std::regex(
          "Normal\nDownload rate: [0-9]+ bytes/sec\nReceived: 5000 bytes, HTTP status 200\n")))
      << r.out;
}

TEST(CliDownload, AnErrorStatusAndADeadServerFailAndWriteNothing) {
  LocalHttpServer server;
  TempDir dir;
  // No response was registered for this path, so the server answers with 404. The error page must
  // not end up in the output file.
  CliRun page = RunCli({"download", server.Url("/nothing"), dir.File("page.html")});
  EXPECT_EQ(page.status, 1) << page.err;
  EXPECT_NE(page.err.find("404"), std::string::npos) << page.err;
  // rfind with position 0 can match at the very start and nowhere else, so this tests for a
  // prefix.
  EXPECT_EQ(page.err.rfind("lorvessan-cli: ", 0), 0u) << page.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("page.html")));

  // The output file exists beforehand, to show that a failed connection neither empties nor
  // removes it.
  testing::WriteFileBytes(dir.File("keep.bin"), "old");
  std::string dead = "http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/x";
  CliRun r = RunCli({"download", dead, dir.File("keep.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Couldn't connect"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(dir.File("keep.bin")), "old");
}

TEST(CliDownload, UsageAndHelp) {
  // The output file is missing, which is a usage error.
  EXPECT_EQ(RunCli({"download", "http://x"}).status, 2);
  CliRun help = RunCli({"download", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("URL"), std::string::npos);
  EXPECT_EQ(RunCli({"upload", "--help"}).status, 0);
}

TEST(CliUpload, SendsTheFilesInSortedOrderUnderTheirNames) {
  TempDir remote, local;
  LocalFtpServer server(remote.path().string(), "cli", "pw-cli-1");
  ASSERT_TRUE(server.ok());
  // The server expects the password without the newline, so the upload works only if the command
  // strips the line end from the file.
  testing::WriteFileBytes(local.File("password"), "pw-cli-1\n");
  testing::WriteFileBytes(local.File("zeta.bmp"), "Z");
  // The length is given because a string built from the literal alone would stop at the zero byte.
  // CR and LF are in there to catch a transfer that rewrites line ends.
  testing::WriteFileBytes(local.File("alpha.bmp"), std::string("A\0\r\n", 4));
  // zeta.bmp is named before alpha.bmp, so the order the server sees comes from sorting and not
  // from the command line.
  CliRun r = RunCli({"upload", "--server", server.Address(), "--user", "cli", "--password-file",
                     local.File("password"), local.File("zeta.bmp"), local.File("alpha.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Files uploaded\n");
  // The server sees bare file names, without the local directory.
  EXPECT_EQ(server.Received(), (std::vector<std::string>{"alpha.bmp", "zeta.bmp"}));
  EXPECT_EQ(ReadFileBytes(remote.File("alpha.bmp")), std::string("A\0\r\n", 4));

  // 530 is the FTP reply for a failed login. The message must carry it but not the password that
  // was tried, and the count of received files stays at the 2 from the first upload.
  testing::WriteFileBytes(local.File("wrong"), "nope");
  CliRun denied = RunCli({"upload", "--server", server.Address(), "--user", "cli",
                          "--password-file", local.File("wrong"), local.File("zeta.bmp")});
  EXPECT_EQ(denied.status, 1);
  EXPECT_NE(denied.err.find("530"), std::string::npos) << denied.err;
  EXPECT_EQ(denied.err.find("nope"), std::string::npos);
  EXPECT_EQ(server.Received().size(), 2u);
}

TEST(CliUpload, NothingAcceptedIsNotReportedAsUploaded) {
  TempDir remote, local;
  LocalFtpServer server(remote.path().string(), "cli", "pw-cli-2");
  ASSERT_TRUE(server.ok());
  testing::WriteFileBytes(local.File("password"), "pw-cli-2\n");
  // Neither file was ever created, though the login data is right. With nothing sent, the command
  // must fail and keep "Files uploaded" off stdout.
  CliRun r = RunCli({"upload", "--server", server.Address(), "--user", "cli", "--password-file",
                     local.File("password"), local.File("gone-1.bmp"), local.File("gone-2.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No file was uploaded"), std::string::npos) << r.err;
}

// A FIFO that nobody writes, as a file to upload or as the password file, ends the command
// with its message instead of holding it for ever.
TEST(CliUpload, AFifoWithNoWriterDoesNotHoldTheUpload) {
  TempDir remote, local;
  LocalFtpServer server(remote.path().string(), "cli", "pw-cli-3");
  ASSERT_TRUE(server.ok());
  testing::WriteFileBytes(local.File("password"), "pw-cli-3\n");
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and here nobody
  // does.
  ASSERT_EQ(::mkfifo(local.File("fifo").c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"upload", "--server", server.Address(), "--user", "cli", "--password-file",
       local.File("password"), local.File("fifo")},
      {"upload", "--server", server.Address(), "--user", "cli", "--password-file",
       local.File("fifo"), local.File("password")},
  };
  for (const std::vector<std::string>& command : commands) {
    // Index 6 is the path after --password-file. It ends in "password" for the first command and
    // in "fifo" for the second, which tells the two apart in a failure.
    SCOPED_TRACE(command[6]);
    // Shared between the test and the thread, because after a timeout the test returns while the
    // thread may still be running and need the promise.
    auto done = std::make_shared<std::promise<CliRun>>();
    std::future<CliRun> result = done->get_future();
    // Detached, since joining a command that hangs would hang the test as well. The command is
    // captured by copy because the vector it comes from may be gone by then.
    std::thread([command, done] { done->set_value(RunCli(command)); }).detach();
    // This must stay an ASSERT: get() below would wait without limit if the result were not ready.
    // The 20 seconds are an upper bound, not a delay.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get().status, 1);
  }
}

TEST(CliUpload, ALineBreakInsideThePasswordFileIsRefusedBeforeConnecting) {
  TempDir remote, local;
  LocalFtpServer server(remote.path().string(), "cli", "pw");
  ASSERT_TRUE(server.ok());
  testing::WriteFileBytes(remote.File("victim.txt"), "keep me");
  // FTP ends each command with CR LF, so this text sent as it is would log in with "pw", the right
  // password, and then give DELE as a second command. The untouched victim.txt and the empty list
  // of received files show that nothing of it reached the server.
  testing::WriteFileBytes(local.File("password"), "pw\r\nDELE victim.txt\n");
  testing::WriteFileBytes(local.File("a.bmp"), "A");
  CliRun r = RunCli({"upload", "--server", server.Address(), "--user", "cli", "--password-file",
                     local.File("password"), local.File("a.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line break"), std::string::npos) << r.err;
  // The refusal names the problem without quoting the content of the password file.
  EXPECT_EQ(r.err.find("DELE"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(remote.File("victim.txt")), "keep me");
  EXPECT_TRUE(server.Received().empty());
}

TEST(CliUpload, MissingPasswordFileOrOptionsFail) {
  TempDir dir;
  testing::WriteFileBytes(dir.File("a.bmp"), "A");
  // No server is started for this test; the error has to name the absent password file.
  CliRun no_file = RunCli({"upload", "--server", "127.0.0.1", "--user", "u", "--password-file",
                           dir.File("absent"), dir.File("a.bmp")});
  EXPECT_EQ(no_file.status, 1);
  EXPECT_NE(no_file.err.find("absent"), std::string::npos);
  // --server and --password-file are left out, so this is a usage error and exits with 2.
  EXPECT_EQ(RunCli({"upload", "--user", "u", dir.File("a.bmp")}).status, 2);
}

}  // namespace
}  // namespace lorvessan

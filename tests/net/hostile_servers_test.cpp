// The network code against servers that misbehave on purpose, each a small socket server in a
// thread of the test on 127.0.0.1: headers without end, a body without end, silence after the
// connection, and an FTP server that refuses one step of the dialogue. Every case must end by
// itself within its time-out, with a status that says what happened.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "net/internet.h"
#include "net/webgrab.h"
#include "support/temp_dir.h"

namespace lorvessan {
namespace {

// Runs the download and FTP code against a raw socket server whose handler plays one kind of bad
// behaviour, then checks the result and the error text. RawServer owns the listening socket and a
// thread; a test passes it a handler, points a CWebGrab or CInternetSession at its address and
// lets the destructor stop it. Handlers must keep looking at the stop flag or at failed sends,
// because the destructor waits for them. One test forks to measure memory, and the last needs no
// server.
constexpr const char* kPassword = "hostile-secret-9";

// Accepts connections and runs the handler on each until the test ends.
class RawServer {
 public:
  explicit RawServer(std::function<void(int fd, const std::atomic<bool>& stop)> handler)
      : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);
    // Keeps a proxy set in the environment from taking the requests meant for 127.0.0.1.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one, which getsockname reads back. If
    // any of the steps fails, port_ stays 0.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        listen(listen_fd_, 4) == 0)
      port_ = ntohs(addr.sin_port);
    // Started after listen, so a client may connect at once and wait in the queue. Handlers run on
    // this one thread, so connections are served one after another.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        handler_(fd, stop_);
        close(fd);
      }
    });
  }
  ~RawServer() {
    // The flag has to be set before the join, or the loop would not end. The socket is closed last
    // because the thread polls it until then.
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::function<void(int, const std::atomic<bool>&)> handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Returns false once the client has closed the connection, which is how the endless handlers below
// end before the test stops them. A send may take only part of the text, so the loop goes on from
// the bytes already taken.
bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

// Reads until the blank line that ends a request, or a line for the FTP case.
std::string ReadUntil(int fd, const std::string& end, const std::atomic<bool>& stop) {
  std::string got;
  char c;
  while (!stop && got.find(end) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // One byte per call, so nothing after the terminator is taken from the socket: with a USER
    // line and a PASS line both queued, the second stays for the next call. A closed connection
    // ends the loop and returns what came, perhaps nothing.
    if (recv(fd, &c, 1, 0) != 1) break;
    got += c;
  }
  return got;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct HttpCase {
  const char* name;
  std::function<void(int, const std::atomic<bool>&)> server;
  uint64_t max_bytes;
  std::string expected_status;
};

TEST(HostileHttpServer, EveryMisbehaviourEndsWithAStatus) {
  const HttpCase cases[] = {
      {"endless headers",
       [](int fd, const std::atomic<bool>& stop) {
         ReadUntil(fd, "\r\n\r\n", stop);
         if (!SendAll(fd, "HTTP/1.1 200 OK\r\n")) return;
         // Each line is only about 1 KB, so it is their sum that has to trip the limit, unlike the
         // next case, where a single line does.
         for (int i = 0; !stop && SendAll(fd, "X-Filler-" + std::to_string(i) + ": " +
                                                  std::string(1000, 'a') + "\r\n");
              ++i) {
         }
       },
       CWebGrab::kDefaultMaxBytes, kHeadersTooLargeMessage},
      {"one header line without end",
       [](int fd, const std::atomic<bool>& stop) {
         ReadUntil(fd, "\r\n\r\n", stop);
         if (!SendAll(fd, "HTTP/1.1 200 OK\r\nX-Endless: ")) return;
         const std::string piece(64 * 1024, 'a');
         while (!stop && SendAll(fd, piece)) {
         }
       },
       CWebGrab::kDefaultMaxBytes, kHeaderLineTooLongMessage},
      {"endless body",
       [](int fd, const std::atomic<bool>& stop) {
         ReadUntil(fd, "\r\n\r\n", stop);
         // There is no Content-Length, so the size cannot be known in advance and the limit has to
         // be found by counting; 1 << 20 is the 1048576 in the message.
         if (!SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
         const std::string piece(64 * 1024, 'b');
         while (!stop && SendAll(fd, piece)) {
         }
       },
       1 << 20, "The file is larger than 1048576 bytes, the most a download may hold"},
      {"accepts and never answers",
       [](int fd, const std::atomic<bool>& stop) {
         ReadUntil(fd, "\r\n\r\n", stop);
         while (!stop) ReadUntil(fd, "never", stop);
       },
       CWebGrab::kDefaultMaxBytes, "No data moved for 1000 ms; the transfer was stopped"},
  };
  for (const HttpCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.server);
    CWebGrab grab;
    grab.m_receiveTimeout = 1000;
    grab.m_maxBytes = c.max_bytes;
    std::string data;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(grab.GetFile(server.Url(), data));
    EXPECT_LT(SecondsSince(start), 20.0);  // ends by itself, well within the test's life
    EXPECT_EQ(grab.GetErrorMessage(), c.expected_status);
    EXPECT_LE(data.size(), c.max_bytes);
  }
}

// A line-based FTP server that answers every step but those named in refused.
void FtpRefusing(int fd, const std::atomic<bool>& stop, const std::string& refused) {
  if (refused == "greeting") {
    SendAll(fd, "421 Service not available, closing control connection\r\n");
    return;
  }
  SendAll(fd, "220 Hostile FTP ready\r\n");
  while (!stop) {
    std::string line = ReadUntil(fd, "\r\n", stop);
    if (line.empty()) return;
    std::string command = line.substr(0, line.find_first_of(" \r"));
    // The spaces on both sides make this a whole-word match, so a refused text of "EPRT PORT"
    // covers either command but no fragment of one.
    if ((" " + refused + " ").find(" " + command + " ") != std::string::npos) {
      SendAll(fd, "550 " + command + " refused by this server\r\n");
      continue;
    }
    // Commands not listed, such as TYPE and EPRT, get 200. STOR gets an error even when it is not
    // in refused, so no case ends with a stored file.
    if (command == "USER")
      SendAll(fd, "331 Password required\r\n");
    else if (command == "PASS")
      SendAll(fd, "230 Logged in\r\n");
    else if (command == "PWD")
      SendAll(fd, "257 \"/\" is the current directory\r\n");
    else if (command == "QUIT")
      return (void)SendAll(fd, "221 Bye\r\n");
    else if (command == "STOR")
      SendAll(fd, "553 Could not create file\r\n");  // never stores
    else
      SendAll(fd, "200 OK\r\n");
  }
}

TEST(HostileFtpServer, EachRefusedStepFailsWithTheServersReply) {
  struct Case {
    const char* refused;
    bool login_fails;
    const char* reply;  // in the error of a failed login
  };
  const Case cases[] = {
      {"greeting", true, "421"},
      {"USER", true, "550 USER refused"},
      {"PASS", true, "550 PASS refused"},
      {"PWD", false, ""},  // libcurl goes on without the current folder
      {"TYPE", false, ""},
      {"EPRT PORT", false, ""},  // no active data connection is possible
      {"STOR", false, ""},
  };
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("up.bin"), "payload");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    const std::string refused = c.refused;
    RawServer server(
        [refused](int fd, const std::atomic<bool>& stop) { FtpRefusing(fd, stop, refused); });
    CInternetSession session;
    InternetLimits limits;
    limits.connect_timeout_s = 5;
    limits.stall_timeout_ms = 2000;
    session.SetLimits(limits);
    std::string error;
    auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CFtpConnection> connection =
        session.GetFtpConnection(server.Address(), "tester", kPassword, error);
    if (c.login_fails) {
      EXPECT_EQ(connection, nullptr);
      EXPECT_NE(error.find(c.reply), std::string::npos) << error;
    } else {
      ASSERT_NE(connection, nullptr) << error;
      EXPECT_FALSE(connection->PutFile(dir.File("up.bin"), "up.bin"));
      connection->Close();
    }
    EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
    EXPECT_LT(SecondsSince(start), 20.0);
  }
}

// A body dripped a byte at a time never stalls, but it is far below the low-speed limit.
TEST(HostileHttpServer, ADrippedBodyIsStoppedByTheLowSpeedLimit) {
  // One byte every 200 ms is about 5 bytes per second. The gaps stay far under the 5000 ms stall
  // limit, so it is the low-speed rule, set to 2 s, that has to end it.
  RawServer server([](int fd, const std::atomic<bool>& stop) {
    ReadUntil(fd, "\r\n\r\n", stop);
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    while (!stop && SendAll(fd, "d")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  CInternetSession session;
  InternetLimits limits;
  limits.stall_timeout_ms = 5000;
  limits.low_speed_time_s = 2;
  session.SetLimits(limits);
  std::string error;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<CHttpFile> file = session.OpenURL(server.Url(), false, error);
  ASSERT_NE(file, nullptr) << error;
  char buffer[256];
  long n = 0;
  while ((n = file->Read(buffer, sizeof buffer, error)) > 0) {
  }
  // Zero would mean a normal end of the body; a negative value is the error.
  EXPECT_LT(n, 0);
  EXPECT_NE(error.find("too slow"), std::string::npos) << error;
  EXPECT_LT(SecondsSince(start), 15.0);
}

// A body that moves fast enough for the low-speed bar but never ends is stopped by the whole
// download's time limit, given to the download or by the settings file.
TEST(HostileHttpServer, AnEndlessSteadyBodyIsStoppedByTheTimeLimit) {
  RawServer server([](int fd, const std::atomic<bool>& stop) {
    ReadUntil(fd, "\r\n\r\n", stop);
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    const std::string piece(400, 's');  // 4 KB/s, above the 1 KB/s bar
    while (!stop && SendAll(fd, piece)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  testing::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::filesystem::create_directories(config.path() / "lorvessan");
  // Matters for the second case, where a limit of 0 on the grab leaves the choice to the settings.
  // Both ways give 1 second, so one message fits both.
  testing::WriteFileBytes(config.File("lorvessan/lorvessan.conf"), "[Limits]\nDownloadSeconds=1\n");
  const struct {
    const char* what;
    uint32_t given;
  } cases[] = {{"given to the download", 1}, {"from the settings", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CWebGrab grab;
    grab.m_timeLimitS = c.given;
    std::string data;
    EXPECT_FALSE(grab.GetFile(server.Url(), data));
    EXPECT_EQ(grab.GetErrorMessage(),
              "The download took longer than 1 seconds, the most it may take; the transfer was "
              "stopped");
  }
  ::unsetenv("XDG_CONFIG_HOME");
}

#if !defined(__SANITIZE_ADDRESS__)
// The second number in statm is the resident set in pages, so 100 pages of 4096 bytes give 400 KB.
// The result is 0 when the file cannot be read.
long ResidentKb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A body without a length arrives whole, and the download's peak stays near one copy of it.
TEST(HostileHttpServer, ABodyWithoutALengthTakesAboutOneCopyOfMemory) {
  constexpr size_t kBody = size_t{48} << 20;
  RawServer server([](int fd, const std::atomic<bool>& stop) {
    ReadUntil(fd, "\r\n\r\n", stop);
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
    std::string piece(1 << 16, 'x');
    for (size_t sent = 0; !stop && sent < kBody; sent += piece.size()) {
      // Marks each 64 KB piece with a letter by its number: piece 0 starts with 'a', piece 1 with
      // 'b', and piece 26 with 'a' again.
      piece[0] = char('a' + (sent >> 16) % 26);
      if (!SendAll(fd, piece)) return;
    }
  });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // ru_maxrss is the peak over a process's whole life, so the download runs in a child, apart from
  // the peaks of earlier tests. The server thread is not copied by fork and keeps serving from the
  // parent.
  pid_t child = ::fork();
  if (child == 0) {
    long before = ResidentKb();
    CWebGrab grab;
    std::string data;
    long report[2] = {grab.GetFile(server.Url(), data) ? long(data.size()) : -1, 0};
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    report[1] = usage.ru_maxrss - before;
    // -1 reports a failed download and -2 a body of full size with the wrong byte at 65536, the
    // start of piece 1. The size is tested first, which keeps the index in range.
    if (report[0] == long(kBody) && data[size_t(1) << 16] != 'b') report[0] = -2;
    // The child then leaves by _exit, so no destructors run: ~RawServer would join a thread that
    // this process does not have.
    ssize_t written = ::write(fds[1], report, sizeof report);
    ::_exit(written == sizeof report ? 0 : 1);
  }
  ::close(fds[1]);
  long report[2] = {0, 0};
  // The parent has closed its own write end, so a child that dies without reporting makes this
  // read return 0 instead of waiting for ever.
  ASSERT_EQ(::read(fds[0], report, sizeof report), ssize_t(sizeof report));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(report[0], long(kBody));
  // The body is 49152 KB, so the growth must stay below 61440 KB; two full copies would need 98304
  // KB.
  EXPECT_LT(report[1], long(kBody / 1024) * 5 / 4) << "peak growth in KB";
}
#endif

TEST(FtpLogin, ALineBreakInTheUserOrPasswordNeverReachesTheServer) {
  const std::pair<const char*, std::string> cases[] = {
      {"tester\r\nDELE victim.txt", kPassword},
      {"tester", std::string(kPassword) + "\nDELE victim.txt"},
      {"tester", std::string(kPassword) + "\rDELE victim.txt"},
      {"tester", std::string("pw\0DELE", 7)},
  };
  for (const auto& [user, password] : cases) {
    SCOPED_TRACE(user);
    // Declared before the server, whose thread counts into it until the destructor has joined.
    std::atomic<int> lines{0};
    RawServer server([&lines](int fd, const std::atomic<bool>& stop) {
      SendAll(fd, "220 ready\r\n");
      while (!stop && !ReadUntil(fd, "\r\n", stop).empty()) {
        ++lines;
        SendAll(fd, "200 OK\r\n");
      }
    });
    CInternetSession session;
    std::string error;
    EXPECT_EQ(session.GetFtpConnection(server.Address(), user, password, error), nullptr);
    EXPECT_NE(error.find("line break"), std::string::npos) << error;
    // Not even USER arrived, so a bad password has to be found before the login starts, not when
    // its own turn comes.
    EXPECT_EQ(lines, 0);
  }
}

TEST(RedactSecret, EveryOccurrenceOfEveryLengthInOnePass) {
  struct Case {
    const char* text;
    const char* secret;
    const char* expected;
  };
  // Each match becomes eight stars whatever its length, so the result does not show how long the
  // secret was. The replacement is not searched again, or "***" would keep matching inside its own
  // stars. An empty secret changes nothing.
  const Case cases[] = {
      {"530 bad password s3cret for s3cret", "s3cret", "530 bad password ******** for ********"},
      {"530 user *** refused", "***", "530 user ******** refused"},
      {"echo ********", "********", "echo ********"},
      {"530 x", "x", "530 ********"},
      {"ab", "ab", "********"},
      {"nothing here", "zz", "nothing here"},
      {"left alone", "", "left alone"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactSecret(c.text, c.secret), c.expected) << c.text;
}

}  // namespace
}  // namespace lorvessan

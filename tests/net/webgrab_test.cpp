// CWebGrab against a real HTTP server on 127.0.0.1.
#include "net/webgrab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "support/local_servers.h"
#include "ui/debug.h"

namespace lorvessan {
namespace {

using testing::HttpResponse;
using testing::LocalHttpServer;
using testing::Respond;

// Checks CWebGrab end to end against a local HTTP server, and the status texts of its session
// class by calling the callback directly. Most tests register a response, run GetFile and compare
// the data, the error text and the rate; KnownBytes makes bodies whose content can be worked out
// again. The order and wording of the transfer's phases are read from debug lines, which
// DebugCapture gathers, so it has to exist before the download starts. What stays in the data
// string after a failure depends on the kind of failure, and the tests pin that down case by case.
std::string KnownBytes(size_t size) {
  std::string bytes(size, '\0');
  // The product alone repeats every 256 bytes; adding i / 251 shifts it so that neighbouring
  // blocks differ. Byte 0 is 0 but byte 256 is 1, so a lost or swapped block shows up.
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Collects the debug lines written while it lives.
class DebugCapture {
 public:
  DebugCapture() {
    SetDebugSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // The sink holds a pointer to this object, so it is removed before the members are destroyed.
  ~DebugCapture() { SetDebugSink({}); }
  std::vector<std::string> Lines(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // Keeps the lines that start with the prefix and takes off both the prefix and the last
    // character, the line end: "P: abc" and a newline give "abc" for the prefix "P: ".
    for (const std::string& l : lines_)
      if (l.rfind(prefix, 0) == 0)
        out.push_back(l.substr(prefix.size(), l.size() - prefix.size() - 1));
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(WebGrab, DownloadsEveryByteWithPhasesInOrder) {
  LocalHttpServer server;
  const std::string bytes = KnownBytes(300'000);
  server.Serve("/image.bmp", Respond(200, bytes));
  DebugCapture debug;

  CWebGrab grab;
  // Old content, to show that the download replaces the string and does not append to it.
  std::string data = "old";
  ASSERT_TRUE(grab.GetFile(server.Url("/image.bmp"), data));
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(grab.m_statusCode, 200u);
  EXPECT_NE(grab.m_rawHeaders.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(grab.m_rawHeaders.find("Content-Length: 300000\r\n"), std::string::npos);
  EXPECT_EQ(grab.GetErrorMessage(), "");  // the last status of a success is empty
  EXPECT_EQ(server.LastUserAgent(), "Lorvessan");
  // A measured rate, even within the first second: more than the bytes, as they took less.
  EXPECT_GT(grab.GetRate(), 0.0);

  const std::vector<std::string> expected = {
      "",  // handle created
      "Resolving name for 127.0.0.1",
      "Resolved name for 127.0.0.1",
      "Connecting to socket address ",
      "Connected to socket address",
      "Sending request...",
      "Request sent",
      "Response received",
      "Request complete, dwResult = 00000001, dwError = 00000000",
      "Closing the connection to the server",
      "Connection to the server closed",
  };
  EXPECT_EQ(debug.Lines("CWebGrabSession::OnStatusCallback: "), expected);
  std::vector<std::string> statuses = debug.Lines("CWebGrabSession::SetStatus: ");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "");
  // The number is a running total, small after an early read and equal to the body at the end.
  // These texts carry no rate, unlike those of the slow download below.
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Read 300000 bytes"), statuses.end());
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Read 4095 bytes"), statuses.end());
}

TEST(WebGrab, StatusWindowFollowsTheTransferAndTheUserAgentIsSent) {
  struct RecordingWindow : StatusWindow {
    void SetWindowText(const std::string& text) override { texts.push_back(text); }
    void RedrawNow() override { ++redraws; }
    std::vector<std::string> texts;
    int redraws = 0;
  } window;
  LocalHttpServer server;
  server.Serve("/x", Respond(200, "12345"));
  CWebGrab grab;
  std::string data;
  ASSERT_TRUE(grab.GetFile(server.Url("/x"), data, "Tester/1.0", &window));
  EXPECT_EQ(server.LastUserAgent(), "Tester/1.0");
  EXPECT_NE(std::find(window.texts.begin(), window.texts.end(), "Read 5 bytes"),
            window.texts.end());
  EXPECT_EQ(window.texts.back(), "");
  // Each new text has to be followed by one redraw, so the two counts match.
  EXPECT_EQ(window.redraws, int(window.texts.size()));
}

TEST(WebGrab, SlowDownloadMeasuresBytesPerSecond) {
  LocalHttpServer server;
  const std::string bytes = KnownBytes(200 * 1024);
  server.Serve("/slow", Respond(200, bytes, HttpResponse::Mode::kSlow, 1.4));
  DebugCapture debug;

  CWebGrab grab;
  std::string data;
  ASSERT_TRUE(grab.GetFile(server.Url("/slow"), data));
  EXPECT_EQ(data, bytes);
  // The body came in pieces over 1.4 s: the rate is the bytes over the time they took,
  // never the byte count.
  double rate = grab.GetRate();
  // Dividing the bytes by the rate gives the time back: 204800 bytes at about 146286 per second
  // took 1.4 s, shown as 142.9 Kb/s. The lower bound sits under 1.4 and the upper one far above
  // it, because the measured time varies with the machine.
  double seconds = double(bytes.size()) / rate;
  EXPECT_GE(seconds, 1.0) << rate;
  EXPECT_LT(seconds, 30.0) << rate;
  std::vector<std::string> statuses = debug.Lines("CWebGrabSession::SetStatus: ");
  std::string last_read;
  for (const std::string& s : statuses)
    if (s.rfind("Read ", 0) == 0) last_read = s;
  char expected[64];
  std::snprintf(expected, sizeof expected, "Read 204800 bytes (%0.1f Kb/s)", rate / 1024.0);
  EXPECT_EQ(last_read, expected);
}

TEST(WebGrab, ErrorStatusFailsWithItsStatusLine) {
  LocalHttpServer server;
  server.Serve("/broken", Respond(500, "oops"));
  const std::pair<const char*, const char*> cases[] = {{"/missing.png", "404"}, {"/broken", "500"}};
  for (const auto& [path, code] : cases) {
    SCOPED_TRACE(path);
    CWebGrab grab;
    std::string data = "old";
    EXPECT_FALSE(grab.GetFile(server.Url(path), data));
    EXPECT_EQ(grab.m_statusCode, uint32_t(std::stoi(code)));
    // The error page is not the file asked for: nothing is kept.
    EXPECT_EQ(data, "");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(grab.GetErrorMessage().rfind(std::string("HTTP/1.1 ") + code, 0), 0u)
        << grab.GetErrorMessage();
  }
}

TEST(WebGrab, DroppedConnectionFailsAndKeepsWhatArrived) {
  LocalHttpServer server;
  server.Serve("/drop", Respond(200, KnownBytes(100'000), HttpResponse::Mode::kDropHalf));
  CWebGrab grab;
  std::string data;
  EXPECT_FALSE(grab.GetFile(server.Url("/drop"), data));
  // Unlike an error status, a broken transfer leaves the half that came, 50000 of 100000 bytes.
  EXPECT_EQ(data, KnownBytes(100'000).substr(0, 50'000));
  EXPECT_EQ(grab.GetErrorMessage(), grab.m_errorText);
  EXPECT_NE(grab.GetErrorMessage().find("50000 bytes remaining"), std::string::npos)
      << grab.GetErrorMessage();
  // The rate of the last completed read stays.
  EXPECT_GT(grab.GetRate(), 0.0);
}

struct FailureCase {
  const char* name;
  std::string address;
  const char* message_part;
};

TEST(WebGrab, AddressesThatCannotBeOpened) {
  LocalHttpServer server;
  int refused = testing::RefusedPort();
  // This redirect starts from an allowed http address, so the scheme check has to cover the target
  // as well.
  server.Serve("/to-ftp",
               Respond(302, "", HttpResponse::Mode::kWhole, 0,
                       "Location: ftp://127.0.0.1:" + std::to_string(refused) + "/x\r\n"));
  const FailureCase cases[] = {
      {"address left at http://", "http://", "URL"},
      {"refused port", "http://127.0.0.1:" + std::to_string(refused) + "/a.bmp", "connect"},
      {"ftp is not downloaded", "ftp://127.0.0.1:" + std::to_string(refused) + "/a", "ftp"},
      {"file is not downloaded", "file:///etc/passwd", "file"},
      {"redirect away from http", server.Url("/to-ftp"), "ftp"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWebGrab grab;
    std::string data = "old";
    EXPECT_FALSE(grab.GetFile(c.address, data));
    EXPECT_EQ(data, "");
    EXPECT_EQ(grab.GetRate(), 0.0);
    EXPECT_NE(grab.GetErrorMessage().find(c.message_part), std::string::npos)
        << grab.GetErrorMessage();
    EXPECT_LE(grab.GetErrorMessage().size(), 255u);
  }
}

TEST(WebGrab, RedirectWithinHttpIsFollowed) {
  LocalHttpServer server;
  server.Serve("/file", Respond(200, "payload"));
  server.Serve("/moved", Respond(302, "", HttpResponse::Mode::kWhole, 0,
                                 "Location: " + server.Url("/file") + "\r\n"));
  CWebGrab grab;
  std::string data;
  ASSERT_TRUE(grab.GetFile(server.Url("/moved"), data));
  EXPECT_EQ(data, "payload");
  EXPECT_EQ(grab.m_statusCode, 200u);
  // The headers of the redirect itself must be gone; only those of the final response are kept.
  EXPECT_EQ(grab.m_rawHeaders.find("302"), std::string::npos);
}

TEST(WebGrab, StalledTransferIsAbortedAfterTheReceiveTimeOut) {
  LocalHttpServer server;
  server.Serve("/stall", Respond(200, KnownBytes(10'000), HttpResponse::Mode::kStallHalf, 10));
  CWebGrab grab;
  // The server falls silent after half the body, so this limit has to end the transfer. The 5000
  // bytes that came before the silence stay in the data.
  grab.m_receiveTimeout = 1000;
  std::string data;
  EXPECT_FALSE(grab.GetFile(server.Url("/stall"), data));
  EXPECT_EQ(data.size(), 5'000u);
  EXPECT_EQ(grab.GetErrorMessage(), "No data moved for 1000 ms; the transfer was stopped");
}

TEST(WebGrab, BodyLargerThanTheMemoryBoundIsRefused) {
  LocalHttpServer server;
  server.Serve("/big", Respond(200, KnownBytes(5'000)));
  CWebGrab grab;
  grab.m_maxBytes = 1'000;
  std::string data;
  EXPECT_FALSE(grab.GetFile(server.Url("/big"), data));
  // Nothing is kept, although the first 1000 bytes would have fitted the bound.
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(grab.GetErrorMessage(),
            "The file is larger than 1000 bytes, the most a download may hold");
}

TEST(WebGrab, IdleHookCanCancel) {
  LocalHttpServer server;
  server.Serve("/slow", Respond(200, KnownBytes(50'000), HttpResponse::Mode::kSlow, 5));
  CWebGrab grab;
  int calls = 0;
  // Returning false cancels the transfer: calls 1 and 2 return true and let it go on, call 3
  // returns false.
  grab.m_idleHook = [&calls] { return ++calls < 3; };
  std::string data;
  EXPECT_FALSE(grab.GetFile(server.Url("/slow"), data));
  EXPECT_EQ(grab.GetErrorMessage(), "Transfer cancelled");
}

// The notification table, fed directly.
class TableSession : public CWebGrabSession {
 public:
  // The using line that follows makes the callback callable from the tests, so notifications can
  // be fed in without a connection.
  TableSession() : CWebGrabSession("", nullptr) {}
  using CWebGrabSession::OnStatusCallback;
};

TEST(WebGrabSession, StatusTextOfEveryNotification) {
  struct Case {
    uint32_t status;
    std::string info;
    const char* text;
  };
  const Case cases[] = {
      {10, "example.org", "Resolving name for example.org"},
      {11, "example.org", "Resolved name for example.org"},
      {20, "", "Connecting to socket address "},
      {21, "", "Connected to socket address"},
      {30, "", "Sending request..."},
      {31, "", "Request sent"},
      {40, "", "before"},
      {41, "", "Response received"},
      {50, "", "Closing the connection to the server"},
      {51, "", "Connection to the server closed"},
      {60, "", ""},
      {70, "", "before"},
      {100, "", "Request complete"},
      {12345, "", "Unknown status: 12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TableSession session;
    // A known text tells a notification that leaves the status alone, as 40 and 70 do, from one
    // that sets an empty text, as 60 does.
    session.SetStatus("before");
    // The length counts the terminating zero, so "example.org" gives 12. An empty info goes in as
    // null.
    session.OnStatusCallback(1, c.status, c.info.empty() ? nullptr : c.info.c_str(),
                             uint32_t(c.info.size() + 1));
    EXPECT_EQ(session.GetStatus(), c.text);
  }
  TableSession session;
  // With a result attached, notification 100 adds both numbers as eight upper-case hex digits, so
  // 0x2ee2 shows as 00002EE2. With null, as in the table above, the text stops at "Request
  // complete".
  InternetAsyncResult result{1, 0x2ee2};
  session.OnStatusCallback(1, 100, &result, sizeof result);
  EXPECT_EQ(session.GetStatus(), "Request complete, dwResult = 00000001, dwError = 00002EE2");
}

TEST(WebGrabSession, SetStatusCutsAt511CharactersAndWritesTheDebugLine) {
  DebugCapture debug;
  TableSession session;
  // SetStatus takes a printf-style format with arguments. Of the 600 characters 511 are kept, and
  // the debug line must carry the same cut text as the status.
  session.SetStatus("%s", std::string(600, 'x').c_str());
  EXPECT_EQ(session.GetStatus(), std::string(511, 'x'));
  EXPECT_EQ(debug.Lines("CWebGrabSession::SetStatus: "),
            std::vector<std::string>{std::string(511, 'x')});
}

}  // namespace
}  // namespace lorvessan

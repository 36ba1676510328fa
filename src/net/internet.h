#pragma once
// The internet client the network features are written against: a session that opens HTTP
// requests and FTP connections and reports its progress as numbered notifications. The
// operations and notification numbers are those the download and upload code was designed on;
// libcurl does the work behind them (internet_curl.cpp holds every libcurl call).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lorvessan {

// Progress notifications and their numbers.
enum InternetStatus : uint32_t {
  kStatusResolvingName = 10,
  kStatusNameResolved = 11,
  kStatusConnectingToServer = 20,
  kStatusConnectedToServer = 21,
  kStatusSendingRequest = 30,
  kStatusRequestSent = 31,
  kStatusReceivingResponse = 40,
  kStatusResponseReceived = 41,
  kStatusClosingConnection = 50,
  kStatusConnectionClosed = 51,
  kStatusHandleCreated = 60,
  kStatusHandleClosing = 70,
  kStatusRequestComplete = 100,
};

/// The information of a request-complete notification: two 32-bit values, 8 bytes.
struct InternetAsyncResult {
  uint32_t dwResult;  // 1 when the request succeeded, else 0
  uint32_t dwError;   // 0, or the client library's error number
};

/// Safety limits of every request a session opens.
struct InternetLimits {
  long connect_timeout_s = 30;
  /// A transfer that moves no byte for this long is aborted.
  long stall_timeout_ms = 60'000;
  /// A transfer slower than low_speed_bytes per second for low_speed_time_s seconds is aborted,
  /// so a body dripped a byte at a time cannot hold a download open for ever.
  long low_speed_bytes = 1024;
  long low_speed_time_s = 60;
  /// A download still going after this many seconds, however fast it moves, is aborted; 0: no
  /// such limit. A server sending just above the low-speed bar could otherwise keep it for days.
  long total_timeout_s = 0;
};

/// Keeps the response-header lines of one request as they arrive, in a bounded buffer: a server
/// that sends headers without end cannot fill the memory.
class HttpHeaderCollector {
 public:
  static constexpr size_t kMaxHeaderBytes = 256 * 1024;
  enum class Line { kField, kStatusLine, kEnd, kTooLarge };

  /// Takes one line with its line end; a status line ("HTTP/...") starts a new response and
  /// drops the headers kept so far (a redirect or an interim reply). kTooLarge: the kept
  /// headers would pass the bound; the line is not kept and the transfer should stop.
  Line Add(std::string_view line);
  /// The current response's headers, CRLF line ends as received.
  const std::string& Headers() const { return headers_; }
  /// Every header byte received, over all responses.
  uint64_t TotalBytes() const { return total_; }

 private:
  std::string headers_;
  uint64_t total_ = 0;
};
/// The failure text when HttpHeaderCollector refused a line.
inline constexpr const char* kHeadersTooLargeMessage =
    "The server sent more than 262144 bytes of response headers; the transfer was stopped";
/// The failure text when the client library gave up on one header line that did not end (it
/// reports that as running out of memory).
inline constexpr const char* kHeaderLineTooLongMessage =
    "The server sent a response header line longer than the client accepts; the transfer was "
    "stopped";

class CInternetSession;

/// One open HTTP request; the body is read in pieces as it arrives.
class CHttpFile {
 public:
  virtual ~CHttpFile() = default;
  /// Reads up to size bytes; returns the count, 0 at the end of the body, or -1 with the
  /// description of the failure in error.
  virtual long Read(char* buffer, size_t size, std::string& error) = 0;
  virtual uint32_t QueryStatusCode() = 0;
  /// The response headers as received, CRLF line ends.
  virtual std::string QueryRawHeaders() = 0;
  /// The announced body length, or -1 when the server gave none.
  virtual int64_t ContentLength() = 0;
  virtual void Close() = 0;
};

/// A logged-in FTP control connection.
class CFtpConnection {
 public:
  virtual ~CFtpConnection() = default;
  /// Stores the local file under remote_name in the account's initial folder, binary; false on
  /// any failure (no message).
  virtual bool PutFile(const std::string& local_path, const std::string& remote_name) = 0;
  virtual void Close() = 0;
};

/// Host and port of an FTP server typed as "host" or "host:port" ("[v6]:port" for IPv6).
struct ServerAddress {
  std::string host;
  int port = 21;
};
/// Parses a server field; false with a message for anything but a plain host name or address
/// and an optional port, so a typed text can never change the request we build from it.
bool ParseServerAddress(const std::string& text, ServerAddress& out, std::string& error);

/// What stands for a password in every message.
constexpr const char* kSecretMask = "********";
/// The text with every occurrence of the secret, of any length, replaced by the mask.
std::string RedactSecret(const std::string& text, const std::string& secret);
/// True when the value holds CR, LF or NUL: such a user name or password is refused before an
/// FTP connection is opened.
bool HoldsLineBreak(const std::string& value);

class CInternetSession {
 public:
  /// Opens a session; an empty user agent names it "Lorvessan".
  explicit CInternetSession(std::string user_agent = {}, uintptr_t context = 1);
  virtual ~CInternetSession();
  CInternetSession(const CInternetSession&) = delete;
  CInternetSession& operator=(const CInternetSession&) = delete;

  void EnableStatusCallback(bool enable) { callbacks_ = enable; }
  void SetLimits(const InternetLimits& limits) { limits_ = limits; }
  const InternetLimits& Limits() const { return limits_; }
  /// "host:port" of a proxy every request goes through; empty: the system's proxy settings.
  void SetProxy(std::string proxy) { proxy_ = std::move(proxy); }
  /// Called often during every transfer (at least once a second); returning false cancels it.
  /// Front ends use it to repaint their windows.
  void SetIdleHook(std::function<bool()> hook) { idle_ = std::move(hook); }

  /// Opens an http or https address (redirects stay on http/https); the response headers have
  /// arrived when it returns. Null with a description of at most 255 characters on failure.
  std::unique_ptr<CHttpFile> OpenURL(const std::string& address, bool reload, std::string& error);
  /// Connects and logs in, active mode. Null with the failure's description (never holding the
  /// password) on failure.
  std::unique_ptr<CFtpConnection> GetFtpConnection(const std::string& server,
                                                   const std::string& user,
                                                   const std::string& password, std::string& error);
  void Close() {}

  const std::string& UserAgent() const { return user_agent_; }

  /// Delivers a notification to OnStatusCallback when callbacks are enabled.
  void Notify(uint32_t status, const void* info = nullptr, uint32_t info_length = 0);
  /// False when the idle hook asked to cancel.
  bool Idle();

 protected:
  virtual void OnStatusCallback(uintptr_t /*context*/, uint32_t /*status*/, const void* /*info*/,
                                uint32_t /*info_length*/) {}

 private:
  std::string user_agent_;
  uintptr_t context_;
  bool callbacks_ = false;
  InternetLimits limits_;
  std::string proxy_;
  std::function<bool()> idle_;
};

}  // namespace lorvessan

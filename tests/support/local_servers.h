#pragma once
// Real servers on 127.0.0.1 for the network tests: a small HTTP server running in a thread of
// the test, and an FTP server (Debian's python3-pyftpdlib) started as a child process with a
// temporary account. Both pick a free port; nothing ever leaves the loopback interface.

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lorvessan::testing {

struct HttpResponse {
  enum class Mode {
    kWhole,      // headers and body at once
    kSlow,       // the body in ten pieces spread over `seconds`
    kDropHalf,   // announces the full length, sends half the body and closes
    kStallHalf,  // sends half the body, then nothing for `seconds`, then closes
  };
  int status = 200;
  std::string body;
  Mode mode = Mode::kWhole;
  double seconds = 0;
  std::string extra_headers;  // "Name: value\r\n" lines
};

inline HttpResponse Respond(int status, std::string body,
                            HttpResponse::Mode mode = HttpResponse::Mode::kWhole,
                            double seconds = 0, std::string extra_headers = {}) {
  return {status, std::move(body), mode, seconds, std::move(extra_headers)};
}

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  /// Paths not served answer 404 with a small page.
  void Serve(const std::string& path, HttpResponse response);
  int port() const { return port_; }
  std::string Url(const std::string& path) const;
  /// The User-Agent header of the last request.
  std::string LastUserAgent();

 private:
  void AcceptLoop();
  void Handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, HttpResponse> routes_;
  std::string last_user_agent_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

/// A loopback port on which nothing listens (connections are refused).
int RefusedPort();

class LocalFtpServer {
 public:
  /// Serves root to one account; passive mode is switched off, so only active transfers work.
  LocalFtpServer(const std::string& root, const std::string& user, const std::string& password);
  ~LocalFtpServer();
  LocalFtpServer(const LocalFtpServer&) = delete;
  LocalFtpServer& operator=(const LocalFtpServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  /// Names of the files the server received, in the order they arrived.
  std::vector<std::string> Received() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_path_;
};

}  // namespace lorvessan::testing

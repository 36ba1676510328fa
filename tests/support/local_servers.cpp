/*
 * Runs the HTTP and FTP servers that tests talk to over loopback. The HTTP side has one accepting
 * thread that polls the listening socket and starts a worker for each connection; a worker reads
 * the request, copies the matching route under the mutex and plays it back in the mode the route
 * asks for. Routes and the last User-Agent are shared under that mutex, and an atomic stop flag
 * ends the loops and waits. The FTP side is a Python child that reports its port through a pipe
 * and its received files through a log file.
 */
#include "support/local_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace lorvessan::testing {

namespace {

// Port 0 lets the kernel pick a free port, which getsockname then reads back. The caller owns the
// returned descriptor; on failure the result is -1 and port is left as it was.
int BindLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// send may take only part of the data, so it is repeated from where it stopped. MSG_NOSIGNAL turns
// a client that hung up into a false return instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Proxies from the environment must not divert the loopback requests of the tests.
void KeepLoopbackDirect() {
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  KeepLoopbackDirect();
  listen_fd_ = BindLoopback(port_);
  if (listen_fd_ >= 0 && listen(listen_fd_, 16) == 0)
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
  // The order matters: the acceptor is joined first because it alone appends to workers_, which
  // has no lock. Only then can the workers be joined, and the listening socket closed once nobody
  // polls it.
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : workers_) t.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

void LocalHttpServer::Serve(const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LocalHttpServer::LastUserAgent() {
  std::lock_guard lock(mutex_);
  return last_user_agent_;
}

void LocalHttpServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms timeout bounds how long the loop takes to notice stop_ when no client connects.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // A thread per connection keeps a slow or stalled response from holding up other requests.
    workers_.emplace_back([this, fd] {
      Handle(fd);
      close(fd);
    });
  }
}

void LocalHttpServer::Handle(int fd) {
  std::string request;
  char buffer[4096];
  // Reads up to the blank line that ends the headers, or until 64 KB have come. A client that
  // sends nothing for 2 seconds is dropped without a reply.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, size_t(n));
  }
  std::istringstream lines(request);
  std::string method, path, line;
  // "GET /a.bmp HTTP/1.1" gives the path "/a.bmp"; the rest of that line is consumed by the first
  // getline below.
  lines >> method >> path;
  HttpResponse response;
  {
    std::lock_guard lock(mutex_);
    // Cleared first, so a request without the header reads back as empty rather than as the
    // previous client's value.
    last_user_agent_.clear();
    while (std::getline(lines, line)) {
      if (line.rfind("User-Agent: ", 0) == 0) {
        last_user_agent_ = line.substr(12);
        if (!last_user_agent_.empty() && last_user_agent_.back() == '\r')
          last_user_agent_.pop_back();
      }
    }
    auto it = routes_.find(path);
    if (it != routes_.end()) {
      // The copy lets Serve replace the route while this response is still being sent without the
      // lock.
      response = it->second;
    } else {
      response.status = 404;
      response.body = "<html><body>Not Found</body></html>";
    }
  }
  // Content-Length is the full body size in every mode, which is how a client can tell that a half
  // body was cut short.
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                     "\r\nContent-Length: " + std::to_string(response.body.size()) +
                     "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" +
                     response.extra_headers + "\r\n";
  if (!SendAll(fd, head.data(), head.size())) return;
  const std::string& body = response.body;
  // Sleeps in 10 ms slices so that the destructor need not sit out a long stall.
  auto wait = [this](double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stop_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  switch (response.mode) {
    case HttpResponse::Mode::kWhole:
      SendAll(fd, body.data(), body.size());
      break;
    case HttpResponse::Mode::kSlow: {
      // Rounded up so nothing is left over: 95 bytes give pieces of 10, nine full ones and a last
      // one of 5. An empty body skips the loop.
      size_t piece = (body.size() + 9) / 10;
      for (size_t at = 0; at < body.size() && !stop_; at += piece) {
        if (!SendAll(fd, body.data() + at, std::min(piece, body.size() - at))) return;
        wait(response.seconds / 10);
      }
      break;
    }
    case HttpResponse::Mode::kDropHalf:
      SendAll(fd, body.data(), body.size() / 2);
      break;
    case HttpResponse::Mode::kStallHalf:
      SendAll(fd, body.data(), body.size() / 2);
      wait(response.seconds);
      break;
  }
}

// The port was just free, and closing the socket leaves it without a listener. The result is 0 if
// no port could be bound.
int RefusedPort() {
  int port = 0;
  int fd = BindLoopback(port);
  if (fd >= 0) close(fd);
  return port;
}

namespace {

// The FTP server: one account, passive mode refused, every received file logged by name.
constexpr const char* kFtpServerScript = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, log_path = sys.argv[1:5]
logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
class Handler(FTPHandler):
    def on_file_received(self, file):
        with open(log_path, "a") as log:
            log.write(os.path.basename(file) + "\n")
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("PASV", "EPSV")}
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

// Each early return leaves port_ at 0, so ok() is false.
LocalFtpServer::LocalFtpServer(const std::string& root, const std::string& user,
                               const std::string& password) {
  KeepLoopbackDirect();
  char log_template[] = "/tmp/lorvessan-ftp-log-XXXXXX";
  int log_fd = mkstemp(log_template);
  if (log_fd < 0) return;
  close(log_fd);
  log_path_ = log_template;

  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, where the script prints its port.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // With -c, Python sets sys.argv[0] to "-c", so root, user, password and log path are argv[1:5]
  // in the script. argv points into these strings, so args must outlive the spawn.
  std::vector<std::string> args = {python, "-c", kFtpServerScript, root, user, password, log_path_};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, python, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that exits early shows up as end of file below.
  close(out[1]);
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  std::string line;
  char c;
  // Reads the port line byte by byte, so "40123\n" gives 40123. A timeout of 10 seconds or an
  // early end leaves the line empty, and atoi makes that 0.
  while (line.size() < 16) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(out[0]);
  port_ = std::atoi(line.c_str());
}

LocalFtpServer::~LocalFtpServer() {
  // The test on pid_ is essential: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

// The script appends one base name per finished upload, so file order is arrival order. The list
// is empty before the first upload.
std::vector<std::string> LocalFtpServer::Received() const {
  std::vector<std::string> names;
  std::ifstream in(log_path_);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

}  // namespace lorvessan::testing

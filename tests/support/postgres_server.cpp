/*
 * Builds a throwaway PostgreSQL cluster by running the installed tools through the shell. The
 * constructor goes step by step: find the binaries, make a folder, hand it over when root, run
 * initdb, then start the server. The first step that fails stops it and leaves the reason in why_,
 * with running_ still false.
 */
#include "support/postgres_server.h"

#include <glob.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace lorvessan::testing {

namespace {

// The newest server Debian's postgresql package installed.
std::string ServerBin() {
  glob_t found{};
  std::string bin;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  globfree(&found);
  return bin;
}

// Binds to port 0 to learn a free number and releases it again for the server to use; 0 means none
// was found.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

LocalPostgresServer::LocalPostgresServer() {
  bin_ = ServerBin();
  if (bin_.empty()) {
    why_ = "no PostgreSQL server installed (Debian package postgresql)";
    return;
  }
  char folder[] = "/tmp/lorvessan-pg-XXXXXX";
  if (!::mkdtemp(folder)) {
    why_ = "cannot make a folder for the cluster";
    return;
  }
  folder_ = folder;
  // The server refuses to run as root.
  if (::geteuid() == 0) {
    // This prefix goes before each later server command; it stays empty when the tests do not run
    // as root. The chown must come before initdb, which creates its data folder inside as nobody.
    as_user_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    if (!Run("chown nobody:nogroup " + folder_)) return;
  }
  port_ = FreePort();
  if (!Run(as_user_ + bin_ + "/initdb -D " + folder_ + "/data -A trust -U lorvessan >" + folder_ +
           "/initdb.log 2>&1"))
    return;
  // -w waits until the server is ready, so tests can connect at once. -k keeps its Unix socket in
  // the temporary folder.
  running_ = Run(as_user_ + bin_ + "/pg_ctl -D " + folder_ + "/data -l " + folder_ +
                 "/server.log -w -o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                 " -k " + folder_ + " -c fsync=off\" start >/dev/null 2>&1");
  // Replaces the bare command that Run recorded with the place of the log.
  if (!running_) why_ = "the server did not start; see " + folder_ + "/server.log";
}

LocalPostgresServer::~LocalPostgresServer() {
  if (running_)
    Run(as_user_ + bin_ + "/pg_ctl -D " + folder_ + "/data -m immediate -w stop >/dev/null 2>&1");
  // After a failed start the folder stays, so the log named by why() can still be read.
  if (!folder_.empty() && running_) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string LocalPostgresServer::Address() const {
  return "postgresql://lorvessan@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

bool LocalPostgresServer::Run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  why_ = "failed: " + command;
  return false;
}

}  // namespace lorvessan::testing

#pragma once
// A PostgreSQL server of the test's own: a fresh cluster in a temporary folder, listening on
// 127.0.0.1 only, run as an unprivileged user (nobody when the tests run as root), stopped and
// removed at the end.

#include <string>

namespace lorvessan::testing {

class LocalPostgresServer {
 public:
  LocalPostgresServer();
  ~LocalPostgresServer();
  LocalPostgresServer(const LocalPostgresServer&) = delete;
  LocalPostgresServer& operator=(const LocalPostgresServer&) = delete;

  /// Whether the server runs; why() says what failed when not.
  bool ok() const { return running_; }
  const std::string& why() const { return why_; }
  /// postgresql://lorvessan@127.0.0.1:PORT/postgres
  std::string Address() const;

 private:
  bool Run(const std::string& command);
  std::string folder_, as_user_, bin_;
  int port_ = 0;
  bool running_ = false;
  std::string why_;
};

}  // namespace lorvessan::testing

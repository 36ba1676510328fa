#pragma once
// Runs one command line in-process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace lorvessan {

struct Result {
  int status;
  std::string out, err;
};

inline Result RunCli(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = cli::Run(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace lorvessan

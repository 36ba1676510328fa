#pragma once
// Runs one command line in-process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace lorvessan {

/// What one in-process run printed, and its exit status.
struct CliRun {
  int status;
  std::string out, err;
};

inline CliRun RunCli(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = cli::Run(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace lorvessan

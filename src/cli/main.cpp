#include <csignal>
#include <iostream>

#include "base/memory.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  lorvessan::ReturnLargeBlocksToSystem();
  // A reader that closes the pipe early makes the next write fail (EPIPE), which is reported as
  // a write error and exit 1, instead of ending the program silently by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return lorvessan::cli::Run(args, std::cout, std::cerr);
}

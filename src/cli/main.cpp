/*
 * Runs the command line on the arguments after the program name and returns its exit status.
 */
#include <iostream>

#include "base/memory.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  lorvessan::ReturnLargeBlocksToSystem();
  std::vector<std::string> args(argv + 1, argv + argc);
  return lorvessan::cli::Run(args, std::cout, std::cerr);
}

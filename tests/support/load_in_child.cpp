/*
 * Forks a child that decodes one image and measures its own memory, then sends the result back
 * through a pipe as the raw bytes of a LoadOutcome. That works because the struct holds only plain
 * values and fixed arrays, no pointers. The parent reads first and reaps the child afterwards.
 */
#include "support/load_in_child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/sanitizers.h"

namespace lorvessan::testing {

namespace {

long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // statm counts pages: with 4096-byte pages, 2500 resident pages give 2500 * 4 = 10000 KB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

LoadOutcome LoadInChild(const std::string& path, int format, uint64_t address_limit,
                        const std::function<std::string(const Image&)>& describe) {
  int pipe_fds[2];
  LoadOutcome result;
  if (::pipe(pipe_fds) != 0) return result;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (address_limit > 0 && !kSanitized) {
      struct rlimit limit {
        address_limit, address_limit
      };
      ::setrlimit(RLIMIT_AS, &limit);
    }
    LoadOutcome out;
    long before = ResidentKb();
    Image image;
    out.refused = !image.Load(path, format) && !image.IsValid();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KB, like the baseline taken before the load.
    out.peak_growth_kb = usage.ru_maxrss - before;
    std::snprintf(out.error, sizeof out.error, "%s", image.GetLastError().c_str());
    if (describe) std::snprintf(out.note, sizeof out.note, "%s", describe(image).c_str());
    ssize_t written = ::write(pipe_fds[1], &out, sizeof out);
    ::_exit(written == sizeof out ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  if (child > 0) {
    // A child that dies early yields end of file, so peak_growth_kb stays -1.
    if (::read(pipe_fds[0], &result, sizeof result) != sizeof result) result = LoadOutcome{};
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(pipe_fds[0]);
  return result;
}

}  // namespace lorvessan::testing

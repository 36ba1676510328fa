#pragma once
// Keys live in memory only as long as a command needs them; this clears them before release,
// and keeps the process out of core dumps while one is held.

#include <string.h>
#include <sys/prctl.h>

#include <string>

namespace lorvessan {

/// Overwrites every byte the string owns (its whole capacity, where a longer text it once held
/// may still lie; the optimiser may not drop it) and empties it.
inline void WipeSecret(std::string& secret) {
  secret.resize(secret.capacity());
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

/// Called as a key enters memory: from then on the process is not dumpable, so no core file
/// holds the key and no other process of the same user may attach to read it. It stays so: a
/// key's bytes may linger in freed memory that nobody owns any more.
inline void KeepKeysOutOfDumps() {
  static const bool done = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  (void)done;
}

}  // namespace lorvessan

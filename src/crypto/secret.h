#pragma once
// Keys live in memory only as long as a command needs them; this clears them before release.

#include <string.h>

#include <string>

namespace lorvessan {

/// Overwrites the string's bytes (the optimiser may not drop it) and empties it.
inline void WipeSecret(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace lorvessan

/*
 * Sends diagnostic text to one replaceable sink, guarded by a mutex.
 */
#include "ui/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lorvessan {

namespace {

std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;

}  // namespace

void DebugOutput(std::string_view text) {
  std::lock_guard lock(g_mutex);
  if (g_sink) {
    // Runs under the lock, so a sink must not call either function here.
    g_sink(text);
    return;
  }
  // The environment is read once.
  static const bool enabled = std::getenv("LORVESSAN_DEBUG") != nullptr;
  if (enabled) std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace lorvessan

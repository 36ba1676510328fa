#pragma once
// The debug output: diagnostic lines that never reach the user's screen. Nothing secret may
// ever be written here.

#include <functional>
#include <string_view>

namespace lorvessan {

/// Writes one diagnostic line to the debug sink (stderr when LORVESSAN_DEBUG is set, else nothing).
void DebugOutput(std::string_view text);
/// Replaces the sink (tests capture it); an empty function restores the default.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace lorvessan

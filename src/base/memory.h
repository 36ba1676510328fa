#pragma once
// How the process hands memory back to the system.

namespace lorvessan {

/// Makes blocks of a megabyte and more (image buffers, transform blocks) go straight back to
/// the system when freed. Without it glibc raises its threshold after the first large block is
/// freed and from then on keeps such blocks in the arena of each worker thread, so work spread
/// over many threads holds many times the images alive at any moment. Call once at start-up.
void ReturnLargeBlocksToSystem();

}  // namespace lorvessan

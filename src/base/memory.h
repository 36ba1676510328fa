#pragma once
// How the process hands memory back to the system: glibc's malloc settings, changed only
// through here so that whoever changes them can put back what was in force.

#include <cstddef>
#include <optional>

namespace lorvessan {

struct MallocSettings {
  int mmap_threshold;
  int trim_threshold;
  int top_pad;
};

/// The settings this process has put in force. glibc cannot report them, so until they are set
/// here they are glibc's documented defaults (128 KiB each). nullopt when the environment tuned
/// any of them (MALLOC_*_ variables or glibc.malloc tunables): the values are then unknown and
/// nothing here changes them.
std::optional<MallocSettings> MallocSettingsInForce();
/// Puts the settings in force; does nothing when the environment tuned malloc.
void SetMallocSettings(const MallocSettings& settings);

/// Makes blocks of a megabyte and more (image buffers, transform blocks) go straight back to
/// the system when freed. Without it glibc raises its threshold after the first large block is
/// freed and from then on keeps such blocks in the arena of each worker thread, so work spread
/// over many threads holds many times the images alive at any moment. Call once at start-up.
void ReturnLargeBlocksToSystem();

/// Limits malloc to two arenas, unless the environment sets the limit itself. A long batch
/// keeps freed image buffers for the next file; spread over one arena per thread (glibc makes up
/// to eight per core), what each keeps grows slowly with the number of files, so a run of
/// 100,000 files peaked a quarter above one of 1,000. Two keep the peak flat and cost no speed:
/// a file allocates a few large buffers, not many small ones. It cannot be undone.
void UseFewMallocArenas();

/// Asks the system to back a large block (an image buffer) with huge pages where it can. A
/// fresh page costs a fault and a clearing on first touch; with 2 MiB pages a 100 MB picture
/// takes 50 faults instead of 25,000, which is a third of the time of reading, rotating or
/// writing one. Blocks under a few megabytes are left alone: their last huge page would mostly be
/// waste. Only advice: a system without huge pages, or one that refuses, changes nothing.
void AdviseHugePages(void* block, size_t bytes);

/// Gives the pages wholly inside [block, block + bytes) back to the system: for the part of a
/// large intermediate buffer that is done with while the rest is still in use, so that buffer
/// and its result do not both count in full at the peak. The bytes must not be read again (they
/// may read as zero). Only advice: elsewhere than on Linux it does nothing.
void ReleasePages(void* block, size_t bytes);

}  // namespace lorvessan

/*
 * Tunes glibc's malloc through mallopt and advises the kernel about page ranges. mallopt can only
 * set, so the thresholds last applied are remembered in one record behind a mutex, and reads and
 * changes of them go through that pair. Environment tuning takes precedence over the mallopt calls
 * here. Off glibc or Linux the matching bodies shrink to nothing or to nullopt.
 */
#include "base/memory.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc
#include <cstring>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lorvessan {

namespace {

std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

MallocSettings& Recorded() {
  static MallocSettings in_force{128 << 10, 128 << 10, 128 << 10};
  return in_force;
}

// Only the presence of a variable counts, not its value; inside GLIBC_TUNABLES a name matches
// anywhere in the string.
bool EnvironmentTunedMalloc() {
  for (const char* name : {"MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_"})
    if (std::getenv(name)) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (!tunables) return false;
  for (const char* name :
       {"glibc.malloc.mmap_threshold", "glibc.malloc.trim_threshold", "glibc.malloc.top_pad"})
    if (std::strstr(tunables, name)) return true;
  return false;
}

}  // namespace

std::optional<MallocSettings> MallocSettingsInForce() {
#if defined(__GLIBC__)
  if (EnvironmentTunedMalloc()) return std::nullopt;
  std::lock_guard lock(SettingsMutex());
  return Recorded();
#else
  return std::nullopt;
#endif
}

void SetMallocSettings(const MallocSettings& settings) {
#if defined(__GLIBC__)
  if (EnvironmentTunedMalloc()) return;
  // Held over all three calls and the record, so a reader never sees a mix of two callers'
  // settings.
  std::lock_guard lock(SettingsMutex());
  // A fixed mmap threshold also turns off glibc's raising of it.
  mallopt(M_MMAP_THRESHOLD, settings.mmap_threshold);
  mallopt(M_TRIM_THRESHOLD, settings.trim_threshold);
  mallopt(M_TOP_PAD, settings.top_pad);
  Recorded() = settings;
#else
  (void)settings;
#endif
}

void ReturnLargeBlocksToSystem() {
  // Starts from the recorded settings so that top_pad is passed on unchanged, 131072 bytes unless
  // something set it before.
  if (std::optional<MallocSettings> in_force = MallocSettingsInForce()) {
    in_force->mmap_threshold = 1 << 20;
    in_force->trim_threshold = 1 << 20;
    SetMallocSettings(*in_force);
  }
}

void UseFewMallocArenas() {
#if defined(__GLIBC__)
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "arena_max"))) return;
  mallopt(M_ARENA_MAX, 2);
#endif
}

void AdviseHugePages(void* block, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kLeastBytes = size_t{4} << 20;
  if (!block || bytes < kLeastBytes) return;
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // malloc gives such a block its own mapping and puts its header in the mapping's first page,
  // so the advice starts there: a huge page needs all of its 2 MiB advised.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  // Rounded down, so the advice ends on a page boundary: with 4096-byte pages, a block at
  // 0x10000010 of 0x400000 bytes gives 0x10000000 to 0x10400000.
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void ReleasePages(void* block, size_t bytes) {
#if defined(__linux__)
  static const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Rounded up, unlike the advice above, because the first page may hold a neighbour's bytes:
  // block 0x1010 with 0x3000 bytes releases only 0x2000 to 0x4000.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (block && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace lorvessan

/*
 * Checks lazy loading of shared libraries against the system zlib and a library name that is not
 * there. Each small struct names a library and binds its functions, and one also has a start step
 * that refuses. LazyLibrary wraps such a struct: the tests call Load first, then read Error or
 * reach the functions through the arrow.
 */
#include "base/lazy_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace lorvessan {
namespace {

// zlib is on every system the program builds on, and its functions are plain C.
#define TEST_ZLIB_FUNCTIONS(X, P) X(P, Version) X(P, CompileFlags)

struct ZlibApi {
  LORVESSAN_LIBRARY_API("libz.so.1", zlib, TEST_ZLIB_FUNCTIONS)
};

// Bind accepts anything, so a failed load can only come from opening the library.
struct MissingApi {
  static constexpr const char* kLibrary = "liblorvessan-absent.so.9";
  bool Bind(LibrarySymbols&) { return true; }
};

struct IncompleteApi {
  static constexpr const char* kLibrary = "libz.so.1";
  const char* (*version)() = nullptr;
  void (*absent)() = nullptr;
  bool Bind(LibrarySymbols& find) {
    // The first lookup succeeds, so the error must name the second function, not the library.
    return find("zlibVersion", version) && find("lorvessan_absent", absent);
  }
};

int g_starts = 0;

struct RefusingApi {
  LORVESSAN_LIBRARY_API("libz.so.1", zlib, TEST_ZLIB_FUNCTIONS)
  bool Start(std::string& error) {
    ++g_starts;
    error = "zlib could not be initialised";
    return false;
  }
};

TEST(LazyLibrary, FindsTheFunctionsOfAnInstalledLibrary) {
  LazyLibrary<ZlibApi> zlib;
  ASSERT_TRUE(zlib.Load()) << zlib.Error();
  EXPECT_TRUE(zlib.Error().empty());
  // The test also links zlib directly; wrapping in a string compares text, not addresses.
  EXPECT_EQ(std::string(zlib->Version()), zlibVersion());
  EXPECT_EQ(zlib->CompileFlags(), zlibCompileFlags());
}

TEST(LazyLibrary, AMissingLibraryOrFunctionIsNamed) {
  LazyLibrary<MissingApi> missing;
  EXPECT_FALSE(missing.Load());
  EXPECT_EQ(missing.Error().rfind("liblorvessan-absent.so.9 cannot be loaded: ", 0), 0u)
      << missing.Error();
  std::string error;
  EXPECT_FALSE(missing.Load(error));  // tried once: the same answer, the same reason
  EXPECT_EQ(error, missing.Error());

  LazyLibrary<IncompleteApi> incomplete;
  EXPECT_FALSE(incomplete.Load());
  EXPECT_EQ(incomplete.Error(), "libz.so.1 lacks lorvessan_absent");
}

TEST(LazyLibrary, AFailedStartIsReportedAndNotRetried) {
  LazyLibrary<RefusingApi> refusing;
  EXPECT_FALSE(refusing.Load());
  EXPECT_FALSE(refusing.Load());
  EXPECT_EQ(refusing.Error(), "zlib could not be initialised");
  // Two loads, one start: the second returns the remembered failure.
  EXPECT_EQ(g_starts, 1);
}

}  // namespace
}  // namespace lorvessan

#pragma once
// Libraries that only some commands need (libcurl, libtiff, FreeType, fontconfig) are opened on
// first use instead of being linked: each linked library costs every process its mapping and
// relocation at start, a good part of the run of a small command that never uses it.
//
// A library's functions are listed once, in its glue file, as an X-macro taking (X, prefix):
//   #define LORVESSAN_CURL_FUNCTIONS(X, P) X(P, easy_init) X(P, easy_cleanup) ...
//   struct CurlApi { LORVESSAN_LIBRARY_API("libcurl.so.4", curl_, LORVESSAN_CURL_FUNCTIONS) };
//   LazyLibrary<CurlApi> g_curl;
// which gives CurlApi a pointer easy_init of the type of ::curl_easy_init, and so on.

#include <mutex>
#include <string>

namespace lorvessan {

/// An open system library and the functions found in it so far.
class LibrarySymbols {
 public:
  /// Opens the library by its soname; false, with "<soname> cannot be loaded: <reason>" as
  /// Error(), when it cannot be opened. It stays loaded for the rest of the process.
  bool Open(const char* soname);

  /// Sets fn to the library's function `name`; false, with "<soname> lacks <name>" as Error()
  /// (unless an earlier failure is there already), when it has no such function.
  template <class Function>
  bool operator()(const char* name, Function& fn) {
    fn = reinterpret_cast<Function>(Find(name));
    return fn != nullptr;
  }

  const std::string& Error() const { return error_; }

 private:
  void* Find(const char* name);

  const char* soname_ = "";
  void* handle_ = nullptr;
  std::string error_;
};

/// The functions of Api, found in the library Api::kLibrary when first asked for. Api is a
/// struct of function pointers with `static constexpr const char* kLibrary` and
/// `bool Bind(LibrarySymbols&)` (LORVESSAN_LIBRARY_API writes both); it may add
/// `bool Start(std::string& error)`, run once after every function is found, for a library that
/// must be initialised before use.
template <class Api>
class LazyLibrary {
 public:
  /// Loads the library on the first call (once for the process, whichever thread comes first);
  /// true when it and all its functions are there, otherwise false with the reason as Error().
  bool Load() {
    std::call_once(once_, [this] {
      LibrarySymbols symbols;
      Api api;
      if (!symbols.Open(Api::kLibrary) || !api.Bind(symbols)) {
        error_ = symbols.Error();
        return;
      }
      if constexpr (requires(Api & a, std::string & e) { a.Start(e); }) {
        if (!api.Start(error_)) return;
      }
      api_ = api;
      loaded_ = true;
    });
    return loaded_;
  }

  /// The same, with the reason copied into error when it fails.
  bool Load(std::string& error) {
    if (Load()) return true;
    error = error_;
    return false;
  }

  /// Why Load() failed; empty once the library is usable.
  const std::string& Error() const { return error_; }

  /// The functions; only valid after Load() returned true.
  const Api& operator*() const { return api_; }
  const Api* operator->() const { return &api_; }

 private:
  std::once_flag once_;
  bool loaded_ = false;
  Api api_;
  std::string error_;
};

}  // namespace lorvessan

// Pieces of LORVESSAN_LIBRARY_API: one function pointer member, and the lookup of one function.
#define LORVESSAN_LIBRARY_MEMBER(prefix, name) decltype(&::prefix##name) name = nullptr;
#define LORVESSAN_LIBRARY_FIND(prefix, name) &&find(#prefix #name, name)

/// The body of an Api struct for LazyLibrary: the soname, a pointer for each function of the list
/// (named without the prefix, typed as the library's own declaration), and Bind, which finds them.
#define LORVESSAN_LIBRARY_API(soname, prefix, LIST) \
  static constexpr const char* kLibrary = soname;   \
  LIST(LORVESSAN_LIBRARY_MEMBER, prefix)            \
  bool Bind(::lorvessan::LibrarySymbols& find) { return true LIST(LORVESSAN_LIBRARY_FIND, prefix); }

#pragma once
// Libraries that only some commands need (libcurl, libtiff, FreeType, fontconfig) are opened on
// first use instead of being linked: each linked library costs every process its mapping and
// relocation at start, a good part of the run of a small command that never uses it.

#include <dlfcn.h>

#include <string>

namespace lorvessan {

/// A system library opened by its soname; it stays loaded for the rest of the process.
class LibraryLoader {
 public:
  /// False, with "<soname> cannot be loaded: <reason>" as Error(), when it cannot be opened.
  bool Open(const char* soname) {
    soname_ = soname;
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string(soname) + " cannot be loaded: " + (why ? why : "not found");
    }
    return handle_ != nullptr;
  }

  /// Sets fn to the library's function `name`; false, with "<soname> lacks <name>" as Error(),
  /// when the library is not open or has no such function.
  template <class Function>
  bool Find(const char* name, Function& fn) {
    fn = handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
    if (!fn && error_.empty()) error_ = std::string(soname_) + " lacks " + name;
    return fn != nullptr;
  }

  const std::string& Error() const { return error_; }

 private:
  const char* soname_ = "";
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace lorvessan

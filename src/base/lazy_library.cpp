/*
 * Opens a shared library at run time and resolves its functions by name.
 */
#include "base/lazy_library.h"

#include <dlfcn.h>

namespace lorvessan {

bool LibrarySymbols::Open(const char* soname) {
  soname_ = soname;
  // RTLD_NOW makes unresolved symbols fail here, not in a later call.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = std::string(soname) + " cannot be loaded: " + (why ? why : "not found");
  }
  return handle_ != nullptr;
}

void* LibrarySymbols::Find(const char* name) {
  void* symbol = handle_ ? ::dlsym(handle_, name) : nullptr;
  // An earlier error stays, so a failed Open is not masked.
  if (!symbol && error_.empty()) error_ = std::string(soname_) + " lacks " + name;
  return symbol;
}

}  // namespace lorvessan

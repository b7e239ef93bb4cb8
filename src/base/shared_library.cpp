/*
 * Opens a library in the constructor and resolves symbols through the saved handle, keeping the
 * first failure as the error text.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace mivra::base {

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  // Local: the library's symbols must not satisfy anyone else's lookups.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // Read once and kept: dlerror clears the message it returns, so a second call would give null.
    const char* why = dlerror();
    error_ = "cannot load " + soname_ + ": " + (why != nullptr ? why : "unknown error");
  }
}

void* SharedLibrary::find(const char* symbol) {
  if (handle_ == nullptr) return nullptr;
  void* p = dlsym(handle_, symbol);
  if (p == nullptr && error_.empty()) error_ = soname_ + " lacks " + symbol;
  return p;
}

void LibraryMissing(const std::string& why) {
  std::fprintf(stderr, "mivra: %s\n", why.c_str());
  std::abort();
}

}  // namespace mivra::base

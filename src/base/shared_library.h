#pragma once
// A system library opened with dlopen when a feature first needs it, instead
// of being linked: every linked library costs each start of the program its
// loading, relocation and constructors, used or not.

#include <string>

namespace mivra::base {

class SharedLibrary {
 public:
  // Opens the library by its soname. It is never closed: objects and
  // callbacks of the library may live until the process ends.
  explicit SharedLibrary(const char* soname);

  // Points slot at the entry point named symbol, or at null when it is missing.
  template <typename Fn>
  void Bind(const char* symbol, Fn*& slot) {
    slot = reinterpret_cast<Fn*>(find(symbol));
  }

  // Why the library cannot be used ("cannot load <soname>: <why>" or
  // "<soname> lacks <symbol>", the first missing entry point); empty when
  // it opened and every Bind found its entry point.
  const std::string& Error() const { return error_; }

 private:
  void* find(const char* symbol);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

// For forwarders to a library, which callers reach only after checking its
// Error(): such a call without the library ends the program with the reason
// instead of calling through a null pointer.
[[noreturn]] void LibraryMissing(const std::string& why);

// A library's table of entry points and why it cannot be used.
template <typename Api>
struct OpenedLibrary {
  Api api{};
  std::string error;  // empty when the library opened and every entry point was found

  // The entry points, for callers that reach them only once the library was
  // found usable; without it the program ends with the reason.
  const Api& Require() const {
    if (!error.empty()) LibraryMissing(error);
    return api;
  }
};

// soname opened the first time its table is asked for, once per process
// (one table type per library); bind points each field of the table at its
// entry point.
template <typename Api>
const OpenedLibrary<Api>& OpenOnce(const char* soname, void (*bind)(SharedLibrary&, Api&)) {
  static const OpenedLibrary<Api> opened = [&] {
    OpenedLibrary<Api> o;
    SharedLibrary lib(soname);
    bind(lib, o.api);
    o.error = lib.Error();
    return o;
  }();
  return opened;
}

}  // namespace mivra::base

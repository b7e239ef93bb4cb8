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

}  // namespace mivra::base

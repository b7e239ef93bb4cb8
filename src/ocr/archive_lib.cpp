#include "ocr/archive_lib.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace mivra::ocr {
namespace {

constexpr const char* kArchiveLibrary = "libarchive.so.13";

struct Loaded {
  ArchiveLib lib{};
  std::string error;  // empty when every entry point was found
};

Loaded load() {
  Loaded out;
  // Never closed: the handle lives as long as the process.
  void* handle = dlopen(kArchiveLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    out.error = std::string("cannot load ") + kArchiveLibrary + ": " + (why != nullptr ? why : "unknown error");
    return out;
  }
  std::string missing;
  auto bind = [&](const char* name, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (slot == nullptr && missing.empty()) missing = name;
  };
  ArchiveLib& l = out.lib;
  bind("archive_read_new", l.read_new);
  bind("archive_read_free", l.read_free);
  bind("archive_read_support_filter_all", l.read_support_filter_all);
  bind("archive_read_support_format_zip", l.read_support_format_zip);
  bind("archive_read_support_format_tar", l.read_support_format_tar);
  bind("archive_read_open_filename", l.read_open_filename);
  bind("archive_read_next_header", l.read_next_header);
  bind("archive_read_data", l.read_data);
  bind("archive_error_string", l.error_string);
  bind("archive_entry_pathname", l.entry_pathname);
  bind("archive_entry_hardlink", l.entry_hardlink);
  bind("archive_entry_symlink", l.entry_symlink);
  bind("archive_entry_filetype", l.entry_filetype);
  if (!missing.empty()) out.error = std::string(kArchiveLibrary) + " lacks " + missing;
  return out;
}

}  // namespace

base::Result<const ArchiveLib*> LoadArchiveLib() {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) return base::Error(loaded.error);
  return &loaded.lib;
}

}  // namespace mivra::ocr

/*
 * Fills a table of function pointers from the shared library at run time, so callers reach
 * libarchive through the table and get an error value when it cannot be loaded.
 */
#include "ocr/archive_lib.h"

#include <string>

#include "base/shared_library.h"

namespace mivra::ocr {
namespace {

constexpr const char* kArchiveLibrary = "libarchive.so.13";

// Symbols are found by name alone, so nothing checks a member's signature against the function it
// receives; name and member must be changed together.
void bindApi(base::SharedLibrary& lib, ArchiveLib& l) {
  lib.Bind("archive_read_new", l.read_new);
  lib.Bind("archive_read_free", l.read_free);
  lib.Bind("archive_read_support_filter_all", l.read_support_filter_all);
  lib.Bind("archive_read_support_format_zip", l.read_support_format_zip);
  lib.Bind("archive_read_support_format_tar", l.read_support_format_tar);
  lib.Bind("archive_read_open_filename", l.read_open_filename);
  lib.Bind("archive_read_next_header", l.read_next_header);
  lib.Bind("archive_read_data", l.read_data);
  lib.Bind("archive_error_string", l.error_string);
  lib.Bind("archive_entry_pathname", l.entry_pathname);
  lib.Bind("archive_entry_hardlink", l.entry_hardlink);
  lib.Bind("archive_entry_symlink", l.entry_symlink);
  lib.Bind("archive_entry_filetype", l.entry_filetype);
}

}  // namespace

base::Result<const ArchiveLib*> LoadArchiveLib() {
  const auto& loaded = base::OpenOnce(kArchiveLibrary, bindApi);
  if (!loaded.error.empty()) return base::Error(loaded.error);
  // Callers borrow this pointer to the shared table and must not free it.
  return &loaded.api;
}

}  // namespace mivra::ocr

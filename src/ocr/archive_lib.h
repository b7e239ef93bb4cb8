#pragma once
// libarchive's entry points, opened with dlopen the first time an archive is
// read. Linked, libarchive brings some fifteen shared libraries (ICU and
// libxml2 among them) into every start of the program, and only the OCR
// runtime's one-time download reads an archive.

#include <archive.h>
#include <archive_entry.h>

#include "base/result.h"

namespace mivra::ocr {

struct ArchiveLib {
  struct archive* (*read_new)();
  int (*read_free)(struct archive*);
  int (*read_support_filter_all)(struct archive*);
  int (*read_support_format_zip)(struct archive*);
  int (*read_support_format_tar)(struct archive*);
  int (*read_open_filename)(struct archive*, const char*, size_t);
  int (*read_next_header)(struct archive*, struct archive_entry**);
  la_ssize_t (*read_data)(struct archive*, void*, size_t);
  const char* (*error_string)(struct archive*);
  const char* (*entry_pathname)(struct archive_entry*);
  const char* (*entry_hardlink)(struct archive_entry*);
  const char* (*entry_symlink)(struct archive_entry*);
  __LA_MODE_T (*entry_filetype)(struct archive_entry*);
};

// The library, loaded once per process; the error says why it cannot be used.
base::Result<const ArchiveLib*> LoadArchiveLib();

}  // namespace mivra::ocr

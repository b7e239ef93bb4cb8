#pragma once
// Archives written by tests: tar.gz or zip, with regular files, symbolic
// links and hard links in a chosen order.

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace mivra::ocr::testing {

struct ArchiveEntry {
  enum class Kind { kFile, kSymlink, kHardlink };
  Kind kind = Kind::kFile;
  std::string name;
  std::string data;  // the bytes of a file, or a link's target
};

enum class ArchiveFormat { kTarGz, kZip };

// Writes the entries in order to path; false on any failure.
inline bool WriteArchive(const std::string& path, ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  struct archive* a = archive_write_new();
  if (format == ArchiveFormat::kTarGz) {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  } else {
    archive_write_set_format_zip(a);
  }
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const ArchiveEntry& e : entries) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, 0755);
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case ArchiveEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case ArchiveEntry::Kind::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
    }
    ok = archive_write_header(a, entry) == ARCHIVE_OK;
    if (ok && e.kind == ArchiveEntry::Kind::kFile && !e.data.empty()) {
      ok = archive_write_data(a, e.data.data(), e.data.size()) == static_cast<la_ssize_t>(e.data.size());
    }
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

}  // namespace mivra::ocr::testing

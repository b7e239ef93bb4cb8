#include "ocr/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/paths.h"
#include "ocr/tmp_sibling.h"

namespace mivra::ocr {
namespace {

constexpr int kMaxLinkHops = 16;

struct EntryInfo {
  bool regular = false;
  std::string symlink;   // the target as written, for a symbolic link
  std::string hardlink;  // the archive path it shares data with, for a hard link
};

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// Entry names as written ("./a/b", "a//b") compared in one form.
std::string entryName(const char* raw) {
  std::string name = base::paths::Clean(raw != nullptr ? raw : "");
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

base::Result<ArchivePtr> openArchive(const std::string& path) {
  ArchivePtr a(archive_read_new(), &archive_read_free);
  if (a == nullptr) return base::Error("open " + path + ": out of memory");
  archive_read_support_filter_all(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 64 << 10) != ARCHIVE_OK) {
    return base::Error("open " + path + ": " + archive_error_string(a.get()));
  }
  return a;
}

// Every entry's kind, the first of a repeated name kept, and the names that
// match the wanted entry, in archive order.
base::Status scan(const std::string& path, const std::string& wanted, std::map<std::string, EntryInfo>& entries,
                  std::vector<std::string>& matches) {
  ArchivePtr a = MIVRA_TRY(openArchive(path));
  const std::string suffix = "/" + base::paths::Base(wanted);
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const std::string name = entryName(archive_entry_pathname(e));
    EntryInfo info;
    if (const char* h = archive_entry_hardlink(e)) {
      info.hardlink = entryName(h);
    } else if (archive_entry_filetype(e) == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      info.symlink = target != nullptr ? target : "";
    } else {
      info.regular = archive_entry_filetype(e) == AE_IFREG;
    }
    if (entries.emplace(name, info).second && (name == wanted || name.ends_with(suffix))) matches.push_back(name);
  }
  if (rc != ARCHIVE_EOF) return base::Error("read " + path + ": " + archive_error_string(a.get()));
  return base::Ok();
}

// The regular file a name leads to through links, staying inside the archive.
std::optional<std::string> resolve(const std::map<std::string, EntryInfo>& entries, std::string name) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    auto it = entries.find(name);
    if (it == entries.end()) return std::nullopt;
    const EntryInfo& info = it->second;
    if (info.regular) return name;
    if (!info.hardlink.empty()) {
      name = info.hardlink;
    } else if (!info.symlink.empty() && !base::paths::IsAbs(info.symlink)) {
      const std::string dir = base::paths::Dir(name);
      name = entryName(base::paths::Join({dir == "." ? "" : dir, info.symlink}).c_str());
    } else {
      return std::nullopt;
    }
    if (name == ".." || name.starts_with("../")) return std::nullopt;
  }
  return std::nullopt;
}

base::Status copyEntry(const std::string& path, const std::string& name, const std::string& destination) {
  ArchivePtr a = MIVRA_TRY(openArchive(path));
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    if (entryName(archive_entry_pathname(e)) != name || archive_entry_hardlink(e) != nullptr ||
        archive_entry_filetype(e) != AE_IFREG) {
      continue;
    }
    TmpSibling out = MIVRA_TRY(TmpSibling::Create(destination));
    std::string buf(64 << 10, '\0');
    la_ssize_t n;
    while ((n = archive_read_data(a.get(), buf.data(), buf.size())) > 0) {
      MIVRA_TRY(out.Write(std::string_view(buf.data(), static_cast<size_t>(n))));
    }
    if (n < 0) return base::Error("extract " + name + ": " + archive_error_string(a.get()));
    return out.Commit();
  }
  return base::Error("read " + path + ": entry " + name + " vanished");
}

}  // namespace

base::Status extractFromArchive(const std::string& archive, const std::string& entry, const std::string& destination) {
  std::map<std::string, EntryInfo> entries;
  std::vector<std::string> matches;
  MIVRA_TRY(scan(archive, entry, entries, matches));
  for (const std::string& match : matches) {
    if (auto real = resolve(entries, match)) return copyEntry(archive, *real, destination);
  }
  return base::Error("归档中未找到: " + entry);
}

}  // namespace mivra::ocr

/*
 * Extracts one file in two passes, because the archive is read forwards only and a link may name
 * an entry on either side of itself. The first pass records the kind of each entry and collects
 * the candidate names; links are then followed purely in that table, and a second reader copies
 * the bytes of the entry they lead to. Table keys, link targets and the names compared in the
 * second pass go through the same normalisation, so they must keep sharing it.
 */
#include "ocr/archive.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/paths.h"
#include "ocr/archive_lib.h"
#include "ocr/tmp_sibling.h"

namespace mivra::ocr {
namespace {

// Counts lookups, not links: a file behind 15 links is still found at the sixteenth. The bound
// also ends cycles such as a -> b -> a.
constexpr int kMaxLinkHops = 16;

// With regular false and both strings empty, the entry is something else, such as a directory, and
// resolve gives up on it.
struct EntryInfo {
  bool regular = false;
  std::string symlink;   // the target as written, for a symbolic link
  std::string hardlink;  // the archive path it shares data with, for a hard link
};

// An open reader and the library it came from.
struct Reader {
  const ArchiveLib* lib;
  // The deleter is the loaded library's own read_free, so early error returns release the handle
  // too.
  std::unique_ptr<struct archive, int (*)(struct archive*)> a;
  const char* error() const {
    const char* why = lib->error_string(a.get());
    return why != nullptr ? why : "unknown error";
  }
};

// Entry names as written ("./a/b", "a//b") compared in one form.
std::string entryName(const char* raw) {
  std::string name = base::paths::Clean(raw != nullptr ? raw : "");
  while (name.starts_with("./")) name.erase(0, 2);
  return name;
}

base::Result<Reader> openArchive(const std::string& path) {
  auto lib = LoadArchiveLib();
  if (!lib.ok()) return base::Error("open " + path + ": " + lib.error().Message());
  const ArchiveLib* l = lib.value();
  Reader r{l, {l->read_new(), l->read_free}};
  if (r.a == nullptr) return base::Error("open " + path + ": out of memory");
  // Any compression libarchive can detect is accepted, but only zip and tar as containers.
  l->read_support_filter_all(r.a.get());
  l->read_support_format_zip(r.a.get());
  l->read_support_format_tar(r.a.get());
  if (l->read_open_filename(r.a.get(), path.c_str(), 64 << 10) != ARCHIVE_OK) {
    return base::Error("open " + path + ": " + r.error());
  }
  return r;
}

// Every entry's kind, the first of a repeated name kept, and the names that
// match the wanted entry, in archive order.
base::Status scan(const std::string& path, const std::string& wanted, std::map<std::string, EntryInfo>& entries,
                  std::vector<std::string>& matches) {
  Reader r = MIVRA_TRY(openArchive(path));
  const ArchiveLib& l = *r.lib;
  // The leading slash keeps the match to a whole path component: for "x/lib/a.so" the suffix is
  // "/a.so", which fits "y/a.so" but not "y/ba.so".
  const std::string suffix = "/" + base::paths::Base(wanted);
  archive_entry* e = nullptr;
  int rc;
  // A warning still delivers a usable entry; any other code ends the loop, and the check after it
  // tells the end of the archive from a failure.
  while ((rc = l.read_next_header(r.a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const std::string name = entryName(l.entry_pathname(e));
    EntryInfo info;
    // Tested before the file type, since a hard link can also report itself as a regular file
    // although its data belongs to another entry.
    if (const char* h = l.entry_hardlink(e)) {
      info.hardlink = entryName(h);
    } else if (l.entry_filetype(e) == AE_IFLNK) {
      const char* target = l.entry_symlink(e);
      info.symlink = target != nullptr ? target : "";
    } else {
      info.regular = l.entry_filetype(e) == AE_IFREG;
    }
    if (entries.emplace(name, info).second && (name == wanted || name.ends_with(suffix))) matches.push_back(name);
  }
  if (rc != ARCHIVE_EOF) return base::Error("read " + path + ": " + r.error());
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
      // A symlink target is relative to the directory of the link, while a hard link already holds
      // an archive path: "p/lib/a.so" pointing to "a.so.1" becomes "p/lib/a.so.1".
      const std::string dir = base::paths::Dir(name);
      name = entryName(base::paths::Join({dir == "." ? "" : dir, info.symlink}).c_str());
    } else {
      return std::nullopt;
    }
    // After cleaning, a climb above the root shows as a leading "..": "lib/a" pointing to
    // "../../b" gives "../b".
    if (name == ".." || name.starts_with("../")) return std::nullopt;
  }
  return std::nullopt;
}

base::Status copyEntry(const std::string& path, const std::string& name, const std::string& destination) {
  Reader r = MIVRA_TRY(openArchive(path));
  const ArchiveLib& l = *r.lib;
  archive_entry* e = nullptr;
  int rc;
  while ((rc = l.read_next_header(r.a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    if (entryName(l.entry_pathname(e)) != name || l.entry_hardlink(e) != nullptr ||
        l.entry_filetype(e) != AE_IFREG) {
      continue;
    }
    // Created only once the entry is found, so a search without result writes nothing.
    TmpSibling out = MIVRA_TRY(TmpSibling::Create(destination));
    std::string buf(64 << 10, '\0');
    la_ssize_t n;
    while ((n = l.read_data(r.a.get(), buf.data(), buf.size())) > 0) {
      MIVRA_TRY(out.Write(std::string_view(buf.data(), static_cast<size_t>(n))));
    }
    // A read error returns before Commit, which is reached only when the entry's data has been
    // read to its end.
    if (n < 0) return base::Error("extract " + name + ": " + r.error());
    return out.Commit();
  }
  return base::Error("read " + path + ": entry " + name + " vanished");
}

}  // namespace

base::Status extractFromArchive(const std::string& archive, const std::string& entry, const std::string& destination) {
  std::map<std::string, EntryInfo> entries;
  std::vector<std::string> matches;
  MIVRA_TRY(scan(archive, entry, entries, matches));
  // Archive order decides, with no preference for the exact name. A dead link moves on to the next
  // match, but a failed copy is returned at once.
  for (const std::string& match : matches) {
    if (auto real = resolve(entries, match)) return copyEntry(archive, *real, destination);
  }
  return base::Error("归档中未找到: " + entry);
}

}  // namespace mivra::ocr

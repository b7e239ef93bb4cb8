/*
 * Turns the path argument of a tool call into text: the numbered lines of one file, a flat listing
 * of one directory, or a tree of nested directories. Each entry point makes the path absolute and
 * runs its checks first, returning Fail with a message when one does not pass. An empty range or
 * an empty directory still counts as success and goes through Done. Nothing is kept here between
 * calls.
 */
#include "tools/read_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "tools/file_locks.h"
#include "tools/file_paths.h"
#include "tools/file_read.h"
#include "tools/walk.h"

namespace mivra::tools {
namespace {

constexpr char kReadNoPath[] = "错误: path 参数为空";
constexpr char kListNoPath[] = "错误: 无可用的工作区目录";
constexpr char kNoSuchFile[] = "文件不存在: ";
constexpr char kIsDir[] = "目标是目录,请使用 List 工具";
constexpr char kNotRegular[] = "目标不是普通文件(管道/设备/符号链接环等),拒绝读取";
constexpr char kReadFailed[] = "读取失败: ";
constexpr char kEmptyRange[] = "(空范围)";
constexpr char kListFailed[] = "读取目录失败: ";
constexpr char kDirEmpty[] = "目录为空";
constexpr char kNotDir[] = "路径不是目录";

constexpr int64_t kDefaultReadLimit = 2000;

// The first snprintf only measures; the second prints into a string of exactly that length. The
// size passed is one larger because snprintf also writes a NUL, which lands on the string's own
// terminator.
std::string format(const char* fmt, auto... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

// Appends lines offset..last of content, each numbered, and the footer when
// lines remain; false when offset lies past the last line.
bool numberLines(std::string_view content, int64_t offset, int64_t limit, std::string* out) {
  // Newlines plus one: "a\nb\n" counts as three lines, the last one empty. Empty content has one
  // line, so offset 1 finds a line even there.
  int64_t total = std::count(content.begin(), content.end(), '\n') + 1;
  if (total < offset) return false;
  // Comparing before adding keeps a huge limit from overflowing offset + limit. With total 10 and
  // limit 4, offset 8 exceeds 7, so last is 10; offset 3 gives 3 + 4 - 1 = 6. Needs limit to be at
  // least 1.
  int64_t last = offset > total - limit + 1 ? total : offset + limit - 1;
  size_t pos = 0;
  for (int64_t n = 1; n <= last; ++n) {
    size_t nl = content.find('\n', pos);
    std::string_view line = content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (n >= offset) {
      out->append(format("%6lld │ ", static_cast<long long>(n)));
      out->append(line);
      out->push_back('\n');
    }
    // On the final line nl is npos and pos wraps to 0, which does no harm: that line is number
    // total, so the loop ends there.
    pos = nl + 1;
  }
  if (last < total) {
    out->append(format("... (共 %lld 行，已显示 %lld-%lld)\n", static_cast<long long>(total),
                       static_cast<long long>(offset), static_cast<long long>(last)));
  }
  return true;
}

}  // namespace

FileResult ReadFile(const FileArgs& args) {
  std::string path = argStr(args, "path");
  if (path.empty()) return Fail(kReadNoPath);
  auto abs = AbsPath(path);
  if (!abs.ok()) return Fail(kPathError + abs.error().Message());
  struct stat st;
  if (stat(abs->c_str(), &st) != 0) return Fail(kNoSuchFile + base::ErrnoError("stat " + *abs, errno).Message());
  if (S_ISDIR(st.st_mode)) return Fail(kIsDir);
  // Tested before the file is opened for its content, since opening a pipe for reading can block
  // until a writer appears.
  if (!S_ISREG(st.st_mode)) return Fail(kNotRegular);
  // The same limit is passed to ReadRegularFile below, because the file can grow between this
  // check and the read.
  if (st.st_size > kReadMaxBytes) return Fail(kFileTooLarge);
  // Write and Update replace files by a rename, but rewrite a few in place
  // (hard links, for one): never read such a file half-written.
  auto target = base::ResolveLinks(*abs);
  // The lock is keyed by the link-resolved path, so reads of one file through different links use
  // the same key. It is held until the function returns.
  FileLock lock(target.ok() ? *target : *abs, FileAccess::Read);
  auto content = ReadRegularFile(*abs, kReadMaxBytes);
  if (!content.ok()) return Fail(kReadFailed + content.error().Message());

  int64_t offset = std::max<int64_t>(argInt(args, "offset", 1), 1);
  // A count below one would show nothing; it reads as the default instead.
  int64_t limit = argInt(args, "limit", kDefaultReadLimit);
  if (limit < 1) limit = kDefaultReadLimit;
  std::string out;
  if (!numberLines(*content, offset, limit, &out)) return Done(kEmptyRange);
  return Done(std::move(out));
}

FileResult ListDir(const FileArgs& args) {
  std::string path = argStr(args, "path");
  if (path.empty()) return Fail(kListNoPath);
  auto abs = AbsPath(path);
  if (!abs.ok()) return Fail(kPathError + abs.error().Message());
  auto entries = ReadDirSorted(*abs);
  if (!entries.ok()) return Fail(kListFailed + entries.error().Message());
  std::string out;
  for (const DirEntryInfo& e : *entries) {
    if (e.name[0] == '.') continue;
    struct stat st;
    // lstat describes the entry itself, so a link to a directory is listed as a file with the
    // link's own size. An entry that vanished after the directory was read is skipped.
    if (lstat(JoinPath(*abs, e.name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out += "[目录] " + e.name + "\n";
    } else {
      out += format("[文件] %s (%lld bytes)\n", e.name.c_str(), static_cast<long long>(st.st_size));
    }
  }
  // Also reached when the directory holds nothing but dot entries.
  if (out.empty()) return Done(kDirEmpty);
  return Done(std::move(out));
}

namespace {

// Applies to files as well as directories, at each level, but not to the root the caller named.
bool treeSkipped(const std::string& name) {
  return name[0] == '.' || name == "node_modules" || name == "vendor";
}

// Level 1 is directly below the root. Recursion stops at depth, so with depth 3 the directories of
// level 3 are named but not opened. An unreadable directory adds no lines and the rest of the tree
// goes on.
void treeLevel(const std::string& dir, int64_t level, int64_t depth, const std::string& prefix, std::string* out) {
  auto read = ReadDirSorted(dir);
  if (!read.ok()) return;
  // Filtering comes before printing because the last entry shown, not the last one read, must get
  // the closing corner.
  std::vector<DirEntryInfo> entries;
  for (DirEntryInfo& e : *read) {
    if (!treeSkipped(e.name)) entries.push_back(std::move(e));
  }
  // Directories move to the front; the stable partition keeps ReadDirSorted's order within each
  // group.
  std::stable_partition(entries.begin(), entries.end(),
                        [](const DirEntryInfo& e) { return e.kind == EntryKind::Dir; });
  for (size_t i = 0; i < entries.size(); ++i) {
    const DirEntryInfo& e = entries[i];
    bool lastEntry = i + 1 == entries.size();
    bool isDir = e.kind == EntryKind::Dir;
    out->append(prefix).append(lastEntry ? "└── " : "├── ").append(e.name);
    out->append(isDir ? "/\n" : "\n");
    if (isDir && level < depth) {
      // Below a last entry the children are indented with blanks; otherwise a bar runs on to the
      // next sibling.
      treeLevel(JoinPath(dir, e.name), level + 1, depth, prefix + (lastEntry ? "    " : "│   "), out);
    }
  }
}

}  // namespace

FileResult FileTree(const FileArgs& args) {
  std::string path = argStr(args, "path");
  if (path.empty()) path.push_back('.');  // not `= "."`: g++ 12 misreads that as an overlapping copy
  int64_t depth = std::max<int64_t>(argInt(args, "depth", 3), 1);
  auto abs = AbsPath(path);
  if (!abs.ok()) return Fail(kPathError + abs.error().Message());
  // Checked here because treeLevel returns silently on a directory it cannot read, which would
  // leave a bare root line instead of an error.
  struct stat st;
  if (stat(abs->c_str(), &st) != 0) return Fail(kNoSuchPath + base::ErrnoError("stat " + *abs, errno).Message());
  if (!S_ISDIR(st.st_mode)) return Fail(kNotDir);
  std::string out = *abs + "\n";
  treeLevel(*abs, 1, depth, "", &out);
  return Done(std::move(out));
}

}  // namespace mivra::tools

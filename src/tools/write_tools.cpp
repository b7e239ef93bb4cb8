#include "tools/write_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/fd.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "tools/act_gate.h"
#include "tools/codegraph_hook.h"
#include "tools/edit_match.h"
#include "tools/edit_memo.h"
#include "tools/file_locks.h"
#include "tools/file_paths.h"
#include "tools/file_read.h"
#include "tools/read_tools.h"
#include "tools/registry.h"
#include "tools/sandbox.h"

namespace mivra::tools {
namespace {

constexpr char kNoPath[] = "错误: path 参数为空";
constexpr char kMkdirFailed[] = "创建父目录失败: ";
constexpr char kWriteFailed[] = "写入失败: ";
constexpr char kNoOld[] = "错误: old_string 不能为空";
constexpr char kSameText[] = "错误: new_string 必须与 old_string 不同";
constexpr char kReadFailed[] = "读取失败: ";
constexpr char kNotFound[] = "错误: 在文件中未找到 old_string";
// Never seen by the model: the call was already answered "timed out".
constexpr char kAbandoned[] = "写入失败: 调用已超时放弃,未写入";

std::string tooLarge(size_t size, int64_t limit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu", size);
  std::string out = "Write 拒绝: content ";
  out += buf;
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(limit));
  out += " 字节,超过单次上限 ";
  out += buf;
  out +=
      " 字节(该上限随模型上下文窗口自适应)。\n请分批写入:先用 Write 写入开头一部分,再用 Update "
      "把后续内容逐段追加(old_string 取当前文件末尾的若干行,new_string 为这几行加上新增内容)。\n不要重试同样大小的写入。";
  return out;
}

// Rewrites a file in place, keeping its mode, owner and links, for the files
// that a rename would change into another file. Special files are refused,
// never opened for a blocking write.
base::Status writeInPlace(const std::string& path, std::string_view data) {
  base::UniqueFd f(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644));
  if (!f) return base::ErrnoError("open " + path, errno);
  struct stat st;
  if (fstat(f.Get(), &st) != 0) return base::ErrnoError("stat " + path, errno);
  if (!S_ISREG(st.st_mode)) return base::Error("open " + path + ": not a regular file");
  if (ftruncate(f.Get(), 0) != 0) return base::ErrnoError("truncate " + path, errno);
  if (auto w = base::WriteAll(f.Get(), data); !w.ok()) return base::ErrnoError("write " + path, w.error().Errno());
  return base::Ok();
}

// Failures of a replacement by rename after which a rewrite in place can
// still succeed: a directory we may not write in, an owner we cannot give
// the new file, a file mounted over its name, a name too long for the
// temporary file's suffix. Nothing has been renamed at that point.
bool renameRefused(int err) {
  return err == EACCES || err == EPERM || err == EXDEV || err == EBUSY || err == ENAMETOOLONG;
}

// Whether a new file put in the place of this one would lose something of
// it: the content shared with its other hard links, or extended attributes
// (access control lists, security labels, capabilities) that a new file does
// not carry.
bool renameWouldLose(const std::string& path, const struct stat& st) {
  return st.st_nlink > 1 || listxattr(path.c_str(), nullptr, 0) > 0;
}

// Writes data as the whole file at target (its links already followed): 0644
// when new; an existing file keeps its mode and owner. The new content goes
// to a temporary file renamed over the old one, so a reader sees the old or
// the new file, never a half-written one; a file the rename would change in
// another way is rewritten in place (Read waits for that, see FileLock).
base::Status writeWhole(const std::string& target, std::string_view data) {
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return base::ErrnoError("stat " + target, errno);
  if (exists && (!S_ISREG(st.st_mode) || renameWouldLose(target, st))) return writeInPlace(target, data);
  base::Status replaced = base::ReplaceFile(target, data, 0644, exists ? &st : nullptr);
  if (replaced.ok() || !renameRefused(replaced.error().Errno())) return replaced;
  return writeInPlace(target, data);
}

// A replacement whose result would exceed what Update may read is refused
// before it is built: replacing every place of a short text by a long one
// would otherwise grow without bound.
std::optional<std::string> resultTooLarge(size_t size, const EditMatch& m, size_t newSize, bool everyPlace) {
  const uint64_t places = everyPlace ? m.count : 1;
  const uint64_t kept = size - places * m.target.size();
  const uint64_t cap = static_cast<uint64_t>(kReadMaxBytes);
  // Compared without overflow: places * newSize + kept > cap.
  if (kept <= cap && (newSize == 0 || places <= (cap - kept) / newSize)) return std::nullopt;
  const bool fits = newSize == 0 || places <= (std::numeric_limits<uint64_t>::max() - kept) / newSize;
  const std::string grown = fits ? std::to_string(places * newSize + kept) : "超过 " + std::to_string(cap);
  return "错误: 替换后的文件将有 " + grown + " 字节,超过上限 " + std::to_string(cap) +
         " 字节(与 Read 相同);文件未改动";
}

}  // namespace

FileResult WriteFile(const FileArgs& args) {
  std::string path = argStr(args, "path");
  if (path.empty()) return Fail(kNoPath);
  // A missing content writes an empty file, as an explicit "" would.
  std::string content = argStr(args, "content");
  int64_t limit = WriteContentLimit();
  if (static_cast<int64_t>(content.size()) > limit) return Fail(tooLarge(content.size(), limit));
  if (auto named = CheckNoNul(path); !named.ok()) return Fail(kPathError + named.error().Message());
  auto abs = confineToWorkspace(path);
  if (!abs.ok()) return Fail(abs.error().Message());
  if (auto made = base::MkdirAll(base::paths::Dir(*abs), 0755); !made.ok()) return Fail(kMkdirFailed + made.error().Message());
  auto target = base::ResolveLinks(*abs);
  if (!target.ok()) return Fail(kWriteFailed + target.error().Message());
  {
    FileLock lock(*target);
    if (!MayAct()) return Fail(kAbandoned);
    if (auto written = writeWhole(*target, content); !written.ok()) return Fail(kWriteFailed + written.error().Message());
  }
  InvalidateCodeGraph();
  char buf[64];
  std::snprintf(buf, sizeof buf, " (%zu bytes)", content.size());
  return Done("已写入 " + *abs + buf);
}

FileResult EditFile(const FileArgs& args) {
  std::string path = argStr(args, "path");
  if (path.empty()) return Fail(kNoPath);
  std::string rawOld = argStr(args, "old_string");
  if (rawOld.empty()) return Fail(kNoOld);
  std::string rawNew = argStr(args, "new_string");
  if (rawNew == rawOld) return Fail(kSameText);
  bool replaceAllPlaces = argBool(args, "replace_all");

  if (auto named = CheckNoNul(path); !named.ok()) return Fail(kPathError + named.error().Message());
  auto abs = confineToWorkspace(path);
  if (!abs.ok()) return Fail(abs.error().Message());
  auto target = base::ResolveLinks(*abs);
  if (!target.ok()) return Fail(kReadFailed + target.error().Message());
  // Held until the write, so that no other edit of the file lands between
  // this read and that write and is lost.
  FileLock lock(*target);
  // As Read: a file too large to read is refused before anything is loaded.
  if (struct stat st; stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kReadMaxBytes) {
    return Fail(std::string(kReadFailed) + kFileTooLarge);
  }
  auto read = ReadRegularFile(*target, kReadMaxBytes);
  if (!read.ok()) return Fail(kReadFailed + read.error().Message());

  bool crlf = read->find("\r\n") != std::string::npos;
  std::string content = crlf ? NormalizeCRLF(*read) : std::move(*read);
  std::string oldText = NormalizeCRLF(rawOld), newText = NormalizeCRLF(rawNew);

  EditMatch m = resolveEditTarget(content, oldText);
  if (m.count == 0) return Fail(std::string(kNotFound).append(editDivergenceHint(content, oldText)));
  if (m.count > 1 && (!replaceAllPlaces || m.tolerant)) {
    return Fail("错误: old_string 出现 " + std::to_string(m.count) + " 次,请提供更长上下文或设置 replace_all=true");
  }

  // Recorded before the write, so the preview finds the line even when the
  // write then fails.
  auto before = content.begin() + static_cast<std::ptrdiff_t>(m.offset);
  RecordEditLine(path, rawOld, static_cast<int64_t>(std::count(content.begin(), before, '\n')) + 1);

  const bool everyPlace = replaceAllPlaces && !m.tolerant;
  if (std::optional<std::string> refused = resultTooLarge(content.size(), m, newText.size(), everyPlace)) {
    return Fail(*refused);
  }
  std::string result;
  if (everyPlace) {
    result = base::ReplaceAll(content, m.target, newText);
  } else {
    // The place the cascade found, which for a tolerant match need not be
    // the first occurrence of its text.
    result = content;
    result.replace(m.offset, m.target.size(), newText);
  }
  if (crlf) result = base::ReplaceAll(result, "\n", "\r\n");
  if (!MayAct()) return Fail(kAbandoned);
  if (auto written = writeWhole(*target, result); !written.ok()) return Fail(kWriteFailed + written.error().Message());
  InvalidateCodeGraph();
  return Done("已替换 " + std::to_string(m.count) + " 处" + std::string(m.note) + " -> " + *abs);
}

}  // namespace mivra::tools

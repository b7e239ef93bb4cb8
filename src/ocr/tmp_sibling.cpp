/*
 * Writes a file under a temporary name and renames it over the target on Commit, so the target
 * never shows partly written data. Until Commit succeeds, the destructor removes the temporary
 * file.
 */
#include "ocr/tmp_sibling.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace mivra::ocr {

base::Result<TmpSibling> TmpSibling::Create(const std::string& target) {
  const std::string tmp = target + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::ErrnoError("open " + tmp, errno);
  return TmpSibling(target, base::UniqueFd(fd));
}

TmpSibling::TmpSibling(TmpSibling&& o) noexcept : target_(std::move(o.target_)), fd_(std::move(o.fd_)), done_(o.done_) {
  // The moved-from object must not unlink the file its successor now owns.
  o.done_ = true;
}

TmpSibling::~TmpSibling() {
  if (done_) return;
  fd_.Reset();
  ::unlink(tmpPath().c_str());
}

base::Status TmpSibling::Write(std::string_view data) {
  auto st = base::WriteAll(fd_.Get(), data);
  if (!st.ok()) return base::Wrap("write " + tmpPath(), st.error());
  return st;
}

base::Status TmpSibling::Commit() {
  // Release gives up the descriptor first, so the destructor cannot close it twice; a failed close
  // or rename leaves done_ false and the file is removed.
  if (::close(fd_.Release()) != 0) return base::ErrnoError("close " + tmpPath(), errno);
  if (::rename(tmpPath().c_str(), target_.c_str()) != 0) return base::ErrnoError("rename " + tmpPath(), errno);
  done_ = true;
  return base::Ok();
}

}  // namespace mivra::ocr

#pragma once
// A file written beside its target, as "<target>.tmp", and moved onto the
// target only when complete; dropped without Commit it is removed.

#include <string>
#include <string_view>

#include "base/fd.h"
#include "base/result.h"

namespace mivra::ocr {

class TmpSibling {
 public:
  // Creates or truncates "<target>.tmp" with mode 0666 (less the umask).
  static base::Result<TmpSibling> Create(const std::string& target);
  TmpSibling(TmpSibling&& o) noexcept;
  TmpSibling& operator=(TmpSibling&&) = delete;
  ~TmpSibling();

  base::Status Write(std::string_view data);
  // Closes the file and renames it onto the target, replacing it.
  base::Status Commit();

 private:
  TmpSibling(std::string target, base::UniqueFd fd) : target_(std::move(target)), fd_(std::move(fd)) {}
  std::string tmpPath() const { return target_ + ".tmp"; }
  std::string target_;
  base::UniqueFd fd_;
  bool done_ = false;
};

}  // namespace mivra::ocr

#pragma once
// Downloading one file from a list of candidate addresses, through a sibling
// ".tmp" file so that no partly written file ever sits under the target name.

#include <string>
#include <vector>

#include "base/result.h"
#include "ocr/assets.h"

namespace mivra::ocr {

// The file's target and, when set, the SHA-256 (lowercase hex) its body must have.
struct DownloadTarget {
  std::string Path;
  std::string Sha256;
};

// The first candidate that downloads completely wins.
base::Status downloadFile(const std::vector<std::string>& candidates, const DownloadTarget& dest,
                          const AssetSources& src);

// One attempt: status 200, the whole body, the digest if one is expected.
base::Status tryDownload(const std::string& address, const DownloadTarget& dest, const AssetSources& src);

}  // namespace mivra::ocr

#pragma once
// Taking one file out of a zip or tar.gz archive.

#include <string>

#include "base/result.h"

namespace mivra::ocr {

// Copies the first entry named entry, or ending in "/" + its base name, into
// destination (through a ".tmp" sibling). A link entry is followed inside the
// archive to the regular file it names; a link that leads nowhere inside the
// archive does not match. Only the file's bytes are written, so no entry
// name ever becomes a path on disk.
base::Status extractFromArchive(const std::string& archive, const std::string& entry, const std::string& destination);

}  // namespace mivra::ocr

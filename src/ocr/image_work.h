#pragma once
// Bounds the work an image's data may cause beyond what its header declares:
// a small PNG whose pixel stream inflates to gigabytes, or a JPEG repeating
// its scans thousands of times, is refused before the decoder sees it.

#include <string_view>

#include "base/result.h"

namespace mivra::ocr {

struct ImageSize;

// PNG: the inflated pixel stream may be no larger than the declared size
// needs (plus a little slack); it is inflated once, into nothing, and stopped
// there. JPEG: at most kMaxJpegScans scans. Errors read "decode image: <cause>".
base::Status checkImageWork(std::string_view bytes, const ImageSize& declared);

// Encoders write about ten scans for a progressive JPEG; each scan costs a
// pass over the whole image.
inline constexpr int kMaxJpegScans = 100;

}  // namespace mivra::ocr

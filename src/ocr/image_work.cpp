#include "ocr/image_work.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/image.h"

namespace mivra::ocr {
namespace {

// Bytes the inflated stream may hold beyond the rows it must: none are
// needed, a little is forgiven.
constexpr uint64_t kInflateSlack = 4096;

uint32_t be32(std::string_view s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

uint64_t rowBytes(uint64_t cols, uint64_t bitsPerPixel) { return 1 + (cols * bitsPerPixel + 7) / 8; }

// The filtered rows a PNG of this size and layout holds, each led by its
// filter byte; Adam7 interlacing stores seven smaller images.
uint64_t pngStreamBytes(const ImageSize& size, uint64_t bitsPerPixel, bool interlaced) {
  const uint64_t w = static_cast<uint64_t>(size.Width), h = static_cast<uint64_t>(size.Height);
  if (!interlaced) return h * rowBytes(w, bitsPerPixel);
  static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPass) {
    const uint64_t cols = w > static_cast<uint64_t>(p[0]) ? (w - p[0] + p[2] - 1) / p[2] : 0;
    const uint64_t rows = h > static_cast<uint64_t>(p[1]) ? (h - p[1] + p[3] - 1) / p[3] : 0;
    if (cols > 0 && rows > 0) total += rows * rowBytes(cols, bitsPerPixel);
  }
  return total;
}

uint64_t channelsOf(uint8_t colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;  // grey, palette
  }
}

// Inflates the pixel stream into a scratch buffer, counting, and stops once
// it passes limit.
base::Status inflateWithin(const std::vector<std::string_view>& parts, bool raw, uint64_t limit) {
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) return base::Error("decode image: cannot inflate");
  std::vector<unsigned char> scratch(64 * 1024);
  uint64_t out = 0;
  int rc = Z_OK;
  for (std::string_view part : parts) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
    z.avail_in = static_cast<uInt>(part.size());
    while (z.avail_in > 0 && rc == Z_OK) {
      z.next_out = scratch.data();
      z.avail_out = static_cast<uInt>(scratch.size());
      rc = inflate(&z, Z_NO_FLUSH);
      out += scratch.size() - z.avail_out;
      if (out > limit) break;
      if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress for want of input: the next part goes on
    }
    if (out > limit || rc != Z_OK) break;
  }
  inflateEnd(&z);
  if (out > limit) return base::Error("decode image: pixel data larger than the declared size");
  return base::Ok();  // a broken stream is the decoder's to report
}

base::Status checkPng(std::string_view s, const ImageSize& declared) {
  std::vector<std::string_view> idat;
  uint64_t bitsPerPixel = 32;
  bool interlaced = false, raw = false;
  for (size_t at = 8; at + 12 <= s.size();) {
    const uint32_t len = be32(s, at);
    if (len > s.size() - at - 12) break;
    const std::string_view type = s.substr(at + 4, 4), data = s.substr(at + 8, len);
    if (type == "IHDR" && len >= 13) {
      bitsPerPixel = channelsOf(static_cast<uint8_t>(data[9])) * static_cast<uint8_t>(data[8]);
      interlaced = data[12] != 0;
    } else if (type == "CgBI") {
      raw = true;  // Apple's variant stores a raw deflate stream
    } else if (type == "IDAT") {
      idat.push_back(data);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + static_cast<size_t>(len);
  }
  return inflateWithin(idat, raw, pngStreamBytes(declared, bitsPerPixel, interlaced) + kInflateSlack);
}

// Counts the start-of-scan markers, stepping over each segment and over the
// entropy-coded data behind a scan header.
base::Status checkJpeg(std::string_view s) {
  int scans = 0;
  size_t at = 2;
  while (at + 1 < s.size()) {
    if (static_cast<uint8_t>(s[at]) != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = static_cast<uint8_t>(s[at + 1]);
    if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xD9) break;
    if (at + 4 > s.size()) break;
    const size_t len = (size_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
    at += 2 + len;
    if (marker == 0xDA && ++scans > kMaxJpegScans) {
      return base::Error("decode image: more than " + std::to_string(kMaxJpegScans) + " scans");
    }
  }
  return base::Ok();
}

}  // namespace

base::Status checkImageWork(std::string_view bytes, const ImageSize& declared) {
  if (bytes.starts_with("\x89PNG")) return checkPng(bytes, declared);
  if (bytes.starts_with("\xff\xd8")) return checkJpeg(bytes);
  return base::Ok();  // GIF frames are decoded into the declared screen
}

}  // namespace mivra::ocr

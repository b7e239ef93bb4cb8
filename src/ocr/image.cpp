/*
 * Takes an image from file bytes to float planes through steps that hand on new values. loadImage
 * reads the file under a size limit, and decodeImage has checkImageHeader and checkImageWork
 * accept the bytes before stb_image decodes them. The result is an RGBA Image whose PixelBuffer
 * took over the decoder's block; resizeBilinear, cropRect and normalizeHWC2CHW read it without
 * changing it. Failures in reading and decoding come back as errors, while a failed allocation in
 * PixelBuffer throws std::bad_alloc.
 */
#include "ocr/image.h"

#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "base/fd.h"
#include "ocr/image_work.h"

namespace mivra::ocr {
namespace {

bool hasPrefix(std::string_view bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// Only the three formats the tool promises; the decoder underneath knows more.
bool knownFormat(std::string_view bytes) {
  using namespace std::string_view_literals;
  return hasPrefix(bytes, "\x89PNG\r\n\x1a\n"sv) || hasPrefix(bytes, "\xff\xd8"sv) || hasPrefix(bytes, "GIF87a"sv) ||
         hasPrefix(bytes, "GIF89a"sv);
}

uint8_t* allocBlock(size_t n, bool zero) {
  // malloc and calloc may return null for zero bytes, so at least one is requested and null means
  // only failure.
  void* p = zero ? std::calloc(n == 0 ? 1 : n, 1) : std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

PixelBuffer::PixelBuffer(size_t n) : block_(allocBlock(n, true)), size_(n) {}

PixelBuffer PixelBuffer::Adopt(uint8_t* block, size_t n) {
  PixelBuffer b;
  b.block_.reset(block);
  b.size_ = n;
  return b;
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) : size_(other.size_) {
  if (other.block_ == nullptr) return;
  block_.reset(allocBlock(size_, false));
  std::memcpy(block_.get(), other.data(), size_);
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  // Copying into a temporary and moving it in leaves the old pixels intact if the allocation
  // throws.
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

bool PixelBuffer::operator==(const PixelBuffer& other) const {
  // Size 0 returns before memcmp, which must not be given the null data() of an empty buffer.
  return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
}

Image Image::Blank(int width, int height) {
  Image img;
  img.Width = width;
  img.Height = height;
  // Widening width first makes the whole product size_t; 30000 x 30000 x 4 would overflow int.
  img.Pix = PixelBuffer(static_cast<size_t>(width) * height * 4);
  return img;
}

Box Intersect(const Box& a, const Box& b) {
  Box r{std::max(a.MinX, b.MinX), std::max(a.MinY, b.MinY), std::min(a.MaxX, b.MaxX), std::min(a.MaxY, b.MaxY)};
  if (r.Empty()) return Box{};
  return r;
}

base::Result<ImageSize> checkImageHeader(std::string_view bytes) {
  if (!knownFormat(bytes)) return base::Error("decode image: unknown format");
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return base::Error("decode image: file too large");
  int w = 0, h = 0, channels = 0;
  if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                            &channels) == 0) {
    const char* why = stbi_failure_reason();
    return base::Error(std::string("decode image: ") + (why != nullptr ? why : "corrupt image"));
  }
  if (w <= 0 || h <= 0) return base::Error("decode image: empty image");
  // Multiplied in 64 bits: 8000 x 6000 is 48,000,000 and passes, 10000 x 6000 is refused.
  if (static_cast<int64_t>(w) * h > kMaxImagePixels) {
    return base::Error("decode image: " + std::to_string(w) + "x" + std::to_string(h) + " pixels is more than " +
                       std::to_string(kMaxImagePixels));
  }
  return ImageSize{w, h};
}

base::Result<Image> decodeImage(const std::string& bytes) {
  const ImageSize declared = MIVRA_TRY(checkImageHeader(bytes));
  MIVRA_TRY(checkImageWork(bytes, declared));
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &channels, 4);
  if (data == nullptr) {
    const char* why = stbi_failure_reason();
    return base::Error(std::string("decode image: ") + (why != nullptr ? why : "corrupt image"));
  }
  Image img;
  // Adopted before the size comparison so that the early return below frees the decoder's block.
  // Four bytes a pixel hold because the load asked for 4 channels, whatever the channels variable
  // reports.
  img.Pix = PixelBuffer::Adopt(data, static_cast<size_t>(w) * h * 4);
  // The header was checked, not the frames behind it.
  if (w != declared.Width || h != declared.Height) return base::Error("decode image: size differs from the header");
  img.Width = w;
  img.Height = h;
  return img;
}

namespace {

base::Error fileTooLarge(const std::string& path, int64_t size) {
  return base::Error("read " + path + ": file too large (" + std::to_string(size) + " bytes, at most " +
                     std::to_string(kMaxImageFileBytes) + ")");
}

base::Status checkStat(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return base::Error("read " + path + ": not a regular file");
  if (st.st_size > kMaxImageFileBytes) return fileTooLarge(path, st.st_size);
  return base::Ok();
}

// The file's bytes, from a non-blocking open that refuses anything but a
// regular file, up to kMaxImageFileBytes whatever the file does meanwhile.
base::Result<std::string> readImageFile(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal from
  // becoming the controlling one; checkStat refuses both afterwards.
  base::UniqueFd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (f.Get() < 0) return base::ErrnoError("open " + path, errno);
  struct stat st;
  // fstat looks at the opened descriptor, so the file checked is the file read even if the path is
  // replaced meanwhile.
  if (fstat(f.Get(), &st) != 0) return base::ErrnoError("stat " + path, errno);
  MIVRA_TRY(checkStat(path, st));
  const size_t limit = static_cast<size_t>(kMaxImageFileBytes) + 1;  // one byte more tells "too large"
  // The spare byte lets end of file show without growing: a 100-byte file fills 100 of 101, and
  // the next read returns 0.
  std::string out(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t have = 0;
  for (;;) {
    // The file may have grown since fstat: keep reading up to the limit.
    if (have == out.size()) {
      // A full buffer at the limit holds one byte more than allowed, which the check after the
      // loop reports.
      if (out.size() >= limit) break;
      out.resize(std::min(out.size() + 65536, limit));
    }
    const ssize_t n = read(f.Get(), out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::ErrnoError("read " + path, errno);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > static_cast<size_t>(kMaxImageFileBytes)) return fileTooLarge(path, static_cast<int64_t>(have));
  out.resize(have);
  return out;
}

}  // namespace

base::Status checkImageFile(const std::string& path) {
  struct stat st;
  // Any stat failure passes, leaving the error to the open in readImageFile.
  if (stat(path.c_str(), &st) != 0) return base::Ok();
  return checkStat(path, st);
}

base::Result<Image> loadImage(const std::string& path) {
  auto bytes = readImageFile(path);
  if (!bytes.ok()) return base::Wrap("load image", bytes.error());
  auto img = decodeImage(*bytes);
  if (!img.ok()) return base::Wrap("load image", img.error());
  return img;
}

Image resizeBilinear(const Image& img, int w, int h) {
  if (img.Width == w && img.Height == h) return img;
  Image out = Image::Blank(w, h);
  const double sxScale = static_cast<double>(img.Width) / w;
  const double syScale = static_cast<double>(img.Height) / h;
  for (int y = 0; y < h; ++y) {
    // Maps the output pixel's centre to source coordinates. Shrinking 4 rows to 2, y = 0 gives 2 *
    // 0.5 - 0.5 = 0.5, an even mix of rows 0 and 1. Growing 2 rows to 4, it gives -0.25: floor -1,
    // fraction 0.75, and the clamps make both neighbours row 0, so the edge repeats.
    const double sy = syScale * (y + 0.5) - 0.5;
    const double fy0 = std::floor(sy);
    const double fy = sy - fy0;
    const int y0 = std::max(static_cast<int>(fy0), 0);
    const int y1 = std::min(static_cast<int>(fy0) + 1, img.Height - 1);
    for (int x = 0; x < w; ++x) {
      const double sx = sxScale * (x + 0.5) - 0.5;
      const double fx0 = std::floor(sx);
      const double fx = sx - fx0;
      const int x0 = std::max(static_cast<int>(fx0), 0);
      const int x1 = std::min(static_cast<int>(fx0) + 1, img.Width - 1);
      const uint8_t* p00 = img.At(x0, y0);
      const uint8_t* p10 = img.At(x1, y0);
      const uint8_t* p01 = img.At(x0, y1);
      const uint8_t* p11 = img.At(x1, y1);
      uint8_t* o = out.At(x, y);
      for (int c = 0; c < 3; ++c) {
        // The grouping is part of the result: another order rounds differently.
        const double v = ((1 - fx) * (1 - fy) * p00[c] + (1 - fy) * fx * p10[c]) + (1 - fx) * fy * p01[c] +
                         fx * fy * p11[c];
        // The cast drops the fraction rather than rounding, so 127.9 is stored as 127.
        o[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      o[3] = 255;
    }
  }
  return out;
}

std::vector<float> normalizeHWC2CHW(const Image& img, const float mean[3], const float std[3]) {
  const size_t plane = static_cast<size_t>(img.Width) * img.Height;
  std::vector<float> out(plane * 3);
  for (size_t i = 0; i < plane; ++i) {
    const uint8_t* p = &img.Pix[i * 4];
    // The pixel index moves within a plane and c picks the plane: two pixels come out as R0 R1 G0
    // G1 B0 B1.
    for (size_t c = 0; c < 3; ++c) out[c * plane + i] = (static_cast<float>(p[c]) / 255.0f - mean[c]) / std[c];
  }
  return out;
}

Image cropRect(const Image& img, const Box& box) {
  const Box r = Intersect(box, Box{0, 0, img.Width, img.Height});
  // Keeps callers from getting an image without pixels; runRec returns empty text for a crop under
  // 2 pixels on either side.
  if (r.Empty()) return Image::Blank(1, 1);
  Image out = Image::Blank(r.Dx(), r.Dy());
  const size_t rowBytes = static_cast<size_t>(r.Dx()) * 4;
  for (int y = 0; y < r.Dy(); ++y) {
    std::copy_n(img.At(r.MinX, r.MinY + y), rowBytes, out.At(0, y));
  }
  return out;
}

}  // namespace mivra::ocr

#pragma once
// The 8-bit, non-premultiplied RGBA images the recogniser works on, and the
// pixel steps that turn them into model input: decoding, bilinear resizing,
// normalisation into channel planes, and cropping.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mivra::ocr {

// Pixel bytes in one block of memory, which may be the one the decoder wrote
// into: a decoded image is handed over, never copied out. Copies are deep.
class PixelBuffer {
 public:
  using value_type = uint8_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;

  PixelBuffer() = default;
  // n zero bytes.
  explicit PixelBuffer(size_t n);
  // Takes a block from malloc (the decoder's allocator).
  static PixelBuffer Adopt(uint8_t* block, size_t n);
  PixelBuffer(const PixelBuffer& other);
  PixelBuffer& operator=(const PixelBuffer& other);
  // A moved-from buffer is empty.
  PixelBuffer(PixelBuffer&& other) noexcept : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    block_ = std::move(other.block_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  size_t size() const { return size_; }
  uint8_t* data() { return block_.get(); }
  const uint8_t* data() const { return block_.get(); }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }
  uint8_t& operator[](size_t i) { return block_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return block_.get()[i]; }
  bool operator==(const PixelBuffer& other) const;

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> block_;
  size_t size_ = 0;
};

// Pixels row by row, four bytes (R, G, B, A) each, origin at (0, 0).
struct Image {
  int Width = 0;
  int Height = 0;
  PixelBuffer Pix;

  static Image Blank(int width, int height);
  const uint8_t* At(int x, int y) const { return &Pix[(static_cast<size_t>(y) * Width + x) * 4]; }
  uint8_t* At(int x, int y) { return &Pix[(static_cast<size_t>(y) * Width + x) * 4]; }
};

// A rectangle in pixels; the max edges are exclusive.
struct Box {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  int Dx() const { return MaxX - MinX; }
  int Dy() const { return MaxY - MinY; }
  bool Empty() const { return MinX >= MaxX || MinY >= MaxY; }
  bool operator==(const Box&) const = default;
};

// The overlap of two rectangles; the zero box when they do not overlap.
Box Intersect(const Box& a, const Box& b);

// The most pixels an image may declare. The decoder takes up to nine bytes a
// pixel while it works, so a 62-byte GIF declaring 23000 x 23000 would ask
// for gigabytes. 50 million pixels takes a 48-megapixel phone photo
// (8000 x 6000) and holds the decoder under about 450 MB.
inline constexpr int64_t kMaxImagePixels = 50'000'000;

struct ImageSize {
  int Width = 0;
  int Height = 0;
};

// The size an image's header declares, checked against kMaxImagePixels
// before anything is allocated for it; only PNG, JPEG and GIF. Errors read
// "decode image: <cause>".
base::Result<ImageSize> checkImageHeader(std::string_view bytes);

// Decodes PNG, JPEG or GIF (told apart by their first bytes) into RGBA, after
// checkImageHeader. Errors read "decode image: <cause>".
base::Result<Image> decodeImage(const std::string& bytes);

// The most bytes an image file may have: a 48-megapixel photo is well below.
inline constexpr int64_t kMaxImageFileBytes = int64_t{64} << 20;

// Whether path, as it stands now, is a regular file of at most
// kMaxImageFileBytes; a path that does not exist passes (the read reports it).
base::Status checkImageFile(const std::string& path);

// Reads and decodes the file; every failure reads "load image: <cause>". Only
// a regular file is opened (never blocking on a FIFO or device), its size is
// checked before it is read, and the read stops at kMaxImageFileBytes.
base::Result<Image> loadImage(const std::string& path);

// Bilinear resampling with pixel centres aligned, computed in double
// precision; alpha becomes 255. An image already of that size comes back as it is.
Image resizeBilinear(const Image& img, int w, int h);

// Three float planes (red, green, blue), each row by row:
// ((v / 255) - mean[c]) / std[c] in single precision. Alpha is ignored.
std::vector<float> normalizeHWC2CHW(const Image& img, const float mean[3], const float std[3]);

// A copy of the part of img inside box; a 1 x 1 blank image when they do not overlap.
Image cropRect(const Image& img, const Box& box);

}  // namespace mivra::ocr

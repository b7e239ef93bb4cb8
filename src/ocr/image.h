#pragma once
// The 8-bit, non-premultiplied RGBA images the recogniser works on, and the
// pixel steps that turn them into model input: decoding, bilinear resizing,
// normalisation into channel planes, and cropping.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace mivra::ocr {

// Pixels row by row, four bytes (R, G, B, A) each, origin at (0, 0).
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pix;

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

// Decodes PNG, JPEG or GIF (told apart by their first bytes) into RGBA.
// Errors read "decode image: <cause>".
base::Result<Image> decodeImage(const std::string& bytes);

// Reads and decodes the file; every failure reads "load image: <cause>".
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

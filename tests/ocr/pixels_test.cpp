#include "ocr/image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace mivra::ocr {
namespace {

using ::testing::StartsWith;

// An RGB image from one value per pixel (grey) with alpha 255.
Image grey(int w, int h, std::vector<uint8_t> values) {
  Image img = Image::Blank(w, h);
  for (size_t i = 0; i < values.size(); ++i) {
    img.Pix[i * 4] = img.Pix[i * 4 + 1] = img.Pix[i * 4 + 2] = values[i];
    img.Pix[i * 4 + 3] = 255;
  }
  return img;
}

std::vector<uint8_t> redOf(const Image& img) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < img.Pix.size(); i += 4) out.push_back(img.Pix[i]);
  return out;
}

TEST(ResizeBilinear, CentresAlignedEdgesClampedValuesTruncated) {
  // The centre of a 2x2 checkerboard at 3x3 is 127.5 and truncates to 127;
  // the corners sit beyond the source's pixel centres and keep their pixel.
  const Image out = resizeBilinear(grey(2, 2, {0, 255, 255, 0}), 3, 3);
  ASSERT_EQ(out.Width, 3);
  EXPECT_EQ(redOf(out), (std::vector<uint8_t>{0, 127, 255, 127, 127, 127, 255, 127, 0}));
  EXPECT_EQ(out.Pix[3], 255);

  // Shrinking 4 -> 2 samples between source pixels 0|1 and 2|3.
  EXPECT_EQ(redOf(resizeBilinear(grey(4, 1, {0, 100, 200, 255}), 2, 1)), (std::vector<uint8_t>{50, 227}));

  // The same size is the image itself, alpha untouched.
  Image half = grey(1, 1, {9});
  half.Pix[3] = 7;
  EXPECT_EQ(resizeBilinear(half, 1, 1).Pix, half.Pix);
}

TEST(NormalizeHWC2CHW, PlanesRowByRowFromStoredValues) {
  Image img = Image::Blank(2, 1);
  const uint8_t pix[] = {255, 0, 51, 0, /**/ 0, 255, 102, 128};  // alpha is ignored, not premultiplied
  std::copy(std::begin(pix), std::end(pix), img.Pix.begin());
  const float mean[3] = {0.485f, 0.456f, 0.406f}, std[3] = {0.229f, 0.224f, 0.225f};
  const std::vector<float> v = normalizeHWC2CHW(img, mean, std);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0], (1.0f - 0.485f) / 0.229f);            // red of pixel 0
  EXPECT_FLOAT_EQ(v[1], (0.0f - 0.485f) / 0.229f);            // red of pixel 1
  EXPECT_FLOAT_EQ(v[3], (1.0f - 0.456f) / 0.224f);            // green of pixel 1
  EXPECT_FLOAT_EQ(v[5], (102.0f / 255.0f - 0.406f) / 0.225f);  // blue of pixel 1
}

std::vector<uint8_t> bytesOf(const Image& img) { return {img.Pix.begin(), img.Pix.end()}; }

// Pixels are handed over, never shared: a copy is deep, a moved-from image
// holds nothing.
TEST(PixelBuffer, CopiesAreDeepAndMovesLeaveNothing) {
  Image img = grey(2, 1, {1, 2});
  Image copy = img;
  copy.Pix[0] = 9;
  EXPECT_EQ(redOf(img), (std::vector<uint8_t>{1, 2}));
  Image moved = std::move(img);
  EXPECT_EQ(img.Pix.size(), 0u);  // NOLINT(bugprone-use-after-move): the state after a move is the point
  EXPECT_EQ(redOf(moved), (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(moved.Pix == Image(moved).Pix);
}

TEST(CropRect, CopiesTheOverlapOnly) {
  const Image img = grey(3, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(redOf(cropRect(img, {1, 0, 3, 2})), (std::vector<uint8_t>{2, 3, 5, 6}));
  const Image clipped = cropRect(img, {-5, 1, 2, 9});
  EXPECT_EQ(clipped.Width, 2);
  EXPECT_EQ(redOf(clipped), (std::vector<uint8_t>{4, 5}));
  const Image outside = cropRect(img, {5, 5, 9, 9});
  EXPECT_EQ(outside.Width, 1);
  EXPECT_EQ(bytesOf(outside), (std::vector<uint8_t>{0, 0, 0, 0}));
}

void appendBytes(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), size);
}

TEST(DecodeImage, PngJpegAndGifByContent) {
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 128};
  std::string png;
  ASSERT_NE(stbi_write_png_to_func(appendBytes, &png, 2, 1, 4, rgba, 8), 0);
  auto got = decodeImage(png);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(bytesOf(*got), std::vector<uint8_t>(std::begin(rgba), std::end(rgba)));  // not premultiplied

  std::string jpeg;
  const uint8_t white[16 * 16 * 3] = {};
  ASSERT_NE(stbi_write_jpg_to_func(appendBytes, &jpeg, 16, 16, 3, white, 90), 0);
  got = decodeImage(jpeg);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->Width, 16);
  EXPECT_EQ(got->Pix[3], 255);

  // A 2x1 GIF: red, then blue.
  const std::string gif(
      "\x47\x49\x46\x38\x37\x61\x02\x00\x01\x00\x81\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00\x00\x00\x00\x00\x2c\x00"
      "\x00\x00\x00\x02\x00\x01\x00\x00\x08\x05\x00\x01\x04\x08\x08\x00\x3b",
      44);
  got = decodeImage(gif);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(bytesOf(*got), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

// A PNG's signature and header chunk declaring w x h (the decoder does not
// check the chunk's CRC, so zeros do).
std::string pngHeader(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
  }
  s += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  return s;
}

// A GIF whose screen and only frame declare w x h, with one byte of pixels.
std::string gifDeclaring(uint16_t w, uint16_t h) {
  auto le = [](uint16_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
  return "GIF89a" + le(w) + le(h) + std::string("\0\0\0", 3) + "," + std::string(4, '\0') + le(w) + le(h) +
         std::string("\0\x02\x02\x4c\x01\0;", 7);
}

// The size an image declares is checked before the decoder allocates for it:
// a tiny file declaring 23000 x 23000 used to take gigabytes.
TEST(DecodeImage, DeclaredSizePastThePixelCapIsRefusedUpFront) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // "" when the header passes
  } cases[] = {
      {"gif 23000x23000", gifDeclaring(23000, 23000), "decode image: 23000x23000 pixels is more than 50000000"},
      {"png 10000x10000", pngHeader(10000, 10000), "decode image: 10000x10000 pixels is more than 50000000"},
      {"png 48 megapixels", pngHeader(8000, 6000), ""},
      {"png at the cap", pngHeader(10000, 5000), ""},
      {"png one row past", pngHeader(10000, 5001), "decode image: 10000x5001 pixels is more than 50000000"},
      {"png zero wide", pngHeader(0, 5), "decode image: "},
      {"bmp", "BM\x3e\0\0\0", "decode image: unknown format"},
  };
  for (const Case& c : cases) {
    auto got = checkImageHeader(c.bytes);
    if (c.want.empty()) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
      continue;
    }
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_THAT(got.error().Message(), StartsWith(c.want)) << c.name;
    auto decoded = decodeImage(c.bytes);
    ASSERT_FALSE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.error().Message(), got.error().Message()) << c.name;
  }
}

// A PNG of w x h (8-bit RGBA) whose pixel stream inflates to rawBytes zeros.
std::string pngInflatingTo(uint32_t w, uint32_t h, size_t rawBytes) {
  const std::string raw(rawBytes, '\0');
  std::string z(compressBound(raw.size()), '\0');
  uLongf zlen = z.size();
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                      raw.size(), 9),
            Z_OK);
  z.resize(zlen);
  auto chunk = [](std::string_view type, const std::string& data) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xff);
    return out + std::string(type) + data + std::string(4, '\0');
  };
  return pngHeader(w, h) + chunk("IDAT", z) + chunk("IEND", "");
}

// A baseline JPEG whose one scan is repeated n times before its end.
std::string jpegRepeatingItsScan(int n) {
  std::string jpeg;
  const uint8_t grey[16 * 16] = {};
  EXPECT_NE(stbi_write_jpg_to_func(appendBytes, &jpeg, 16, 16, 1, grey, 90), 0);
  const size_t sos = jpeg.find("\xff\xda"), eoi = jpeg.rfind("\xff\xd9");
  std::string out = jpeg.substr(0, sos);
  for (int i = 0; i < n; ++i) out += jpeg.substr(sos, eoi - sos);
  return out + "\xff\xd9";
}

// Decompression bombs: a 1 x 1 PNG whose data inflated to gigabytes, and a
// JPEG whose scan repeats thousands of times (each a pass over the image),
// are refused before the decoder runs; the data a declared size really needs
// still decodes, up to a 48-megapixel photo.
TEST(DecodeImage, BombsAreRefusedAndRealImagesStillDecode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;  // "" when it decodes
  } cases[] = {
      {"png 1x1 inflating to 64 MiB", pngInflatingTo(1, 1, size_t{64} << 20),
       "decode image: pixel data larger than the declared size"},
      {"png 1x1 with its 5 bytes", pngInflatingTo(1, 1, 5), ""},
      {"png 300x200 with its rows", pngInflatingTo(300, 200, 200 * (1 + 300 * 4)), ""},
      {"jpeg scan 20000 times", jpegRepeatingItsScan(20000), "decode image: more than 100 scans"},
  };
  for (const Case& c : cases) {
    auto got = decodeImage(c.bytes);
    if (c.want.empty()) {
      EXPECT_TRUE(got.ok()) << c.name << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().Message(), c.want) << c.name;
    }
  }

  std::string photo;
  const std::vector<uint8_t> grey(size_t{8000} * 6000, 200);
  ASSERT_NE(stbi_write_jpg_to_func(appendBytes, &photo, 8000, 6000, 1, grey.data(), 80), 0);
  auto got = decodeImage(photo);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->Width, 8000);
  EXPECT_EQ(got->Height, 6000);
}

TEST(LoadImage, FailuresReadLoadImage) {
  const fs::path dir = fs::temp_directory_path() / ("ocr-img-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bmp.png", std::ios::binary) << "BM\x3e\0\0\0";  // a format the decoder knows but OCR does not
  std::ofstream(dir / "cut.png", std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {
      {"missing.png", "load image: "},
      {"bmp.png", "load image: decode image: unknown format"},
      {"cut.png", "load image: decode image: "},
  };
  for (const Case& c : cases) {
    auto got = loadImage((dir / c.file).string());
    ASSERT_FALSE(got.ok()) << c.file;
    EXPECT_THAT(got.error().Message(), StartsWith(c.want)) << c.file;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mivra::ocr

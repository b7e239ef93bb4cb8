// An image the OCR tool is asked to read. Its header's declared size is
// checked before the decoder allocates anything; an image that decodes has
// the size its header declared, within the pixel cap, and exactly the pixel
// bytes that size needs.

#include "fuzz_check.h"
#include "ocr/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivra;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  base::Result<ocr::ImageSize> header = ocr::checkImageHeader(bytes);
  if (header.ok()) {
    FUZZ_CHECK(header->Width > 0 && header->Height > 0, "");
    FUZZ_CHECK(int64_t{header->Width} * header->Height <= ocr::kMaxImagePixels, "");
  }
  base::Result<ocr::Image> img = ocr::decodeImage(bytes);
  if (!img.ok()) return 0;
  FUZZ_CHECK(header.ok(), "decoded past a refused header");
  FUZZ_CHECK(img->Width == header->Width && img->Height == header->Height, "");
  FUZZ_CHECK(img->Pix.size() == size_t(img->Width) * size_t(img->Height) * 4, "");
  return 0;
}

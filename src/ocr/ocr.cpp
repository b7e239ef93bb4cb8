/*
 * Runs a page image through two models: one finds text boxes, the other reads each crop. Recognize
 * takes the lock, loads runtime, models and dictionary on its first call, then goes from loadImage
 * through runDet to cropRect and runRec for each box; RecognizeText passes the results to
 * groupLines. Sessions, charset and load error are shared state that load fills while Recognize
 * holds mu_. The assets have to be in place before that first call, because load runs once.
 */
#include "ocr/ocr.h"

#include <algorithm>
#include <thread>

#include "base/paths.h"
#include "base/text.h"
#include "ocr/assets.h"
#include "ocr/detect.h"
#include "ocr/layout.h"

namespace mivra::ocr {
namespace {

constexpr float kDetMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDetStd[3] = {0.229f, 0.224f, 0.225f};
constexpr float kRecMean[3] = {0.5f, 0.5f, 0.5f};
constexpr float kRecStd[3] = {0.5f, 0.5f, 0.5f};
constexpr float kDetThreshold = 0.3f;

constexpr RunTexts kDetTexts{"det: create input tensor", "det: model has no input", "det: run", "det: read output",
                             "det: output shape"};
constexpr RunTexts kRecTexts{"rec: create tensor", "rec: model has no input", "rec: run", "rec: read output",
                             "rec: output shape"};

std::string shapeText(const std::vector<int64_t>& shape) {
  std::string out = "[";
  for (size_t i = 0; i < shape.size(); ++i) out += (i > 0 ? " " : "") + std::to_string(shape[i]);
  return out + "]";
}

// The upper bound makes the later casts to int lossless.
bool positiveInt(int64_t v) { return v > 0 && v <= INT32_MAX; }

// hardware_concurrency may return 0 when the count is unknown, and the max then gives 1; a count
// of 8 gives 4.
int intraOpThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 2)); }

}  // namespace

OCR::OCR(std::string cacheDir) : cacheDir_(std::move(cacheDir)) {}
OCR::~OCR() = default;

// The static's initialisation runs once even when threads race on the first call.
OCR& OCR::Global() {
  static OCR* global = new OCR(DefaultCacheDir());  // never destroyed: the runtime stays loaded until exit
  return *global;
}

bool OCR::IsReady() const { return isReady(cacheDir_); }

base::Status OCR::EnsureAssets() const { return ocr::EnsureAssets(cacheDir_, DefaultSources()); }

void OCR::load() {
  // Set before anything can fail, so a failed load is not tried again: later calls get the stored
  // loadErr_.
  loaded_ = true;
  if (!isReady(cacheDir_)) {
    loadErr_ = base::Error("OCR 资产未就绪,请先调用 EnsureAssets() 下载到: " + cacheDir_);
    return;
  }
  const std::string lib = base::paths::Join({cacheDir_, kRuntimeFile});
  auto engine = Engine::Load(lib);
  if (!engine.ok()) {
    loadErr_ = base::Wrap("初始化 onnxruntime 失败 (" + lib + ")", engine.error());
    return;
  }
  auto opts = (*engine)->NewOptions(intraOpThreads());
  if (!opts.ok()) {
    loadErr_ = base::Wrap("session options", opts.error());
    return;
  }
  auto det = (*engine)->NewSession(**opts, base::paths::Join({cacheDir_, kDetFile}));
  if (!det.ok()) {
    loadErr_ = base::Wrap("加载 det 模型", det.error());
    return;
  }
  auto rec = (*engine)->NewSession(**opts, base::paths::Join({cacheDir_, kRecFile}));
  if (!rec.ok()) {
    loadErr_ = base::Wrap("加载 rec 模型", rec.error());
    return;
  }
  auto dict = loadDict(base::paths::Join({cacheDir_, kDictFile}));
  if (!dict.ok()) {
    loadErr_ = base::Wrap("加载字典", dict.error());
    return;
  }
  // These members are filled only after every piece has loaded, so a failure leaves none of them
  // set.
  engine_ = std::move(*engine);
  det_ = std::move(*det);
  rec_ = std::move(*rec);
  charset_ = std::move(*dict);
}

base::Result<std::vector<Box>> OCR::runDet(const Image& img) {
  const auto [tw, th] = detInputSize(img.Width, img.Height);
  std::vector<float> input = normalizeHWC2CHW(resizeBilinear(img, tw, th), kDetMean, kDetStd);
  std::vector<Box> boxes;
  // The boxes are computed inside the callback, so nothing here keeps the view afterwards.
  MIVRA_TRY(det_->Run(input, {1, 3, th, tw}, kDetTexts, [&](const TensorView& out) -> base::Status {
    const size_t n = out.Shape.size();
    if (n < 4) return base::Error("det: unexpected output shape: " + shapeText(out.Shape));
    // Only the last two sizes are used: with {1, 1, 544, 960} the map is 960 wide and 544 high.
    const int64_t mapH = out.Shape[n - 2], mapW = out.Shape[n - 1];
    if (!positiveInt(mapH) || !positiveInt(mapW)) return base::Ok();  // an empty map holds no regions
    const auto rects =
        segmentationToBoxes(out.Data, out.Count, static_cast<int>(mapW), static_cast<int>(mapH), kDetThreshold);
    // Scales straight to the original image, not the resized input, so that Recognize can crop
    // from img.
    boxes = mapBoxesToImage(rects, static_cast<int>(mapW), static_cast<int>(mapH), img.Width, img.Height);
    return base::Ok();
  }));
  sortReadingOrder(boxes);
  return boxes;
}

base::Result<std::string> OCR::runRec(const Image& crop) {
  // Also catches the 1 x 1 blank that cropRect returns for a box outside the image.
  if (crop.Width < 2 || crop.Height < 2) return std::string();
  const int tw = recInputWidth(crop.Width, crop.Height);
  std::vector<float> input = normalizeHWC2CHW(resizeBilinear(crop, tw, kRecHeight), kRecMean, kRecStd);
  std::string text;
  MIVRA_TRY(rec_->Run(input, {1, 3, kRecHeight, tw}, kRecTexts, [&](const TensorView& out) -> base::Status {
    // Dividing avoids overflow in the product: {1, 40, 100} with 3999 values gives 39, less than
    // 40, and is refused. A last size of 0 passes without the division.
    const auto& s = out.Shape;
    // The rows are read from the data, so the shape must describe no more than it holds.
    if (s.size() != 3 || s[1] < 0 || s[2] < 0 ||
        (s[2] > 0 && static_cast<uint64_t>(s[1]) > out.Count / static_cast<uint64_t>(s[2]))) {
      return base::Error("rec: unexpected output shape: " + shapeText(s));
    }
    text = ctcGreedyDecode(out.Data, static_cast<size_t>(s[1]), static_cast<size_t>(s[2]), charset_);
    return base::Ok();
  }));
  return text;
}

base::Result<std::vector<Result>> OCR::Recognize(const std::string& path, const base::Context& ctx) {
  // Held for the whole call, so one object processes one image at a time and load cannot run
  // twice.
  std::lock_guard lock(mu_);
  if (!loaded_) load();
  if (loadErr_) return *loadErr_;
  const Image img = MIVRA_TRY(loadImage(path));
  if (ctx.Done()) return *ctx.Err();
  const std::vector<Box> boxes = MIVRA_TRY(runDet(img));
  std::vector<Result> results;
  for (const Box& box : boxes) {
    // A caller that gave up (the tool's time limit) frees the recogniser for
    // the next call instead of finishing a page nobody will read.
    if (ctx.Done()) return *ctx.Err();
    auto text = runRec(cropRect(img, box));
    if (!text.ok()) continue;  // one unreadable region loses only its own text
    std::string trimmed(base::TrimSpace(*text));
    if (!trimmed.empty()) results.push_back(Result{std::move(trimmed), box});
  }
  return results;
}

base::Result<std::string> OCR::RecognizeText(const std::string& path, const base::Context& ctx) {
  const std::vector<Result> results = MIVRA_TRY(Recognize(path, ctx));
  return groupLines(results);
}

}  // namespace mivra::ocr

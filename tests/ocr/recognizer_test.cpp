#include "ocr/ocr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ocr/layout.h"

namespace fs = std::filesystem;

namespace mivra::ocr {
namespace {

using ::testing::StartsWith;

const fs::path kRuntime = fs::path(MIVRA_NODE_MODULES) / "onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";

// An asset directory with the real runtime, the tiny models of tiny_models.py
// and a two-entry dictionary; each test takes what it needs.
class Recognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ocr-rec-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    models_ = dir_ / "models";
    fs::create_directories(models_);
    const std::string cmd = "/usr/bin/python3 " + std::string(MIVRA_TESTS_DIR) + "/ocr/tiny_models.py " +
                            models_.string() + " 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "python3-onnx is missing (scripts/bootstrap installs it)";
    assets_ = dir_ / "assets";
    fs::create_directories(assets_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Fills the asset directory; det names the detection model to use.
  void install(const std::string& det = "det.onnx") {
    fs::create_symlink(kRuntime, assets_ / kRuntimeFile);
    fs::copy_file(models_ / det, assets_ / kDetFile);
    fs::copy_file(models_ / "rec.onnx", assets_ / kRecFile);
    std::ofstream(assets_ / kDictFile) << "甲\nb\n";
    std::ofstream(assets_ / kReadyFile) << "ok";
  }

  // A white 224 x 128 page (no resizing before detection) with black bars.
  std::string page(const std::vector<Box>& bars) {
    const int w = 224, h = 128;
    std::vector<uint8_t> rgb(w * h * 3, 255);
    for (const Box& b : bars) {
      for (int y = b.MinY; y < b.MaxY; ++y) {
        for (int x = b.MinX; x < b.MaxX; ++x) std::fill_n(&rgb[(y * w + x) * 3], 3, 0);
      }
    }
    const std::string path = (dir_ / "page.png").string();
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0);
    return path;
  }

  fs::path dir_, models_, assets_;
};

TEST_F(Recognizer, ReadsRegionsInReadingOrderAndGroupsLines) {
  install();
  OCR ocr(assets_.string());
  const std::string path = page({
      {120, 22, 180, 42},                                   // right of the first bar, 2 lower: same line
      {20, 20, 80, 40},
      {20, 80, 30, 100}, {40, 80, 50, 100}, {20, 80, 50, 82},  // a comb: one region, two dark runs
  });
  auto results = ocr.Recognize(path);
  ASSERT_TRUE(results.ok()) << results.error().Message();
  ASSERT_EQ(results->size(), 3u);
  // Map boxes grown by a quarter of their size on each side.
  EXPECT_EQ((*results)[0].Bounds, (Box{5, 15, 95, 45}));
  EXPECT_EQ((*results)[1].Bounds, (Box{105, 17, 195, 47}));
  EXPECT_EQ((*results)[2].Bounds, (Box{13, 75, 57, 105}));
  EXPECT_EQ((*results)[0].Text, "甲");
  EXPECT_EQ((*results)[2].Text, "甲甲");  // the light gap is a blank: the class repeats

  auto text = ocr.RecognizeText(path);
  ASSERT_TRUE(text.ok()) << text.error().Message();
  EXPECT_EQ(*text, "甲 甲\n甲甲");

  auto empty = ocr.RecognizeText(page({}));
  ASSERT_TRUE(empty.ok()) << empty.error().Message();
  EXPECT_EQ(*empty, "");

  auto unreadable = ocr.Recognize((dir_ / "none.png").string());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_THAT(unreadable.error().Message(), StartsWith("load image: "));
}

TEST_F(Recognizer, MissingAssetsAtTheFirstCallFailForEver) {
  OCR ocr(assets_.string());
  const std::string want = "OCR 资产未就绪,请先调用 EnsureAssets() 下载到: " + assets_.string();
  const std::string path = page({{20, 20, 80, 40}});
  auto first = ocr.Recognize(path);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().Message(), want);
  install();
  EXPECT_TRUE(ocr.IsReady());
  auto later = ocr.RecognizeText(path);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().Message(), want);
}

TEST_F(Recognizer, LoadAndRunFailuresNameTheirStep) {
  install("det_rank3.onnx");
  OCR rank3(assets_.string());
  auto got = rank3.Recognize(page({{20, 20, 80, 40}}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "det: unexpected output shape: [1 128 224]");

  // Each case in a directory of its own: the runtime loader remembers the
  // library by its path, so a reused path would find it loaded already.
  struct Case {
    const char* dir;
    std::function<void(const fs::path&)> spoil;
    std::string want;
  } cases[] = {
      {"no-runtime", [](const fs::path& d) { fs::remove(d / kRuntimeFile); }, "初始化 onnxruntime 失败 ("},
      {"broken-det", [](const fs::path& d) { std::ofstream(d / kDetFile) << "not a model"; },
       "加载 det 模型: onnxruntime error "},
      {"no-rec", [](const fs::path& d) { fs::remove(d / kRecFile); }, "加载 rec 模型: onnxruntime error "},
      {"no-dict", [](const fs::path& d) { fs::remove(d / kDictFile); }, "加载字典: open dict: "},
  };
  for (const Case& c : cases) {
    assets_ = dir_ / c.dir;
    fs::create_directories(assets_);
    install();
    c.spoil(assets_);
    OCR ocr(assets_.string());
    auto res = ocr.Recognize((dir_ / "page.png").string());
    ASSERT_FALSE(res.ok()) << c.dir;
    EXPECT_THAT(res.error().Message(), StartsWith(c.want)) << c.dir;
  }
  // The runtime's path is named in its failure.
  OCR missing((dir_ / "no-runtime").string());
  auto res = missing.Recognize((dir_ / "page.png").string());
  ASSERT_FALSE(res.ok());
  EXPECT_THAT(res.error().Message(), StartsWith("初始化 onnxruntime 失败 (" + (dir_ / "no-runtime" / kRuntimeFile).string() + "): "));
}

}  // namespace
}  // namespace mivra::ocr

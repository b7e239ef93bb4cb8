/*
 * Checks the image rendering and the OCR lookups, mostly through renderConvoImages, using small
 * files in a folder of its own. The vision tests need real files because their bytes end up in
 * data URLs, while the text form and the lookups work on path strings alone. The remaining tests
 * cover the MIME type by extension and the recognition of errors that refuse image input.
 */
#include "agent/images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/crypto.h"

namespace mivra::agent {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVisionNoteText = "(注:你是视觉模型,无需调用 OCR 工具,请直接识别本条消息中的图片。)";
constexpr const char* kNoVisionNoteText =
    "(注:你不是视觉模型,看不到图片本身,请调用 OCR 工具按本条消息中给出的图片路径逐一识别;不要凭空猜测图片内容。)";

// The folder name holds the process id, so test processes running side by side do not share files.
// Each test creates the folder and removes it again.
class ImagesTest : public ::testing::Test {
 protected:
  ImagesTest() {
    dir_ = fs::temp_directory_path() / ("mivra-images-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~ImagesTest() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string p = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the path is returned. Binary mode keeps them unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string dataURL(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base::Base64Encode(bytes);
  }

  fs::path dir_;
};

ChatMessage user(std::string text, std::vector<std::string> paths) {
  ChatMessage m;
  m.Role = "user";
  m.Content = std::move(text);
  m.ImagePaths = std::move(paths);
  m.WorkingMode = "velmaris";
  return m;
}

TEST_F(ImagesTest, VisionFormPlacesImagesWhereTheirPlaceholdersStood) {
  const std::string a = file("a.png", "AAA");
  const std::string b = file("b.JPEG", "BBB");
  const std::string c = file("c.gif", "CCC");
  // #2 selects b and #1 selects a; #7 is beyond the three paths and is dropped. The lone spaces
  // between placeholders give no part, so the total is two texts, three images and the note.
  const ChatMessage m = user(" first [Image #2] second [Image #1] [Image #7]", {a, b, c});
  const ChatMessage out = renderConvoImages({m}, ImageSupport::kVision).at(0);
  ASSERT_EQ(out.ContentParts.size(), 6u);
  EXPECT_EQ(out.ContentParts[0].Text, "first");
  EXPECT_EQ(out.ContentParts[1].ImageURL->URL, dataURL("image/jpeg", "BBB"));
  EXPECT_EQ(out.ContentParts[2].Text, "second");
  EXPECT_EQ(out.ContentParts[3].ImageURL->URL, dataURL("image/png", "AAA"));
  // An attached path no placeholder names follows the text, before the note.
  EXPECT_EQ(out.ContentParts[4].ImageURL->URL, dataURL("image/gif", "CCC"));
  EXPECT_EQ(out.ContentParts[5].Text, kVisionNoteText);
  EXPECT_EQ(out.Content, "");
  EXPECT_TRUE(out.ImagePaths.empty());
  EXPECT_EQ(out.WorkingMode, "");
}

TEST_F(ImagesTest, VisionFormWithNoReadableImageKeepsTheTextAsWritten) {
  // One unreadable file and no other image means no parts at all, so the model still sees the
  // words of the user.
  const ChatMessage out = renderImageVision(user("see [Image #1]", {(dir_ / "gone.png").string()}));
  EXPECT_EQ(out.Content, "see [Image #1]");
  EXPECT_TRUE(out.ContentParts.empty());
}

TEST_F(ImagesTest, TextFormSpellsOutPathsAndKeepsPlaceholdersThatSelectNothing) {
  // With two paths, #1 becomes the first path and #3 stays as text. The second path is named by no
  // placeholder and does not appear.
  EXPECT_EQ(
      renderConvoImages({user("look [Image #1] and [Image #3]", {"/x/a.png", "/x/b.png"})}, ImageSupport::kNone)[0]
          .Content,
      std::string("look /x/a.png and [Image #3]\n\n") + kNoVisionNoteText);
  // nothing attached
  EXPECT_EQ(renderConvoImages({user("[Image #9]", {})}, ImageSupport::kNone)[0].Content, "[Image #9]");
  // With blank text the note stands alone, without the usual blank line before it.
  EXPECT_EQ(renderConvoImages({user("  ", {"/x/a.png"})}, ImageSupport::kNone)[0].Content, kNoVisionNoteText);
}

TEST_F(ImagesTest, WithoutVisionEarlierImagePartsAreStripped) {
  ChatMessage m;
  m.Role = "user";
  // Without vision the image part is dropped and the texts are joined by a newline; with vision a
  // message that already has parts is left as it is.
  m.ContentParts = {{"text", "one", std::nullopt}, {"image_url", "", ImageURL{"data:x"}}, {"text", "two", std::nullopt}};
  EXPECT_EQ(renderConvoImages({m}, ImageSupport::kNone)[0].Content, "one\ntwo");
  EXPECT_EQ(renderConvoImages({m}, ImageSupport::kVision)[0], m);
}

TEST(ImageMimeTest, ByExtension) {
  // The extension is compared without regard to case and counts only in the last path component;
  // anything unknown becomes PNG.
  const std::pair<const char*, const char*> cases[] = {
      {"a.GIF", "image/gif"},   {"a.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"}, {"a.webp", "image/webp"},
      {"a.bmp", "image/png"},   {"noext", "image/png"},   {"dir.jpg/file", "image/png"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(imageMimeByExt(path), want) << path;
}

TEST(ImageInputUnsupportedTest, RecognisesRefusalsOfImageInput) {
  // Both halves are needed: a size complaint about an image does not count, nor does an
  // unsupported parameter that has nothing to do with images.
  const std::pair<const char*, bool> cases[] = {
      {"Model does not support IMAGE INPUT", true},
      {"this model does not support images", true},
      {"No endpoints found that support image input", true},
      {"unsupported image format", true},
      {"image too large", false},
      {"unsupported parameter: tools", false},
  };
  EXPECT_FALSE(isImageInputUnsupported(std::nullopt));
  for (const auto& [text, want] : cases) EXPECT_EQ(isImageInputUnsupported(base::Error(text)), want) << text;
}

TEST(OcrShortCutTest, PriorResultIsFoundByTheCallsCleanedPath) {
  ChatMessage assistant;
  assistant.Role = "assistant";
  // This spelling and " shots/a.png " below both reduce to shots/a.png, so the lookup has to trim
  // and clean both sides.
  assistant.ToolCalls = {ToolCall{"c1", "function", 0, {"OCR", R"({"path":"./shots//a.png"})"}}};
  ChatMessage result;
  result.Role = "tool";
  // The result has no Name, so it can be found only through the id of its call.
  result.ToolCallID = "c1";
  result.Content = "hello text";
  const std::vector<ChatMessage> history = {assistant, result};
  EXPECT_EQ(priorOCRResult(R"({"path":" shots/a.png "})", history), "hello text");
  EXPECT_EQ(priorOCRResult(R"({"path":"shots/b.png"})", history), std::nullopt);
  // Unreadable arguments give no result, the same as a path that was never asked for.
  EXPECT_EQ(priorOCRResult("not json", history), std::nullopt);
  // Here the attached path is the one that needs cleaning, and neither file has to exist.
  EXPECT_TRUE(ocrTargetsInlinedImage(R"({"path":"/x/a.png"})", {user("[Image #1]", {"/x/./a.png"})}));
  EXPECT_FALSE(ocrTargetsInlinedImage(R"({"path":"/x/b.png"})", {user("[Image #1]", {"/x/a.png"})}));
}

}  // namespace
}  // namespace mivra::agent

/*
 * Checks how attached images are turned into request content, and when an OCR call can be answered
 * without running. For vision models the files are read and placed as base64 parts where their
 * placeholders stood; for others the placeholders become paths and a note asks for OCR.
 * renderConvoImages applies one of these forms across a history and returns a copy. The OCR
 * helpers take the raw JSON arguments of a call and look at the file or at earlier messages.
 */
#include "agent/images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/crypto.h"
#include "base/files.h"
#include "tests/support/temp_home.h"
#include "tools/paste_cache.h"
#include "tools/read_tools.h"

namespace mivra::agent {
namespace {

namespace fs = std::filesystem;

// Both notes are written out in full, so a change in their wording shows up as a failure here.
constexpr std::string_view kVisionNote = "(注:你是视觉模型,无需调用 OCR 工具,请直接识别本条消息中的图片。)";
constexpr std::string_view kNoVisionNote =
    "(注:你不是视觉模型,看不到图片本身,请调用 OCR 工具按本条消息中给出的图片路径逐一识别;不要凭空猜测图片内容。)";

class ImageAttach : public testing::TempHomeTest {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    // EXPECT is used because ASSERT works only in functions that return void.
    std::string p = (home_.Path() / name).string();
    EXPECT_TRUE(base::WriteFile(p, bytes, 0644).ok());
    return p;
  }
  static std::string url(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base::Base64Encode(bytes);
  }
  static ContentPart text(const std::string& t) { return {"text", t, std::nullopt}; }
  static ContentPart image(const std::string& mime, const std::string& bytes) {
    return {"image_url", "", ImageURL{url(mime, bytes)}};
  }
  static ChatMessage user(const std::string& content, std::vector<std::string> paths) {
    ChatMessage m;
    m.Role = "user";
    m.Content = content;
    m.ImagePaths = std::move(paths);
    // Set to a non-empty value so that a test can see rendering clear it.
    m.WorkingMode = "velmaris";
    return m;
  }
};

TEST_F(ImageAttach, VisionFormPutsImagesWherePlaceholdersStood) {
  std::string a = file("a.png", "AAA");
  std::string b = file("b.JPG", "BBB");
  // Placeholders count from 1, so #2 selects b.JPG. The text between them is trimmed, and its
  // order in the message decides the order of the parts.
  ChatMessage m = user(" look [Image #2] then\n[Image #1] ", {a, b});
  ChatMessage got = renderImageVision(m);
  EXPECT_EQ(got.Role, "user");
  // The text has moved into the parts, so Content must be empty or it would be sent twice.
  EXPECT_EQ(got.Content, "");
  EXPECT_TRUE(got.ImagePaths.empty());
  EXPECT_EQ(got.WorkingMode, "");
  EXPECT_EQ(got.ContentParts,
            (std::vector<ContentPart>{text("look"), image("image/jpeg", "BBB"), text("then"),
                                      image("image/png", "AAA"), text(std::string(kVisionNote))}));
}

// An inlined image travels as base64 in every later request: one past Read's
// size cap, or anything but a regular file, is not inlined (the OCR call then
// runs as usual).
TEST_F(ImageAttach, ImagesPastTheReadCapAreNotInlined) {
  const std::string big = file("big.png", "");
  // Resizing gives a file one byte over the cap without building its content in memory.
  fs::resize_file(big, tools::kReadMaxBytes + 1);
  // Exactly at the cap still fits: the limit is inclusive.
  const std::string fits = file("fits.png", std::string(tools::kReadMaxBytes, 'p'));
  EXPECT_FALSE(imagePartFromPath(big));
  EXPECT_TRUE(imagePartFromPath(fits));
  auto args = [](const std::string& p) { return R"({"path":")" + p + R"("})"; };
  EXPECT_FALSE(ocrImageFilePath(args(big)));
  EXPECT_EQ(ocrImageFilePath(args(fits)), fits);
  // A plain open for reading waits on a pipe that has no writer, so a mistake here would hang the
  // test, not just fail it.
  const std::string fifo = (home_.Path() / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ocrImageFilePath(args(fifo)));
  EXPECT_FALSE(imagePartFromPath(fifo)) << "must not block on the pipe";
}

TEST_F(ImageAttach, VisionFormDropsUnknownPlaceholdersAndAppendsUnnamedImages) {
  std::string a = file("a.gif", "AAA");
  std::string b = file("b.webp", "BBB");
  // With two paths, #3 and #0 select nothing and vanish. #1 appears twice and gives two parts, b
  // is named nowhere and follows at the end, and the empty text between adjacent placeholders adds
  // no part.
  ChatMessage m = user("[Image #3] x [Image #0][Image #1][Image #1]", {a, b});
  EXPECT_EQ(renderImageVision(m).ContentParts,
            (std::vector<ContentPart>{text("x"), image("image/gif", "AAA"), image("image/gif", "AAA"),
                                      image("image/webp", "BBB"), text(std::string(kVisionNote))}));

  // The text form keeps what selects nothing and drops what no placeholder names.
  EXPECT_EQ(renderImageOCR(m).Content, "[Image #3] x [Image #0]" + a + a + "\n\n" + std::string(kNoVisionNote));
}

TEST_F(ImageAttach, VisionFormWithoutReadableFilesKeepsTheText) {
  // When no image can be read, the placeholder and the text stay and no vision note is added, yet
  // the paths are still cleared.
  ChatMessage m = user("see [Image #1]", {(home_.Path() / "gone.png").string()});
  ChatMessage got = renderImageVision(m);
  EXPECT_EQ(got.Content, "see [Image #1]");
  EXPECT_TRUE(got.ContentParts.empty());
  EXPECT_TRUE(got.ImagePaths.empty());
}

TEST_F(ImageAttach, TextFormOfAPlaceholderAlone) {
  // The path is inserted as written, backslashes included, and the file need not exist.
  EXPECT_EQ(renderImageOCR(user("[Image #1]", {"C:\\x\\a.png"})).Content,
            "C:\\x\\a.png\n\n" + std::string(kNoVisionNote));
  // Blank text leaves the note alone, with no empty lines before it and no path.
  EXPECT_EQ(renderImageOCR(user("  ", {"/a.png"})).Content, std::string(kNoVisionNote));
}

TEST_F(ImageAttach, HistoryRenderingPerSlot) {
  std::string a = file("a.png", "AAA");
  ChatMessage withParts;
  withParts.Role = "assistant";
  // The empty text part must not add a line when the parts are joined: the result is "one\ntwo".
  withParts.ContentParts = {text("one"), image("image/png", "x"), text(""), text("two")};
  withParts.ReasoningContent = "r";
  std::vector<ChatMessage> history = {user("hi", {}), user("[Image #1]", {a}), withParts};
  std::vector<ChatMessage> before = history;

  std::vector<ChatMessage> vision = renderConvoImages(history, ImageSupport::kVision);
  // Rendering works on a copy, so the same history can be rendered again for another model.
  EXPECT_EQ(history, before);
  // A message without images comes through whole, and here that includes its WorkingMode.
  EXPECT_EQ(vision[0], history[0]);
  EXPECT_EQ(vision[1].ContentParts.at(0), image("image/png", "AAA"));
  EXPECT_EQ(vision[2], history[2]);

  std::vector<ChatMessage> ocr = renderConvoImages(history, ImageSupport::kNone);
  EXPECT_EQ(ocr[1].Content, a + "\n\n" + std::string(kNoVisionNote));
  EXPECT_EQ(ocr[2].Content, "one\ntwo");
  EXPECT_TRUE(ocr[2].ContentParts.empty());
  // Flattening the parts must not lose the other fields of the message.
  EXPECT_EQ(ocr[2].ReasoningContent, "r");
}

TEST(ImageMime, ByExtension) {
  struct {
    const char* path;
    // Case does not matter and unknown or missing extensions fall back to PNG. A dot in a folder
    // name is no extension, with either kind of slash.
    const char* mime;
  } cases[] = {{"a.GIF", "image/gif"}, {"a.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"},
               {"a.webp", "image/webp"}, {"a.bmp", "image/png"},  {"a", "image/png"},
               {"dir.jpg/a", "image/png"}, {"dir.gif\\a", "image/png"}};
  for (const auto& c : cases) EXPECT_EQ(imageMimeByExt(c.path), c.mime) << c.path;
}

TEST(ImageRefusal, ErrorTexts) {
  struct {
    const char* text;
    // Matching ignores case. Mentioning an image is not enough: a size complaint is no refusal of
    // image input.
    bool refused;
  } cases[] = {{"HTTP 400: This model does not support Image Input", true},
               {"image_url is not supported by this model", true},
               {"No endpoints found that support image input", true},
               {"unsupported image format", true},
               {"image too large", false},
               {"context length exceeded", false}};
  for (const auto& c : cases) EXPECT_EQ(isImageInputUnsupported(base::Error(c.text)), c.refused) << c.text;
  EXPECT_FALSE(isImageInputUnsupported(std::nullopt));
}

TEST_F(ImageAttach, OcrChecks) {
  std::string shot = file("shot.png", "PNG");
  std::string other = file("other.jpeg", "JPG");
  // A folder with an image extension shows that the name alone does not decide.
  fs::create_directories(home_.Path() / "dir.png");
  std::string cache = tools::PasteCacheDir();
  // Later paths are built on this folder, so the test stops here if there is none.
  ASSERT_FALSE(cache.empty());

  ChatMessage asked;
  asked.Role = "assistant";
  // The answer below is tied to this call by the id c1.
  asked.ToolCalls = {{"c1", "function", 0, {"OCR", R"({"path":")" + other + R"("})"}}};
  ChatMessage answered;
  answered.Role = "tool";
  answered.ToolCallID = "c1";
  answered.Name = "OCR";
  answered.Content = "HELLO";
  std::vector<ChatMessage> history = {user("[Image #1]", {shot}), asked, answered};

  // The spaces around the path are deliberate: the helpers have to trim it before comparing or
  // opening.
  auto args = [](const std::string& p) { return R"({"path":" )" + p + R"( "})"; };
  // The two lookups are separate: shot is attached to a user message but was never read by OCR,
  // while other was read by OCR but never attached.
  EXPECT_TRUE(ocrTargetsInlinedImage(args(shot), history));
  EXPECT_FALSE(ocrTargetsInlinedImage(args(other), history));
  EXPECT_EQ(priorOCRResult(args(other), history), "HELLO");
  EXPECT_EQ(priorOCRResult(args(shot), history), std::nullopt);

  // Only existing image files that are not folders.
  std::string fresh = file("fresh.Png", "P");
  // The extension check ignores case, and the path comes back trimmed but otherwise unchanged.
  EXPECT_EQ(ocrImageFilePath(args(fresh)), fresh);
  EXPECT_FALSE(ocrImageFilePath(args((home_.Path() / "dir.png").string())));
  EXPECT_FALSE(ocrImageFilePath(args(file("notes.txt", "t"))));
  // Arguments that do not parse yield no path.
  EXPECT_FALSE(ocrImageFilePath("{bad"));

  // Anything under the paste cache counts as inline, in the history or not;
  // a sibling folder sharing the cache's name as a prefix does not.
  EXPECT_TRUE(ocrTargetsInlinedImage(args(cache + "/p1.png"), {}));
  EXPECT_FALSE(ocrTargetsInlinedImage(args(cache + "x/p1.png"), {}));
}

}  // namespace
}  // namespace mivra::agent

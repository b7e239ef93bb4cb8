/*
 * Checks how typed text, pastes and clipboard images are gathered in the input and turned into the
 * message a turn is started with. The first tests call the composing functions directly on tables
 * of cases, while the later ones send key, paste and stream messages to a session and read back
 * its input, transcript and turn histories. Large pastes and images stand in the input as numbered
 * placeholders that are resolved on submission, so the session's paste table and image list must
 * stay in step with the text. The last tests cover recall of earlier input, repainting and mouse
 * capture.
 */
#include <sys/stat.h>

#include <fstream>

#include "tests/tui/session_fixture.h"
#include "tui/composer.h"
#include "tui/meta.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

TEST(Composer, PasteGoesInlineOnlyWhenShortAndFewLines) {
  struct Case {
    std::string text;
    int64_t height;
    // The trailing underscore is needed because inline is a keyword.
    bool inline_;
  };
  const std::string b798(798, 'x');
  // A paste stays inline with at most 800 bytes and no more line feeds than min(height - 10, 2).
  // The text "a\nb\nc" has two line feeds, so it fits at height 12 and becomes a reference at 11.
  // At height 9 the cap is negative, so even text without a line feed fails.
  const Case cases[] = {
      {b798 + "\n\n", 40, true},            // 800 bytes, two line feeds
      {std::string(797, 'x') + "\n\n\n", 40, false},  // three line feeds
      {std::string(800, 'x'), 40, true},
      {std::string(801, 'x'), 40, false},
      {"a\nb\nc", 12, true},                // cap min(12-10, 2) = 2
      {"a\nb\nc", 11, false},               // cap 1
      {"a\nb", 11, true},
      {"a", 10, true},                      // cap 0
      {"a\nb", 10, false},
      {"a", 9, false},                      // below 10 rows every paste is a reference
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pasteGoesInline(c.text, c.height), c.inline_) << c.text.size() << " bytes, height " << c.height;
  }
}

TEST(Composer, ReferencesFormatExpandAndKeepUnknownNumbers) {
  // The suffix counts line feeds, not lines, and is left out when there are none; "a\nb" therefore
  // reads +1 lines.
  EXPECT_EQ(formatPastedTextRef(0, 0), "[Pasted text #0]");
  EXPECT_EQ(formatPastedTextRef(3, 2), "[Pasted text #3 +2 lines]");
  const std::map<int64_t, std::string> table = {{0, "ZERO"}, {12, "a\nb"}};
  struct Case {
    std::string in, out;
  };
  // Text is replaced only if it has the exact form and its number is in the table. The
  // twenty-digit number does not fit in 64 bits and must stay literal, and so must the malformed
  // suffix, although number 0 exists.
  const Case cases[] = {
      {"x [Pasted text #0] y", "x ZERO y"},
      {"[Pasted text #12 +1 lines][Pasted text #0]", "a\nbZERO"},
      {"[Pasted text #7]", "[Pasted text #7]"},
      {"[Pasted text #99999999999999999999]", "[Pasted text #99999999999999999999]"},
      {"[Pasted text #0 +x lines]", "[Pasted text #0 +x lines]"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandPastedTextRefs(c.in, table), c.out) << c.in;
  // A carriage return and line feed pair becomes one line feed, and a lone carriage return becomes
  // one as well.
  EXPECT_EQ(normalizeNewlines("a\r\nb\rc\n"), "a\nb\nc\n");
}

TEST(Composer, ImagesFollowTheirPlaceholders) {
  const std::vector<std::string> paths = {"/p1", "/p2", "/p3"};
  EXPECT_EQ(reconcileAttachedImages("x [Image #2] y", paths), std::vector<std::string>{"/p2"});
  // Placeholders count from 1, and the result follows the order of the paths, not of the text.
  // Number 9 has no path and is ignored.
  EXPECT_EQ(reconcileAttachedImages("[Image #3][Image #1][Image #9]", paths), (std::vector<std::string>{"/p1", "/p3"}));
  EXPECT_TRUE(reconcileAttachedImages("none", paths).empty());
  EXPECT_TRUE(reconcileAttachedImages("[Image #1]", {}).empty());
}

TEST_F(SessionLoop, LargePastesBecomeNumberedReferencesExpandedOnSubmission) {
  // One byte over the inline limit, so this becomes reference 0; the short paste after it goes in
  // as plain text.
  m_->Update(term::PasteMsg{std::string(801, 'a')});
  m_->Update(term::PasteMsg{" and "});
  m_->Update(term::PasteMsg{std::string(900, 'b') + "\r\nend"});
  EXPECT_EQ(m_->input.Value(), "[Pasted text #0] and [Pasted text #1 +1 lines]");
  // The table holds the text with its line ending normalised, which is also what the +1 in the
  // reference was counted from.
  EXPECT_EQ(m_->pastedTexts.at(1), std::string(900, 'b') + "\nend");
  key("enter");
  ASSERT_EQ(turnHistories_.size(), 1u);
  EXPECT_EQ(turnHistories_[0].back().Content, std::string(801, 'a') + " and " + std::string(900, 'b') + "\nend");
  // The form with references is kept beside the expanded text that the turn receives.
  EXPECT_EQ(m_->pendingInputOriginal, "[Pasted text #0] and [Pasted text #1 +1 lines]");
}

TEST_F(SessionLoop, PrunedOrUnknownReferencesAreSentLiterallyAndNumbersAreNotReused) {
  m_->Update(term::PasteMsg{std::string(900, 'a')});
  key("ctrl+c");  // the reference leaves the input
  // This paste prunes entry 0, which nothing refers to now, but still takes number 1. Reusing 0
  // would let an old reference expand to the wrong text.
  m_->Update(term::PasteMsg{std::string(900, 'b')});
  EXPECT_EQ(m_->input.Value(), "[Pasted text #1]");
  EXPECT_EQ(m_->pastedTexts.count(0), 0u);
  // The typed line replaces what the input held. Only number 1 is in the table, so the other two
  // references reach the turn as written.
  type("[Pasted text #0] [Pasted text #5] [Pasted text #1]");
  EXPECT_EQ(turnHistories_.back().back().Content, "[Pasted text #0] [Pasted text #5] " + std::string(900, 'b'));
}

TEST_F(SessionLoop, QueuedReferencesSurvivePruningUntilTheyAreSent) {
  type("first");
  m_->Update(term::PasteMsg{std::string(900, 'q')});
  key("enter");  // queued while the turn runs
  m_->Update(term::PasteMsg{std::string(900, 'r')});
  key("enter");
  m_->Update(term::PasteMsg{std::string(900, 's')});  // prunes: both queued references stay
  // Two entries are held by the queue and one by the input.
  EXPECT_EQ(m_->pastedTexts.size(), 3u);
  key("ctrl+c");
  feed(agent::StreamDoneMsg{});
  ASSERT_EQ(turnHistories_.size(), 2u);
  // Each turn end releases one queued input, oldest first, and its reference must still expand at
  // that point.
  EXPECT_EQ(turnHistories_[1].back().Content, std::string(900, 'q'));
  feed(agent::StreamDoneMsg{});
  ASSERT_EQ(turnHistories_.size(), 3u);
  EXPECT_EQ(turnHistories_[2].back().Content, std::string(900, 'r'));
}

// Fixture with a scripted clipboard. The service hook is set before Build so that the session is
// created with it. The lambda reads png_ at each call, so a test can change the clipboard later;
// an empty string stands for no image.
class ComposerImages : public SessionLoop {
 protected:
  void SetUp() override {
    services_ = [this](SessionServices& s) {
      s.readClipboardImage = [this]() -> base::Result<std::string> {
        if (png_.empty()) return base::Error("clipboard does not contain image data");
        return png_;
      };
    };
    Build(nullptr);
  }
  // The tests only compare these bytes with the cached file, so they need not form a complete
  // image.
  std::string png_ = "\x89PNG\r\nfake";
};

TEST_F(ComposerImages, DeletingAPlaceholderDetachesItsImageOnly) {
  key("ctrl+v");
  m_->Update(term::PasteMsg{""});  // an empty paste attaches too
  EXPECT_EQ(m_->input.Value(), " [Image #1]  [Image #2] ");
  ASSERT_EQ(m_->attachedImagePaths.size(), 2u);
  const std::string second = m_->attachedImagePaths[1];
  // Binary mode keeps the carriage return and line feed intact for the comparison.
  std::ifstream in(second, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png_);
  struct stat st {};
  ASSERT_EQ(::stat(second.c_str(), &st), 0);
  // The mask leaves only the permission bits: the file is open to its owner alone, and so is its
  // directory below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(std::filesystem::path(second).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The new text mentions only the second image, so the first is dropped from the message.
  // Submission then empties the list of attachments.
  type("look [Image #2]");
  ASSERT_EQ(turnHistories_.size(), 1u);
  EXPECT_EQ(turnHistories_[0].back().ImagePaths, std::vector<std::string>{second});
  EXPECT_TRUE(m_->attachedImagePaths.empty());
}

TEST_F(ComposerImages, AnUnwritableCacheIsReportedAndNothingIsAttached) {
  std::filesystem::create_directories(home_.Path() / ".mivra");
  // A plain file takes the place of a directory the cache needs, so saving fails even for root,
  // whom permission bits would not stop.
  std::ofstream(home_.Path() / ".mivra" / "ocr") << "a file in the way";
  key("ctrl+v");
  EXPECT_TRUE(m_->attachedImagePaths.empty());
  EXPECT_EQ(m_->input.Value(), "");
  EXPECT_NE(transcript().find("保存粘贴图片失败: "), std::string::npos) << transcript();
}

TEST_F(ComposerImages, CtrlVWithoutAnImageGoesToTheInput) {
  // A clipboard without an image is an ordinary case, so it must not be reported as a failure to
  // save.
  png_.clear();
  key("ctrl+v");
  EXPECT_TRUE(m_->attachedImagePaths.empty());
  EXPECT_EQ(transcript().find("保存粘贴图片失败"), std::string::npos);
}

TEST_F(SessionLoop, HistoryKeepsOneOfARepeatAndAtMostAHundred) {
  type("same");
  feed(agent::StreamDoneMsg{});
  type("same");
  feed(agent::StreamDoneMsg{});
  EXPECT_EQ(m_->inputHistory, std::vector<std::string>{"same"});
  // Pushed directly, without a turn for each. With "same" that makes 102 entries, and the cap of
  // 100 drops the two oldest, "same" and "in 0".
  for (int i = 0; i < 101; ++i) m_->pushInputHistory("in " + std::to_string(i));
  ASSERT_EQ(m_->inputHistory.size(), 100u);
  EXPECT_EQ(m_->inputHistory.front(), "in 1");
  EXPECT_EQ(m_->inputHistory.back(), "in 100");
}

TEST_F(SessionLoop, UpAndDownBrowseHistoryAndGiveTheDraftBack) {
  for (const char* t : {"one", "two"}) {
    type(t);
    feed(agent::StreamDoneMsg{});
  }
  m_->input.SetValue("draft");
  key("up");
  EXPECT_EQ(m_->input.Value(), "two");
  key("up");
  key("up");  // stays at the oldest
  EXPECT_EQ(m_->input.Value(), "one");
  key("down");
  EXPECT_EQ(m_->input.Value(), "two");
  key("down");
  EXPECT_EQ(m_->input.Value(), "draft");
  // An index of -1 means no browsing is under way.
  EXPECT_EQ(m_->inputHistoryIndex, -1);

  m_->input.SetValue("a\nb");  // cursor on the second line: Up moves it
  key("up");
  EXPECT_EQ(m_->input.Value(), "a\nb");
  EXPECT_EQ(m_->input.Line(), 0);
  type("busy");
  // The input is emptied so that a wrongly recalled entry would show.
  m_->input.Reset();
  key("up");  // a turn runs: no recall
  EXPECT_EQ(m_->input.Value(), "");
}

// Searches nested batches too, because the clear may be bundled with other commands.
bool clearsScreen(const term::Cmd& c) {
  if (c.kind() == term::Cmd::Kind::kClearScreen) return true;
  if (c.kind() != term::Cmd::Kind::kBatch) return false;
  return std::any_of(c.children().begin(), c.children().end(), clearsScreen);
}

TEST_F(SessionLoop, AnEditBeforeWideCharactersRepaintsTheScreen) {
  m_->input.SetValue("中文");
  // The cursor stands between the two wide characters, so the inserted letter shifts the second
  // one by a single cell. Narrow text shifts as well in the last case but needs no repaint.
  m_->input.SetCursor(0, 1);
  EXPECT_TRUE(clearsScreen(m_->Update(term::KeyMsg{"a", "a"})));
  m_->input.SetValue("中文");  // at the end of the line nothing shifts
  EXPECT_FALSE(clearsScreen(m_->Update(term::KeyMsg{"a", "a"})));
  m_->input.SetValue("plain");
  m_->input.SetCursor(0, 1);
  EXPECT_FALSE(clearsScreen(m_->Update(term::KeyMsg{"a", "a"})));
}

TEST_F(SessionLoop, F2TwiceRestoresCaptureWithTwoNotices) {
  // A selection in progress must end when capture is given up.
  m_->selecting = true;
  key("f2");
  EXPECT_TRUE(m_->mousePassthrough);
  EXPECT_FALSE(m_->selecting);
  EXPECT_TRUE(metaGet().MousePassthrough);
  // The view asks for no mouse reports, which leaves the mouse to the terminal itself.
  EXPECT_EQ(m_->View().mouse, term::MouseMode::kNone);
  key("f2");
  EXPECT_FALSE(m_->mousePassthrough);
  EXPECT_FALSE(metaGet().MousePassthrough);
  EXPECT_NE(transcript().find(T("mouse.passthrough.on")), std::string::npos) << transcript();
  EXPECT_NE(transcript().find(T("mouse.passthrough.off")), std::string::npos) << transcript();
}

}  // namespace
}  // namespace mivra::tui

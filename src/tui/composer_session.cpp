// The composer inside the session: pastes, clipboard images, the input
// history, mouse passthrough and the file list behind the "@" picker.

#include "base/text.h"
#include "term/layout.h"
#include "term/width.h"
#include "tui/composer.h"
#include "tui/meta.h"
#include "tui/mentions.h"
#include "tui/session_model.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

// A row outside the text gives an empty line, so callers need no range check of their own.
std::string lineOf(const std::string& value, int row) {
  const std::vector<std::string> lines = term::SplitLines(value);
  return row >= 0 && static_cast<size_t>(row) < lines.size() ? lines[static_cast<size_t>(row)] : std::string();
}

// Cells of line before its code point col.
int cellsBefore(const std::string& line, int col) {
  // A negative column counts as 0; cast unclamped to size_t it would become a huge prefix length.
  return term::StringWidth(base::RunePrefix(line, static_cast<size_t>(std::max(col, 0))));
}

}  // namespace

// Newlines are normalised first, so the inline test and the line count see only LF: "a\r\nb\r\nc"
// counts 2 line feeds.
term::Cmd model::insertPastedText(const std::string& text) {
  const std::string norm = normalizeNewlines(text);
  if (norm.empty()) return {};
  if (pasteGoesInline(norm, height)) {
    input.Update(term::PasteMsg{norm});
    syncFileMention();
    return {};
  }
  // Pruning must come before the new text is stored: its reference is not in the input yet, so a
  // later prune would erase it.
  prunePastedTexts();
  const int64_t id = nextPasteID++;
  pastedTexts[id] = norm;
  input.InsertString(formatPastedTextRef(id, static_cast<int64_t>(std::count(norm.begin(), norm.end(), '\n'))));
  return {};
}

// Drops each stored text whose number appears neither in the input, nor in pendingInputOriginal,
// nor in a queued input.
void model::prunePastedTexts() {
  if (pastedTexts.empty()) return;
  std::string all = input.Value();
  // The NUL between buffers keeps the end of one and the start of the next from reading as a
  // single reference.
  all += '\0';
  all += pendingInputOriginal;
  for (const auto& q : queuedInput) {
    all += '\0';
    all += q;
  }
  const std::set<int64_t> live = pastedRefNumbers(all);
  std::erase_if(pastedTexts, [&](const auto& entry) { return !live.count(entry.first); });
}

// Pruning runs before expansion, so a reference in text expands only while its number still stands
// in one of the places prunePastedTexts searches.
std::string model::expandSubmission(const std::string& text) {
  prunePastedTexts();
  std::string message(base::TrimSpace(normalizeNewlines(expandPastedTextRefs(text, pastedTexts))));
  attachedImagePaths = reconcileAttachedImages(message, attachedImagePaths);
  return message;
}

// False means there was no image to take. A failed save still returns true, because an image was
// found and the failure has been reported.
bool model::attachClipboardImage() {
  if (!svc_.readClipboardImage) return false;
  auto png = svc_.readClipboardImage();
  if (!png.ok()) return false;
  // The number is the position the path is about to take: with two images attached the file is
  // number 3, and after push_back the size gives 3 for the placeholder.
  auto saved = saveAttachedImage(pasteCacheDir(), *png, static_cast<int64_t>(attachedImagePaths.size()) + 1);
  if (!saved.ok()) {
    appendChat("System", "保存粘贴图片失败: " + saved.error().Message());
    return true;
  }
  attachedImagePaths.push_back(*saved);
  insertImagePlaceholder(static_cast<int64_t>(attachedImagePaths.size()));
  return true;
}

void model::insertImagePlaceholder(int64_t number) { input.InsertString(imagePlaceholder(number)); }

// A negative inputHistoryIndex means no browsing. The first step up saves the unsent text as the
// draft and shows the last entry; at entry 0 the call changes nothing.
void model::navigateHistoryUp() {
  if (inputHistory.empty()) return;
  if (inputHistoryIndex < 0) {
    inputDraft = input.Value();
    inputHistoryIndex = static_cast<int64_t>(inputHistory.size()) - 1;
  } else if (inputHistoryIndex == 0) {
    return;
  } else {
    --inputHistoryIndex;
  }
  input.SetValue(inputHistory[static_cast<size_t>(inputHistoryIndex)]);
}

// Past the last entry the saved draft returns and browsing ends. With 3 entries, Up, Up, Down,
// Down visits 2, 1, 2 and then the draft.
void model::navigateHistoryDown() {
  if (inputHistoryIndex < 0) return;
  if (inputHistoryIndex + 1 < static_cast<int64_t>(inputHistory.size())) {
    ++inputHistoryIndex;
    input.SetValue(inputHistory[static_cast<size_t>(inputHistoryIndex)]);
    return;
  }
  input.SetValue(inputDraft);
  inputHistoryIndex = -1;
  inputDraft.clear();
}

// Up and Down recall history only from the first or last visual row of the
// input; elsewhere they move the cursor.
bool model::historyKey(const std::string& name) {
  if (isBusy()) return false;
  const std::string value = input.Value();
  const int w = std::max(input.Width(), 1);
  const std::string line = lineOf(value, input.Line());
  // Wrapped row of the cursor within its line: 45 cells before it at width 20 give row 2. The
  // width is at least 1, so the division is defined.
  const int cursorRow = cellsBefore(line, input.Column()) / w;
  if (name == "up") {
    // An empty input goes straight to the history.
    if (!value.empty() && !(input.Line() == 0 && cursorRow == 0)) return false;
    navigateHistoryUp();
    return true;
  }
  if (inputHistoryIndex < 0 || input.Line() != input.LineCount() - 1) return false;
  // A 45-cell line at width 20 ends on row 2, so Down leaves rows 0 and 1 to the cursor.
  if (cursorRow != term::StringWidth(line) / w) return false;
  navigateHistoryDown();
  return true;
}

void model::toggleMousePassthrough() {
  mousePassthrough = !mousePassthrough;
  const bool on = mousePassthrough;
  metaUpdate([on](meta& m) { m.MousePassthrough = on; });
  // A selection or drag begun before the switch must not stay active after it.
  selecting = false;
  inputSelecting = false;
  inputDragging = false;
  scrollbarDragging = false;
  chatContent->Open("system", T(on ? "mouse.passthrough.on" : "mouse.passthrough.off"));
  refreshViewport();
}

// True when the cursor stands before the end of a line that takes more cells than it has code
// points: "你好" is 4 cells and 2 code points, so column 1 gives true and column 2 false.
bool model::inputWideMidLine() const {
  const std::string value = input.Value();
  if (value.empty()) return false;
  const std::vector<std::string> lines = term::SplitLines(value);
  if (input.Line() < 0 || static_cast<size_t>(input.Line()) >= lines.size()) return false;
  const std::string& line = lines[static_cast<size_t>(input.Line())];
  const auto runes = static_cast<int>(base::RuneCount(line));
  return term::StringWidth(line) > runes && input.Column() < runes;
}

// The files are listed once per mention and reused while the cursor stays in it. Leaving the
// mention drops the list, so the next one reads the workspace again.
void model::syncFileMention() {
  const std::string value = input.Value();
  if (!value.starts_with("/") && fileMentionContext(value, input.Line(), input.Column())) {
    if (fileMentionCache) return;
    const std::string cwd = svc_.cwd ? svc_.cwd() : std::string();
    if (cwd.empty()) return;
    fileMentionCache = listWorkspaceFiles(cwd);
    return;
  }
  fileMentionIdx = 0;
  fileMentionCache.reset();
}

}  // namespace mivra::tui

#include "tui/frame_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/overlay.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

constexpr int kPanelMaxWidth = 32;
constexpr int kInputPromptCells = 2;  // "❱ " before the input area
constexpr int kBelowTranscript = 5;   // footer, blank line, three input rows
constexpr int kCopyHintFg = 0;
constexpr int kCopyHintBg = 10;

std::vector<std::string> padRows(std::vector<std::string> rows, size_t count, int width) {
  while (rows.size() < count) rows.emplace_back(static_cast<size_t>(std::max(width, 0)), ' ');
  return rows;
}

// The lines of padLinesToWidth(text, width), each padded once and then
// remembered while it stays on screen.
std::vector<std::string> paddedLines(std::string_view text, int width, term::LineMemo<>& memo) {
  // Carriage returns end lines across what is split here: the rare text
  // that holds one is padded whole.
  if (width <= 0 || text.find('\r') != std::string_view::npos) {
    return term::SplitLines(padLinesToWidth(text, width));
  }
  memo.Reset(width);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    lines.push_back(memo.Get(line, [width](std::string_view l) { return padLinesToWidth(l, width); }));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The viewport's rows at the chat width; the rows nearest the bottom when it
// has more than fit above the queued lines.
std::vector<std::string> transcriptLines(const std::string& viewport, int chatWidth, int rows, term::LineMemo<>& memo) {
  std::vector<std::string> lines = padRows(paddedLines(viewport, chatWidth, memo), rows, chatWidth);
  if (lines.size() > static_cast<size_t>(rows)) lines.erase(lines.begin(), lines.end() - rows);
  return lines;
}

std::string promptedInput(const std::string& input) {
  std::vector<std::string> lines = term::SplitLines(input);
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].insert(0, i == 0 ? theme().stylePrompt().Render("❱ ") : std::string("  "));
  }
  return term::JoinLines(lines);
}

std::vector<std::string> leftColumn(const FrameInput& in, int chatWidth, int rows, int queued, term::LineMemo<>& memo) {
  std::vector<std::string> parts = transcriptLines(in.viewport, chatWidth, rows, memo);
  parts.push_back(in.footer);
  parts.emplace_back();
  parts.insert(parts.end(), in.queued.begin(), in.queued.begin() + queued);
  parts.push_back(promptedInput(in.input));
  return paddedLines(term::JoinLines(parts), chatWidth, memo);
}

std::vector<std::string> panelLines(const std::string& panel, int panelWidth, int height) {
  const std::string block = term::Style().Width(panelWidth).Height(height).Padding(0, 1, 0, 1).Render(panel);
  std::vector<std::string> lines = padRows(term::SplitLines(block), height, panelWidth);
  lines.resize(static_cast<size_t>(height));
  return lines;
}

FrameCache::Piece makePiece(std::string_view t) {
  return FrameCache::Piece{term::StringWidth(t), t.find('\t') != std::string_view::npos, term::ExpandTabs(t)};
}

const std::vector<std::string>& cachedPanelLines(const std::string& panel, int panelWidth, int height,
                                                 FrameCache& cache) {
  if (panel != cache.panel || panelWidth != cache.panelWidth || height != cache.panelHeight) {
    cache.panelRows = panelLines(panel, panelWidth, height);
    cache.panelPieces.clear();
    for (const std::string& row : cache.panelRows) cache.panelPieces.push_back(makePiece(row));
    cache.panel = panel;
    cache.panelWidth = panelWidth;
    cache.panelHeight = height;
    ++cache.panelVersion;
  }
  return cache.panelRows;
}

// Whether s is bounded by escape sequences, so that no cluster or sequence
// reaches across its ends into the pieces around it.
bool sealed(std::string_view s) {
  if (s.empty() || s.front() != '\x1b') return false;
  const size_t last = s.rfind('\x1b');
  const term::EscapeSpan e = term::ScanEscape(s, last);
  return e.complete && last + e.length == s.size();
}

// Appends the lines of text (split at every line feed, so "" is one line).
void appendLines(std::vector<std::string_view>& out, std::string_view text) {
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

// The left column's lines as leftColumn pads them, before padding, into
// lines: the transcript's last rows (blank rows below when it has fewer),
// the footer, a blank line, the queued lines and the prompted input.
// Padding a padded line changes nothing, so each line is padded once, from
// its own text. False when a part holds a carriage return, which ends lines
// across the parts.
bool columnLines(const FrameInput& in, const std::string& blank, std::string_view prompted, int rows, int queued,
                 std::vector<std::string_view>& transcript, std::vector<std::string_view>& lines) {
  auto hasCR = [](std::string_view s) { return s.find('\r') != std::string_view::npos; };
  if (hasCR(in.viewport) || hasCR(in.footer) || hasCR(prompted)) return false;
  for (int i = 0; i < queued; ++i) {
    if (hasCR(in.queued[static_cast<size_t>(i)])) return false;
  }
  transcript.clear();
  appendLines(transcript, in.viewport);
  const auto want = static_cast<size_t>(rows);
  lines.clear();
  lines.insert(lines.end(), transcript.end() - static_cast<std::ptrdiff_t>(std::min(transcript.size(), want)),
               transcript.end());
  if (lines.size() < want) lines.resize(want, blank);
  appendLines(lines, in.footer);
  lines.emplace_back();
  for (int i = 0; i < queued; ++i) appendLines(lines, in.queued[static_cast<size_t>(i)]);
  appendLines(lines, prompted);
  return true;
}

// Whether spaces appended to line stay cells of their own: the line ends in
// a printable ASCII character, or nothing, before the whole escape
// sequences that close it. Then its padded width is its width plus theirs.
bool padsApart(std::string_view line) {
  // The last escape before end, found without a scan byte by byte.
  auto lastEsc = [&line](size_t end) -> size_t {
    const void* p = end > 0 ? memrchr(line.data(), '\x1b', end) : nullptr;
    return p ? static_cast<size_t>(static_cast<const char*>(p) - line.data()) : std::string_view::npos;
  };
  size_t end = line.size();
  for (size_t esc = lastEsc(end); esc != std::string_view::npos; esc = lastEsc(end)) {
    const term::EscapeSpan e = term::ScanEscape(line, esc);
    if (!e.complete || esc + e.length > end) return false;
    if (esc + e.length < end) break;
    end = esc;
  }
  if (end == 0) return true;
  const auto last = static_cast<unsigned char>(line[end - 1]);
  return last >= 0x20 && last < 0x7f;
}

// makePiece(padLinesToWidth(line, width)), measuring the line once where it
// can.
FrameCache::Piece paddedPiece(std::string_view line, int width) {
  if (line.find('\t') == std::string_view::npos && padsApart(line)) {
    const int w = term::StringWidth(line);
    if (w <= width) {
      // Without tabs, only broken sequences go, and none reaches the spaces.
      std::string fitted = term::ExpandTabs(line);
      fitted.append(static_cast<size_t>(width - w), ' ');
      return FrameCache::Piece{width, false, std::move(fitted)};
    }
  }
  return makePiece(padLinesToWidth(line, width));
}

// The glyph rendered with style, again only when the style changed.
const FrameCache::Glyph& glyph(FrameCache::Glyph& g, const term::Style& style, std::string_view text) {
  if (!g.drawn || !(g.style == style)) {
    g.style = style;
    g.text = style.Render(text);
    g.piece = makePiece(g.text);
    g.sealed = sealed(g.text);
    g.drawn = true;
    ++g.version;
  }
  return g;
}

// The input area's rows with the prompt, again only when they or the
// prompt's style changed.
std::string_view cachedPromptedInput(const std::string& input, FrameCache& cache) {
  const bool restyled = !cache.prompt.drawn || !(cache.prompt.style == theme().stylePrompt());
  if (restyled || input != cache.input) {
    glyph(cache.prompt, theme().stylePrompt(), "❱ ");
    cache.prompted = promptedInput(input);
    cache.input = input;
  }
  return cache.prompted;
}

// Each row's divider and panel pieces as one, with the line feed after it
// but for the last row's: again only when the thumb, the glyphs or the
// panel changed.
const std::vector<FrameCache::Piece>& rightPieces(int height, int thumbFrom, int thumbTo,
                                                  const std::vector<std::string>& panel, FrameCache& cache) {
  const std::array<uint64_t, 7> key = {static_cast<uint64_t>(height), static_cast<uint64_t>(thumbFrom),
                                       static_cast<uint64_t>(thumbTo), cache.track.version, cache.thumb.version,
                                       cache.panelVersion, panel.empty() ? 0u : 1u};
  if (key == cache.rightKey) return cache.right;
  cache.rightKey = key;
  cache.right.assign(static_cast<size_t>(height), {});
  for (size_t i = 0; i < cache.right.size(); ++i) {
    const auto row = static_cast<int>(i);
    const FrameCache::Piece& b = row >= thumbFrom && row < thumbTo ? cache.thumb.piece : cache.track.piece;
    // panel is cache.panelRows, or none.
    const FrameCache::Piece* c = i < panel.size() && !panel[i].empty() ? &cache.panelPieces[i] : nullptr;
    FrameCache::Piece& r = cache.right[i];
    r.width = b.width + (c ? c->width : 0);
    r.tabs = b.tabs || (c && c->tabs);
    r.fitted = b.fitted;
    if (c) r.fitted += c->fitted;
    if (i + 1 < cache.right.size()) r.fitted.push_back('\n');
  }
  return cache.right;
}

// The frame of rows of left column, divider and panel pieces, fitted, when
// every row can be fitted from its pieces: each row is then neither cut nor
// padded, and the divider's sequences keep its neighbours' clusters apart.
// Each left line is measured once while it stays on screen. nullopt when a
// row cannot be fitted so.
std::optional<std::string> fittedFrame(const FrameInput& in, int chatWidth, int rows, int queued,
                                       const std::vector<std::string>& panel, FrameCache& cache) {
  if (cache.blank.size() != static_cast<size_t>(chatWidth)) cache.blank.assign(static_cast<size_t>(chatWidth), ' ');
  const std::string& blank = cache.blank;
  const std::string_view prompted = cachedPromptedInput(in.input, cache);
  if (!columnLines(in, blank, prompted, rows, queued, cache.transcript, cache.left)) return std::nullopt;
  const std::vector<std::string_view>& left = cache.left;
  const FrameCache::Glyph& track = glyph(cache.track, term::Style().Foreground(colors().colorRule), "┃");
  const FrameCache::Glyph& thumbGlyph = glyph(cache.thumb, theme().styleThumb(), "┃");
  // The divider's rows as scrollbarDividers(in.scroll, rows) draws them,
  // and the track below.
  const std::optional<ScrollThumb> thumb = scrollbarThumb(in.scroll, rows);
  const int thumbFrom = thumb ? thumb->start : 0;
  const int thumbTo = thumb ? std::min(thumb->start + thumb->size, rows) : 0;
  if (!track.sealed || (thumbFrom < thumbTo && !thumbGlyph.sealed)) return std::nullopt;
  cache.leftRows.Reset(chatWidth);
  auto padded = [chatWidth](std::string_view l) { return paddedPiece(l, chatWidth); };
  const std::vector<FrameCache::Piece>& right = rightPieces(in.height, thumbFrom, thumbTo, panel, cache);
  std::string out;
  out.reserve(cache.frameBytes);
  for (size_t i = 0; i < static_cast<size_t>(in.height); ++i) {
    const FrameCache::Piece& a = cache.leftRows.Get(i < left.size() ? left[i] : std::string_view(blank), padded);
    const FrameCache::Piece& b = right[i];
    if (a.tabs || b.tabs || a.width + b.width != in.width) return std::nullopt;
    out += a.fitted;
    out += b.fitted;
  }
  cache.frameBytes = out.size();
  return out;
}

// normalizeFrame, each row fitted once and then remembered.
std::string normalizeRows(std::string_view frame, int width, int height, term::LineMemo<>& memo) {
  std::vector<std::string> lines = term::SplitLines(frame);
  lines.resize(static_cast<size_t>(std::max(height, 0)));
  memo.Reset(width);
  std::string out;
  out.reserve(frame.size() + 16);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back('\n');
    out += memo.Get(lines[i], [width](std::string_view l) { return term::FitLines(l, width); });
  }
  return out;
}

std::string drawCopyHint(const std::string& frame, const CopyHint& hint, int width, int height) {
  const std::string text =
      term::Style().Foreground(kCopyHintFg).Background(kCopyHintBg).Bold().Render(" " + hint.text + " ");
  const int cells = term::StringWidth(text);
  int x = hint.x + 1;
  if (width < hint.x + cells + 1) x = width - cells;
  const int y = hint.y >= height ? height - 1 : std::max(hint.y, 0);
  return term::PlaceOverlay(frame, text, std::max(x, 0), y);
}

}  // namespace

FrameGeometry layout(int width, int height, bool hideStatusPanel) {
  FrameGeometry g;
  g.tooSmall = width < kFrameMinWidth || height < kFrameMinHeight;
  g.panelWidth = hideStatusPanel ? 0 : std::min(width / 2, kPanelMaxWidth);
  g.chatWidth = std::max(width - g.panelWidth - 1, 1);
  g.viewportHeight = std::max(height - kBelowTranscript, 1);
  return g;
}

int queuedRowsShown(int queuedLines, int height) { return std::min(queuedLines, std::max(height - 6, 0)); }

int transcriptRowsShown(int queuedRows, int height) { return std::max(height - queuedRows - kBelowTranscript, 1); }

std::string normalizeFrame(std::string_view frame, int width, int height) {
  std::vector<std::string> lines = term::SplitLines(frame);
  lines.resize(static_cast<size_t>(std::max(height, 0)));
  return term::FitLines(term::JoinLines(lines), width);
}

namespace {

term::View compose(const FrameInput& in, FrameCache& cache, bool fromPieces) {
  term::View view;
  view.alt_screen = true;
  view.mouse = in.mouseReporting ? term::MouseMode::kCellMotion : term::MouseMode::kNone;
  const FrameGeometry g = layout(in.width, in.height, in.hideStatusPanel);
  if (g.tooSmall) {
    view.content = T("misc.terminal_too_small");
    return view;
  }
  const int q = queuedRowsShown(static_cast<int>(in.queued.size()), in.height);
  const int r = transcriptRowsShown(q, in.height);
  static const std::vector<std::string> kNoPanel;
  const std::vector<std::string>& panel =
      g.panelWidth > 0 ? cachedPanelLines(in.panel, g.panelWidth, in.height, cache) : kNoPanel;

  const bool overlays = !in.copyHint.text.empty() || (!in.palette.empty() && in.paletteRows > 0) || !in.dialogs.empty();
  std::optional<std::string> content;
  if (fromPieces && !overlays) content = fittedFrame(in, g.chatWidth, r, q, panel, cache);
  if (content) {
    view.content = std::move(*content);
  } else {
    const std::vector<std::string> dividers = scrollbarDividers(in.scroll, r);
    const std::string track = term::Style().Foreground(colors().colorRule).Render("┃");
    const std::vector<std::string> left = leftColumn(in, g.chatWidth, r, q, cache.chatLines);
    std::vector<std::string> rows;
    for (size_t i = 0; i < static_cast<size_t>(in.height); ++i) {
      std::string row = i < left.size() ? left[i] : std::string(static_cast<size_t>(g.chatWidth), ' ');
      row += i < dividers.size() ? dividers[i] : track;
      if (i < panel.size()) row += panel[i];
      rows.push_back(std::move(row));
    }
    std::string frame = term::JoinLines(rows);
    if (!in.copyHint.text.empty()) frame = drawCopyHint(frame, in.copyHint, in.width, in.height);
    if (!in.palette.empty() && in.paletteRows > 0) {
      frame = term::PlaceOverlay(frame, in.palette, 0, std::max(r + 2 + q - in.paletteRows, 0));
    }
    for (const auto& dialog : in.dialogs) frame = overlayCentered(frame, dialog, in.width, in.height);
    // Without a cache every row is fitted whole: the reference the cached
    // frames are held to.
    view.content = fromPieces ? normalizeRows(frame, in.width, in.height, cache.frameRows)
                              : normalizeFrame(frame, in.width, in.height);
  }
  cache.chatLines.NextFrame();
  cache.leftRows.NextFrame();
  cache.frameRows.NextFrame();
  if (!in.hideCursor && in.inputCursor) {
    view.cursor = term::CursorPos{in.inputCursor->x + kInputPromptCells, in.inputCursor->y + r + q + 2};
    view.cursor_style = in.inputCursorStyle;
  }
  return view;
}

}  // namespace

term::View composeFrame(const FrameInput& in) {
  FrameCache cache;
  return compose(in, cache, false);
}

term::View composeFrame(const FrameInput& in, FrameCache& cache) { return compose(in, cache, true); }

}  // namespace mivra::tui

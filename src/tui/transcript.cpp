/*
 * Keeps the chat's segments and turns tool calls, failures and stored messages into their text.
 * Text enters through Open and Append, which add to the byte total and then trim. Render reuses
 * each segment's cached rendering until Append clears it or the width changes. A stored history is
 * rebuilt through the same calls, so it obeys the same cap.
 */
#include "tui/transcript.h"

#include "base/text.h"
#include "term/ansi.h"
#include "tui/texts.h"
#include "tui/tool_line.h"
#include "tui/topic_filter.h"

namespace mivra::tui {
namespace {

// The most output bytes a failed tool call shows.
constexpr size_t kFailedOutputMaxBytes = 200;

}  // namespace

void chatLog::Open(std::string_view kind, std::string_view text) {
  ++generation_;
  segments_.push_back(chatSegment{std::string(kind), std::string(text), "", 0, nullptr});
  // totalBytes_ must equal the sum of the raw sizes, since trim and String rely on it; code that
  // edits raw through Segments() would break that.
  totalBytes_ += static_cast<int64_t>(text.size());
  trim();
}

void chatLog::EnsureKind(std::string_view kind, std::string_view text) {
  if (!segments_.empty() && segments_.back().kind == kind) return;
  Open(kind, text);
}

std::string chatLog::LastKind() const { return segments_.empty() ? "" : segments_.back().kind; }

void chatLog::Append(std::string_view text) {
  if (text.empty()) return;
  if (segments_.empty()) {
    Open("assistant", text);
    return;
  }
  chatSegment& last = segments_.back();
  last.raw.append(text);
  // Only the cached text goes; state stays, so the renderer can continue from its earlier work on
  // this segment. The generation does not change here, unless trim drops an older segment.
  last.ansi.clear();
  totalBytes_ += static_cast<int64_t>(text.size());
  trim();
}

std::string chatLog::String() const {
  std::string out;
  out.reserve(static_cast<size_t>(totalBytes_));
  for (const auto& s : segments_) out += s.raw;
  return out;
}

void chatLog::Reset() {
  ++generation_;
  segments_.clear();
  totalBytes_ = 0;
}

void chatLog::InvalidateRender() {
  ++generation_;
  for (auto& s : segments_) {
    s.ansi.clear();
    s.ansiWidth = 0;
    s.state.reset();
  }
}

bool chatLog::EndsWithNewline() const {
  return !segments_.empty() && !segments_.back().raw.empty() && segments_.back().raw.back() == '\n';
}

std::string chatLog::Render(int width, const SegmentRenderFn& renderer) {
  // Naming StatefulRenderFn selects the other overload. Capturing renderer by reference is enough,
  // because the wrapper is used only during this call.
  return Render(width, StatefulRenderFn([&renderer](std::string_view raw, std::string_view kind, int w,
                                                    std::shared_ptr<segmentRenderState>&) {
                  return renderer(raw, kind, w);
                }));
}

std::string chatLog::Render(int width, const StatefulRenderFn& renderer) {
  if (width <= 0 || segments_.empty()) return "";
  std::string out;
  bool first = true;
  for (auto& s : segments_) {
    // An empty rendering counts as missing, so a segment that renders to "" calls the renderer
    // each time. state is passed on after a width change too, so a renderer whose state depends on
    // the width must check it.
    if (s.ansi.empty() || s.ansiWidth != width) {
      s.ansi = renderer(s.raw, s.kind, width, s.state);
      s.ansiWidth = width;
    }
    if (!first) out += "\n\n";
    first = false;
    out += s.ansi;
  }
  return out;
}

void chatLog::trim() {
  if (maxBytes_ <= 0) return;
  // Only raw bytes count, not cached renderings. With a cap of 100 and segments of 60, 30 and 50
  // bytes, the total of 140 falls to 80 once the first is dropped, and the loop stops.
  while (segments_.size() > 1 && totalBytes_ > maxBytes_) {
    ++generation_;
    totalBytes_ -= static_cast<int64_t>(segments_.front().raw.size());
    segments_.pop_front();
  }
}

std::string chatKindForLabel(std::string_view label) {
  const std::string l = base::ToLower(label);
  if (l == "you" || l == "user") return "user";
  if (l == "tool" || l == "tools") return "tools";
  if (l == "mivra" || l == "assistant") return "assistant";
  return "system";
}

void appendChat(chatLog& log, std::string_view label, std::string_view text) {
  log.Open(chatKindForLabel(label), text);
}

void appendToolCallLine(chatLog& log, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  if (log.LastKind() != "tools") {
    log.Open("tools", text);
    return;
  }
  // Separates the line from unfinished text: "a" followed by the line "b" becomes "a\nb\n". The
  // line feed goes in front of text so that a single Append adds both.
  if (!log.EndsWithNewline()) text.insert(text.begin(), '\n');
  log.Append(text);
}

std::string failedToolLine(std::string_view name, std::string_view output) {
  // max and keep are equal here, so the mark comes on top of the limit: 201 ASCII bytes show as
  // 200 plus the "…".
  const std::string shown =
      cutBytesWithEllipsis(term::Strip(output), kFailedOutputMaxBytes, kFailedOutputMaxBytes, "…");
  return "  ✗ " + term::Strip(name) + " 失败: " + shown + "\n";
}

std::string chatDisplayText(const agent::ChatMessage& message) {
  if (!message.Content.empty()) {
    // The parts are not consulted once Content has text, so a reply holding nothing but a topic
    // tag gives "".
    return message.Role == "assistant" ? stripTopicTags(message.Content) : message.Content;
  }
  std::string out;
  for (const auto& part : message.ContentParts) {
    std::string_view piece;
    if (part.Type == "text") piece = part.Text;
    else if (part.Type == "image_url") piece = "[图片]";
    if (piece.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += piece;
  }
  return out;
}

void rebuildChatFromHistory(chatLog& log, const std::vector<agent::ChatMessage>& history) {
  for (const auto& m : history) {
    if (m.Role != "user" && m.Role != "assistant") continue;
    const std::string text = chatDisplayText(m);
    // A message without display text opens no segment, but its tool calls are still listed below;
    // they then join a "tools" segment left last by the message before.
    if (!text.empty()) log.Open(m.Role, text);
    if (m.Role != "assistant") continue;
    for (const auto& call : m.ToolCalls) {
      if (call.Function.Name == "Todo") continue;
      appendToolCallLine(log, formatToolCallLine(call.Function.Name, call.Function.Arguments));
    }
  }
}

std::string modeNotification(std::string_view mode, std::string_view modelText) {
  std::string out = T("mode.current_prefix");
  if (mode == "plan") out += T("mode.plan");
  else if (mode == "review") out += T("mode.review");
  else out += T("mode.auto");
  // An empty modelText leaves out the suffix as well, so the text ends after the mode.
  if (!modelText.empty()) {
    out += T("mode.model_suffix");
    out += modelText;
  }
  return out;
}

}  // namespace mivra::tui

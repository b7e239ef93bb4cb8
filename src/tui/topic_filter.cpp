#include "tui/topic_filter.h"

#include "agent/compact.h"
#include "base/text.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

constexpr std::string_view kOpen = "<topic";
constexpr std::string_view kClose = "</topic>";

// White space of tags: only these four bytes.
bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether s holds a '<'. A streamed piece is mostly a few bytes, for which
// a plain loop costs less than the call of a search.
inline bool mayOpenTag(std::string_view s) {
  if (s.size() > 16) return s.find('<') != std::string_view::npos;
  for (char c : s) {
    if (c == '<') return true;
  }
  return false;
}

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isTagSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isTagSpace(s.front())) s.remove_prefix(1);
  return s;
}

// The table's "%d%%" form filled with n.
std::string fillPercent(std::string format, int64_t n) {
  size_t at = format.find("%d");
  if (at != std::string::npos) format.replace(at, 2, std::to_string(n));
  return base::ReplaceAll(format, "%%", "%");
}

}  // namespace

std::string_view topicFilter::emit(std::string_view text) {
  if (trimLead) {
    text = trimLeft(text);
    if (!text.empty()) trimLead = false;
  }
  return text;
}

void topicFilter::commit() {
  std::string_view t = trimLeft(trimRight(body));
  if (!t.empty()) {
    topic = std::string(t);
    shift = topicAttrYes(attr);
  }
  raw.clear();
  body.clear();
  attr.clear();
  trimLead = true;
}

std::string_view topicFilter::feed(std::string_view piece) {
  // Almost every piece of a reply is text with no tag near: outside a tag,
  // with nothing held that could begin one, and without a '<' of its own.
  // Only its trailing white space, which may stand before a tag, waits.
  if (state != 0 || mayOpenTag(pending) || mayOpenTag(piece)) return feedTags(piece);
  const std::string_view kept = trimRight(piece);
  if (kept.empty()) {
    pending.append(piece);
    return {};
  }
  std::string_view shown = kept;
  if (!pending.empty()) {
    out_.assign(pending);
    out_.append(kept);
    shown = out_;
  }
  if (kept.size() == piece.size()) pending.clear();
  else pending.assign(piece.substr(kept.size()));
  return emit(shown);
}

std::string_view topicFilter::feedTags(std::string_view piece) {
  in_.assign(pending);
  in_.append(piece);
  pending.clear();
  out_.clear();
  std::string_view rest = in_;
  while (!rest.empty()) {
    if (state == 0) {
      size_t i = rest.find(kOpen);
      if (i == std::string_view::npos) {
        size_t keep = rest.size() - topicHoldBack(rest);
        out_ += emit(rest.substr(0, keep));
        pending.assign(rest.substr(keep));
        return out_;
      }
      std::string_view before = trimRight(rest.substr(0, i));
      out_ += emit(before);
      raw = std::string(rest.substr(before.size(), i - before.size())) + std::string(kOpen);
      state = 1;
      rest.remove_prefix(i + kOpen.size());
    } else if (state == 1) {
      size_t j = rest.find('>');
      if (j == std::string_view::npos) {
        attr += rest;
        raw += rest;
        return out_;
      }
      attr += rest.substr(0, j);
      raw += rest.substr(0, j + 1);
      state = 2;
      rest.remove_prefix(j + 1);
    } else {
      // Only the new text and the few bytes before it can complete the
      // closing tag; a long body streamed in small pieces stays linear.
      const size_t from = body.size() >= kClose.size() ? body.size() - (kClose.size() - 1) : 0;
      body += rest;
      raw += rest;
      size_t k = body.find(kClose, from);
      if (k == std::string::npos) return out_;
      tail_.assign(body, k + kClose.size());
      body.resize(k);
      commit();
      state = 0;
      // Go on with what followed the closing tag.
      in_.swap(tail_);
      rest = in_;
    }
  }
  return out_;
}

std::string topicFilter::flush() {
  std::string out(emit(pending));
  pending.clear();
  if (state != 0) {
    out += raw;
    raw.clear();
    body.clear();
    attr.clear();
    state = 0;
  }
  return out;
}

size_t topicHoldBack(std::string_view text) {
  size_t i = 0;
  for (size_t k = kOpen.size() - 1; k >= 1; --k) {
    if (text.ends_with(kOpen.substr(0, k))) {
      i = k;
      break;
    }
  }
  size_t j = 0;
  while (j < text.size() - i && isTagSpace(text[text.size() - i - j - 1])) ++j;
  return i + j;
}

bool topicAttrYes(std::string_view attr) {
  const std::string lower = base::ToLower(attr);
  size_t at = lower.find("shift");
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(lower).substr(at + 5);
  size_t v = rest.find_first_not_of(" \t=\"'");
  if (v == std::string_view::npos) return false;
  rest.remove_prefix(v);
  return rest.starts_with("yes") || rest.starts_with("true");
}

std::string stripTopicTags(std::string_view text) {
  topicFilter f;
  std::string out(f.feed(text));
  out += f.flush();
  return std::string(trimRight(out));
}

std::string lastTopicOf(const std::vector<agent::ChatMessage>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->Role != "assistant" || it->Content.empty()) continue;
    topicFilter f;
    f.feed(it->Content);
    f.flush();
    if (!f.topic.empty()) return f.topic;
  }
  return "";
}

std::string applyTurnTopic(const topicFilter& filter, std::string& topic, int64_t lastPromptTokens,
                           int64_t window) {
  if (filter.topic.empty()) return "";
  const std::string old = topic;
  topic = filter.topic;
  if (!filter.shift || old.empty() || old == filter.topic) return "";
  if (window <= 0) return "";
  std::optional<int64_t> threshold = agent::TopicHintTokens(window);
  if (!threshold || lastPromptTokens < *threshold) return "";
  return fillPercent(T("topic.shift"), lastPromptTokens * 100 / window);
}

}  // namespace mivra::tui

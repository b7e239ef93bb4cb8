#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "agent/compact.h"
#include "agent/json_fields.h"
#include "base/text.h"

namespace mivra::agent {

namespace {

constexpr std::string_view kReclaimedMark = "[已回收] ";

std::string placeholder(const std::string& name, const std::string& path) {
  std::string ref = name.empty() ? "工具" : name;
  if (!path.empty()) ref += " " + path;
  return std::string(kReclaimedMark) + ref + " 的旧输出已省略以回收上下文,需要时请重新调用获取。";
}

// Call id -> the text argument "path" of that call, when it has one.
std::map<std::string, std::string> callPaths(const std::vector<ChatMessage>& history) {
  std::map<std::string, std::string> out;
  for (const ChatMessage& m : history) {
    if (m.Role != "assistant") continue;
    for (const ToolCall& c : m.ToolCalls) {
      std::string path = textArg(c.Function.Arguments, "path");
      if (!path.empty()) out[c.ID] = std::move(path);
    }
  }
  return out;
}

// A hash of every text MsgTokens counts, each with its length, and of the
// number of parts and calls, so that text moved between fields still changes
// it. Hashing runs at memory speed, far faster than encoding, so checking a
// remembered count is cheap.
uint64_t countedTextFingerprint(const ChatMessage& m) {
  uint64_t h = 0x6a09e667f3bcc909ull;
  const auto mix = [&h](uint64_t v) {
    h = (h ^ v) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
  };
  const auto add = [&mix](std::string_view s) {
    mix(s.size());
    mix(std::hash<std::string_view>{}(s));
  };
  add(m.Content);
  add(m.ReasoningContent);
  mix(m.ContentParts.size());
  for (const ContentPart& p : m.ContentParts) add(p.Text);
  mix(m.ToolCalls.size());
  for (const ToolCall& c : m.ToolCalls) {
    add(c.Function.Name);
    add(c.Function.Arguments);
  }
  return h;
}

// Calls f on every text MsgTokens counts.
template <typename F>
void forEachCountedText(const ChatMessage& m, F&& f) {
  f(m.Content);
  f(m.ReasoningContent);
  for (const ContentPart& p : m.ContentParts) f(p.Text);
  for (const ToolCall& c : m.ToolCalls) {
    f(c.Function.Name);
    f(c.Function.Arguments);
  }
}

}  // namespace

int64_t MsgTokens(const ChatMessage& m) {
  const uint64_t fingerprint = countedTextFingerprint(m);
  if (const auto memo = m.Tokens.Get(fingerprint)) return *memo;
  int64_t n = 0;
  forEachCountedText(m, [&n](std::string_view text) { n += EstTokens(text); });
  m.Tokens.Put(fingerprint, n);
  return n;
}

int64_t HistoryTokensBound(const std::vector<ChatMessage>& history) {
  int64_t n = 0;
  for (const ChatMessage& m : history) {
    forEachCountedText(m, [&n](std::string_view text) {
      // Tokens split the bytes they are counted on, so there are no more
      // tokens than bytes; an invalid byte is counted as a three-byte
      // replacement character.
      const auto bytes = static_cast<int64_t>(text.size());
      n += base::ValidUTF8(text) ? bytes : 3 * bytes;
    });
  }
  return n;
}

int64_t EstimateHistoryTokens(const std::vector<ChatMessage>& history) {
  int64_t n = 0;
  for (const ChatMessage& m : history) n += MsgTokens(m);
  return n;
}

bool isTurnBoundary(const ChatMessage& m) { return m.Role == "user" || m.Role == "assistant"; }

int64_t WriteContentLimitFor(const ModelConfig& config) {
  int64_t w = 0;
  for (int64_t c : {config.Flash.ContextWindow, config.Pro.ContextWindow}) {
    if (c > 0 && (w == 0 || c < w)) w = c;
  }
  return w;
}

Reclaimed reclaimToolOutputs(std::vector<ChatMessage>& history, int64_t w) {
  const ReclaimLimits limits = reclaimLimits(w);
  const auto paths = callPaths(history);
  std::vector<size_t> marked;
  int64_t seen = 0, kept = 0, markedTotal = 0;
  for (size_t i = history.size(); i-- > 0;) {
    const ChatMessage& m = history[i];
    if (m.Role != "tool" || m.Content.starts_with(kReclaimedMark)) continue;
    const int64_t t = MsgTokens(m);
    ++seen;
    if (seen < 5 || kept < limits.keep) {
      kept += t;
    } else if (t >= limits.floor) {
      marked.push_back(i);
      markedTotal += t;
    }
  }
  if (markedTotal < limits.minimum) return {};
  for (size_t i : marked) {
    ChatMessage& m = history[i];
    const auto it = paths.find(m.ToolCallID);
    m.Content = placeholder(m.Name, it == paths.end() ? "" : it->second);
    markedTotal -= MsgTokens(m);
  }
  return {static_cast<int64_t>(marked.size()), std::max<int64_t>(markedTotal, 0)};
}

std::vector<ChatMessage> CutHistory(const std::vector<ChatMessage>& messages, int64_t cut) {
  const size_t from = static_cast<size_t>(std::clamp<int64_t>(cut, 0, static_cast<int64_t>(messages.size())));
  std::vector<ChatMessage> out(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end());
  if (out.empty() || out.front().Role == "user") return out;
  for (size_t i = from; i-- > 0;) {
    const ChatMessage& m = messages[i];
    if (m.Role != "user" || base::TrimSpace(m.Content).empty()) continue;
    ChatMessage copy = m;
    copy.ContentParts.clear();
    copy.ImagePaths.clear();
    out.insert(out.begin(), std::move(copy));
    break;
  }
  return out;
}

}  // namespace mivra::agent

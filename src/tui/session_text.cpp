/*
 * Builds the session's short display strings and measures text in code points rather than bytes,
 * each function working from its arguments alone with no shared state.
 */
#include "tui/session_text.h"

#include <cstdio>

#include "base/text.h"

namespace mivra::tui {

std::string fillText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A '%' that ends the format has no verb after it and is copied as it stands.
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (verb == 'q') {
      // With the arguments used up, a verb yields nothing, here not even a pair of quotes; surplus
      // arguments are ignored.
      out += next == args.end() ? std::string() : base::Quote(*next++);
    } else if (verb == 's' || verb == 'd' || verb == 'v') {
      if (next != args.end()) out.append(*next++);
    } else {
      // An unknown verb stays visible and takes no argument, so "%5d" comes out unchanged.
      out += '%';
      out += verb;
    }
  }
  return out;
}

std::string formatRetryNotice(const agent::RetryNoticeMsg& m) {
  const double secs = std::chrono::duration<double>(m.Delay).count();
  // The cast truncates, so adding 0.5 first turns 2.5 into 3 and 0.4 into 0.
  const auto whole = static_cast<int64_t>(secs + 0.5);
  return "重试 " + std::to_string(m.Attempt) + "/" + std::to_string(m.Max) + " · " + m.Reason + " · " +
         std::to_string(whole) + "s";
}

std::string compactDoneNote(bool automatic, int64_t turns) {
  std::string base = automatic ? "已自动压缩会话历史" : "已压缩会话历史";
  if (turns < 1) return base + "（摘要已更新）";
  return base + "（" + std::to_string(turns) + " 轮 → 摘要）";
}

std::string truncTitle(std::string_view text, size_t n) {
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  // The ellipsis comes on top of n, so a cut title has n + 1 runes.
  if (base::RuneCount(flat) <= n) return flat;
  return std::string(base::RunePrefix(flat, n)) + "…";
}

int64_t historyChars(const std::vector<agent::ChatMessage>& history) {
  int64_t n = 0;
  for (const auto& m : history) {
    n += static_cast<int64_t>(base::RuneCount(m.Content) + base::RuneCount(m.ReasoningContent));
    for (const auto& p : m.ContentParts) n += static_cast<int64_t>(base::RuneCount(p.Text));
  }
  return n;
}

}  // namespace mivra::tui

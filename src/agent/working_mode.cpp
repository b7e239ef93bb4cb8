/*
 * Adds the working-mode note to user messages and picks a model slot from the wording of a
 * request. renderWorkingMode passes the mode of each user message through NormalizeWorkingMode and
 * then workingModePrompt, so the note is always one of three. Separately, RouteByKeyword
 * lower-cases the text, looks for a keyword and asks isLearningQuery whether the user wants an
 * explanation rather than work.
 */
#include "agent/working_mode.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace mivra::agent {

namespace {

constexpr std::string_view kVelmarisNote =
    "[工作模式 velmaris] 本轮按 velmaris-guidelines 工作:请使用 `velmaris-guidelines`技能 "
    "并严格遵循——想清楚再写、最小改动、显式暴露假设、定义可验证的成功标准。"
    "**本模式使用 velmaris-guidelines 这一 skill;不要加载或遵循 openspec、superpowers。**";
constexpr std::string_view kOpenspecNote =
    "[工作模式 openspec] 本轮按「规格驱动」工作:请使用 `openspec`技能 并严格遵循——动手写代码前,"
    "先写 / 更新改动规格(spec),与用户对齐后再按规格实现。"
    "**本模式使用 openspec 这一 skill;不要加载或遵循 velmaris-guidelines、superpowers。**";
constexpr std::string_view kSuperpowersNote =
    "[工作模式 superpowers] 本轮按「全流程严谨」工作:请使用`superpowers`技能 "
    "并**严格遵循它定义的完整工作流**(入口会按需引导到 brainstorming / 计划 / TDD / 子 agent 执行 / "
    "代码审查 / 收尾 / 调试 / 完成前验证 等子 skill)——别只做其中几步。"
    "**本模式使用 superpowers 这套 skill;不要加载或遵循 velmaris-guidelines、openspec。**";

// In order: the first one found decides. Some entries repeat.
constexpr std::array<std::string_view, 95> kRouteKeywords = {
    "refactor", "architecture", "design", "debug", "security", "review",
    "audit", "migrate", "optimize", "rewrite", "implement", "analyze",
    "investigate", "root cause", "multi-file", "end-to-end", "cross-file", "重构",
    "架构", "设计", "调试", "安全", "审查", "审计",
    "迁移", "优化", "重写", "实现", "分析", "规划",
    "排查", "根因", "整个", "跨多个", "跨文件", "方案",
    "调研", "重構", "架構", "設計", "調試", "審查",
    "審計", "遷移", "優化", "重寫", "實現", "規劃",
    "排查", "整個", "跨多個", "跨檔案", "方案", "調研",
    "リファクタリング", "リファクタ", "アーキテクチャ", "設計", "デバッグ", "セキュリティ",
    "レビュー", "監査", "マイグレーション", "移行", "最適化", "書き直し",
    "リライト", "実装", "解析", "計画", "調査", "根本原因",
    "複数ファイル", "エンドツーエンド", "리팩토링", "리팩터링", "아키텍처", "구조",
    "설계", "디자인", "디버깅", "디버그", "보안", "리뷰",
    "검토", "감사", "마이그레이션", "이전", "최적화", "재작성",
    "구현", "분석", "계획", "조사", "근본 원인",
};

// Compared with text already in lower case. The space after "why " and "왜 " keeps them from
// matching the start of a longer word.
constexpr std::array<std::string_view, 23> kLearningPrefixes = {
    "什么是", "为什么", "为何", "怎么", "如何", "解释", "介绍", "啥是", "what is", "what are", "what's", "what does", "what do", "how to", "how do", "how does", "how can", "why ", "explain", "tell me about", "can you explain", "なぜ", "왜 ",
};

constexpr std::array<std::string_view, 9> kLearningSuffixes = {
    "是什么", "是啥", "怎么用", "とは", "って何", "説明して", "란", "이란", "설명해",
};

// Strings rather than characters, since the full-width marks take several bytes in UTF-8.
constexpr std::array<std::string_view, 10> kTrailing = {" ", "\t", "\u3000", "?", "？", "!", "！", "。", ".", "~"};

}  // namespace

// " SP " gives superpowers; empty or unknown text falls back to velmaris.
std::string NormalizeWorkingMode(std::string_view text) {
  const std::string mode = base::ToLower(base::TrimSpace(text));
  if (mode == "sp" || mode == "superpowers") return std::string(kModeSuperpowers);
  if (mode == "spec" || mode == "openspec") return std::string(kModeOpenspec);
  return std::string(kModeVelmaris);
}

std::string_view workingModePrompt(std::string_view mode) {
  if (mode == kModeSuperpowers) return kSuperpowersNote;
  if (mode == kModeOpenspec) return kOpenspecNote;
  return kVelmarisNote;
}

// Works on a copy, so the notes don't pile up in the history passed in. A message's own mode wins
// over defaultMode.
std::vector<ChatMessage> renderWorkingMode(const std::vector<ChatMessage>& history, std::string_view defaultMode) {
  std::vector<ChatMessage> out = history;
  for (ChatMessage& m : out) {
    if (m.Role != "user") continue;
    const std::string mode = NormalizeWorkingMode(m.WorkingMode.empty() ? defaultMode : m.WorkingMode);
    const std::string_view note = workingModePrompt(mode);
    m.Content = m.Content.empty() ? std::string(note) : m.Content + "\n\n" + std::string(note);
  }
  return out;
}

// Keywords match anywhere, even inside a longer word. "refactor the parser" goes to pro, but "what
// is the design of this" goes to flash: it contains "design" and yet opens like a question.
std::string_view RouteByKeyword(std::string_view text) {
  const std::string lower = base::ToLower(text);
  for (std::string_view kw : kRouteKeywords) {
    if (lower.find(kw) != std::string::npos) return isLearningQuery(lower) ? "flash" : "pro";
  }
  // Counted in characters, not bytes: 500 still go to flash, 501 to pro.
  return base::RuneCount(text) <= 500 ? "flash" : "pro";
}

// Expects lower-case text, as RouteByKeyword passes it.
bool isLearningQuery(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  // Goes round until a pass cuts nothing, because each pass tries the marks in a fixed order: from
  // "是什么?。" the first pass removes only "。" and the second the "?", which lets the suffix match.
  for (bool cut = true; cut;) {
    cut = false;
    for (std::string_view tail : kTrailing) {
      if (t.ends_with(tail)) {
        t.remove_suffix(tail.size());
        cut = true;
      }
    }
  }
  return std::any_of(kLearningPrefixes.begin(), kLearningPrefixes.end(),
                     [&](std::string_view p) { return t.starts_with(p); }) ||
         std::any_of(kLearningSuffixes.begin(), kLearningSuffixes.end(),
                     [&](std::string_view s) { return t.ends_with(s); });
}

}  // namespace mivra::agent

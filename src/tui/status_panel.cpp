/*
 * Draws the right-hand status panel as text from a PanelState and derives the key that tells
 * whether a drawing is still good. rightPanelView appends the sections from top to bottom to one
 * list of lines and joins them; the small helpers above it each format one value. panelKey goes
 * over the same inputs, together with the theme, the language and HOME, which are read from
 * outside the state. The two must change together: a value drawn but not keyed would leave a
 * cached panel out of date.
 */
#include "tui/status_panel.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/style.h"
#include "tui/footer.h"
#include "tui/lang.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

constexpr int kPathBudget = 30;
constexpr size_t kModelNameMax = 28;
constexpr int kTopicCells = 28;
constexpr int64_t kDefaultContextWindow = 65536;

std::string muted(std::string_view s) { return colored(colors().colorMuted, s); }
std::string accent(std::string_view s) { return colored(colors().colorAccent, s); }

// Changes ASCII letters only, so the bytes of a Chinese title pass through untouched.
std::string upperASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string titleLine(std::string_view title) {
  return accent("◆ ") + term::Style().Bold().Foreground(colorHeading).Render(upperASCII(std::string(title)));
}

// Ends with a blank line of its own; after an inlineSection the caller has to add it.
void section(std::vector<std::string>& out, std::string_view title, std::initializer_list<std::string> rows) {
  out.push_back(titleLine(title));
  for (const std::string& row : rows) out.push_back("  " + row);
  out.emplace_back();
}

std::string inlineSection(std::string_view title, std::string_view value) {
  return titleLine(title) + "  " + std::string(value);
}

std::string labelled(std::string_view labelKey, std::string_view value) { return muted(T(labelKey)) + " " + std::string(value); }

// The host of the flash endpoint, else of the pro one.
std::string endpointHost(const agent::ModelConfig* models) {
  std::string_view url;
  if (models != nullptr) url = !models->Flash.BaseURL.empty() ? models->Flash.BaseURL : models->Pro.BaseURL;
  if (url.empty()) return "(not set)";
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The scheme is gone by now, and the cut falls at the first "/" or "?", so a port stays with the
  // host. Without either character the whole rest is kept.
  return term::Strip(url.substr(0, url.find_first_of("/?")));
}

std::string balanceValue(std::string_view balance) {
  // Empty shows as "…" and "-" stays a dim dash; any other text is drawn as the balance.
  if (balance.empty()) return dim("…");
  if (balance == "-") return dim("-");
  return accent(term::Strip(balance));
}

std::string modelName(std::string_view id) {
  // Only the part after the last slash is shown; an ID that ends in a slash leaves nothing and
  // gives the dash.
  if (size_t slash = id.rfind('/'); slash != std::string_view::npos) id.remove_prefix(slash + 1);
  if (id.empty()) return "—";
  std::string name = term::Strip(id);
  // A name of 29 runes becomes its first 27 and "…", which is 28 again.
  if (base::RuneCount(name) > kModelNameMax) return std::string(base::RunePrefix(name, kModelNameMax - 1)) + "…";
  return name;
}

// Never returns zero or less, which contextSection relies on when it divides by the window.
int64_t contextWindow(const agent::ModelConfig* models) {
  if (models == nullptr || models->Pro.ContextWindow <= 0) return kDefaultContextWindow;
  return models->Pro.ContextWindow;
}

void contextSection(std::vector<std::string>& out, const PanelState& s) {
  const agent::UsageInfo* u = s.lastUsage ? &*s.lastUsage : nullptr;
  std::string used = "—", cache = "—", output = "—";
  if (u != nullptr) {
    const int64_t window = contextWindow(s.models);
    // The prompt count is the divisor of the cache share, so zero takes the other branch.
    // Percentages are cut, not rounded: 30000 tokens of 65536 show as "29.3K / 64.0K · 45%".
    if (u->PromptTokens > 0) {
      used = formatTokenCount(u->PromptTokens) + " / " + formatTokenCount(window) + " · " +
             std::to_string(u->PromptTokens * 100 / window) + "%";
      cache = std::to_string(u->PromptCacheHitTokens * 100 / u->PromptTokens) + "% hit";
    } else {
      used = formatTokenCount(u->PromptTokens) + " tok";
      cache = "0% hit";
    }
    output = formatTokenCount(u->CompletionTokens) + " tok";
  }
  section(out, T("panel.context"),
          {labelled("panel.label.used", used), labelled("panel.label.cache", cache),
           labelled("panel.label.output", output)});
}

std::string sandboxRow(std::string mode) {
  // The default is filled in before the notes are chosen, so an empty mode gets the note of
  // "native" too.
  if (mode.empty()) mode = "native";
  // Fixed Chinese notes in both interface languages.
  if (mode == "off") mode += " (无防护)";
  if (mode == "native") mode += " (软策略)";
  return labelled("panel.label.sbmode", mode);
}

std::string planSummary(const PanelState& s, std::string_view kind) {
  return renderPlanSummary(s.planKind == kind ? s.plan : nullptr).front();
}

// Banner to model section.
void upperSections(std::vector<std::string>& out, const PanelState& s) {
  for (const std::string& line : term::SplitLines(s.banner)) out.push_back(line);
  out.push_back(s.versionLine);
  out.emplace_back();

  std::string workspace = titleLine(T("panel.workspace"));
  if (s.sessionID) workspace += " " + dim("(" + std::string(base::RunePrefix(*s.sessionID, 8)) + ")");
  out.push_back(workspace);
  out.push_back("  " + dim(abbreviatePath(term::Strip(s.workspace), kPathBudget)));
  out.emplace_back();

  section(out, T("panel.vendor"),
          {labelled("panel.label.endpoint", dim(endpointHost(s.models))),
           labelled("panel.label.balance", balanceValue(s.balance))});
  out.push_back(inlineSection(T("panel.routing"), accent(s.modelPin.empty() ? "auto" : s.modelPin)));
  out.emplace_back();
  section(out, T("panel.curmodel"), {modelName(s.activeModelID)});
}

// The last n bytes of s or fewer, starting on a UTF-8 lead byte.
std::string_view validSuffix(std::string_view s, size_t n) {
  if (n >= s.size()) return s;
  // The cut may land inside a character; its continuation bytes are skipped, so the result can be
  // shorter than n. Of "a你" (4 bytes) the last 2 are both continuation bytes, and the result is
  // empty.
  size_t start = s.size() - n;
  while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
  return s.substr(start);
}

// path with a leading home directory replaced by "~". Only a whole directory
// matches: with HOME=/home/al, /home/alice stays as it is.
std::string withHomeAsTilde(std::string_view path) {
  const char* env = std::getenv("HOME");
  std::string_view home = env != nullptr ? env : "";
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  // A HOME of "/" has been trimmed to nothing by now and leaves the path as it is, as an unset one
  // does.
  if (home.empty() || path.substr(0, home.size()) != home) return std::string(path);
  if (path.size() > home.size() && path[home.size()] != '/') return std::string(path);
  return "~" + std::string(path.substr(home.size()));
}

}  // namespace

std::string rightPanelView(const PanelState& s) {
  std::vector<std::string> out;
  upperSections(out, s);
  // The topic comes from the model's answers.
  std::string topic = term::Strip(s.topic);
  section(out, "🏷 " + T("panel.topic"),
          {topic.empty() ? dim(T("panel.topic.none")) : term::Truncate(topic, kTopicCells)});
  contextSection(out, s);
  out.push_back(inlineSection(T("panel.permmode"), accent(s.mode)));
  out.emplace_back();
  out.push_back(inlineSection(T("panel.codegraph"),
                              colored(codegraphColor(s.codegraphStatus), T("codegraph." + s.codegraphStatus))));
  out.emplace_back();
  section(out, "🛡 " + T("panel.sandbox"), {sandboxRow(s.sandboxMode)});
  section(out, "🧭 " + T("panel.workmode"), {labelled("panel.label.wmode", s.workingMode)});
  out.push_back(inlineSection(T("panel.todo"), planSummary(s, "todo")));
  out.emplace_back();
  out.push_back(inlineSection(T("panel.plan"), planSummary(s, "createplan")));
  out.emplace_back();
  out.push_back(inlineSection(T("panel.help"), accent("/help")));
  return term::JoinLines(out);
}

// Holds drawn values where the drawing reduces its input, such as the endpoint's host, and raw
// fields elsewhere. A change that can't be seen in the former causes no redraw.
std::string panelKey(const PanelState& s) {
  std::string key;
  // Built for every frame: grown once, not a doubling at a time.
  key.reserve(s.banner.size() + s.versionLine.size() + s.workspace.size() + s.topic.size() + 512);
  // Each field is preceded by its length, so neighbours can't run together: "ab", "c" gives
  // "2:ab1:c" but "a", "bc" gives "1:a2:bc".
  auto add = [&key](std::string_view field) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
  };
  auto addNumber = [&add](int64_t n) { add(std::to_string(n)); };
  add(theme().dark() ? "dark" : "light");
  add(CurrentLang());
  // The workspace path is shortened against HOME while drawing, so HOME is part of the key.
  const char* home = std::getenv("HOME");
  add(home != nullptr ? home : "");
  add(s.banner);
  add(s.versionLine);
  add(s.workspace);
  // The leading digit keeps a session with an empty ID apart from no session.
  add(s.sessionID ? "1" + *s.sessionID : "0");
  add(endpointHost(s.models));
  addNumber(contextWindow(s.models));
  add(s.balance);
  add(s.modelPin);
  add(s.activeModelID);
  add(s.topic);
  if (s.lastUsage) {
    // The three counts that contextSection draws; the cache misses are not shown and so not keyed.
    for (int64_t n : {s.lastUsage->PromptTokens, s.lastUsage->PromptCacheHitTokens, s.lastUsage->CompletionTokens}) {
      addNumber(n);
    }
  } else {
    add("-");
  }
  add(s.mode);
  add(s.codegraphStatus);
  add(s.sandboxMode);
  add(s.workingMode);
  // The plan is changed in place by task updates, so its pointer would not tell; the rendered
  // summaries do.
  add(planSummary(s, "todo"));
  add(planSummary(s, "createplan"));
  return key;
}

std::string renderStatusPanel(const PanelState& s, int width, int height) {
  if (width <= 0 || height <= 0) return "";
  return term::Style().Width(width).Height(height).Padding(0, 1).Render(rightPanelView(s));
}

std::string formatTokenCount(int64_t n) {
  // 1023 stays "1023", 1024 becomes "1.0K" and 1536 "1.5K". K is the largest unit: 1048576 gives
  // "1024.0K".
  if (n < 1024) return std::to_string(n);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1fK", static_cast<double>(n) / 1024.0);
  return buf;
}

// Shortens a path to a budget counted in bytes, with "…" taken as one although it has three in
// UTF-8. The last component is favoured over the directories before it. A budget of zero or less
// means no limit.
std::string abbreviatePath(std::string_view path, int budget) {
  std::string p = withHomeAsTilde(path);
  if (budget <= 0 || p.size() <= static_cast<size_t>(budget)) return p;
  const auto b = static_cast<size_t>(budget);
  const size_t lastSlash = p.rfind('/');
  const bool fewerThanThreeParts = lastSlash == std::string::npos || p.find('/') == lastSlash;
  if (fewerThanThreeParts) {
    // With at most one slash there is no middle directory to drop, so both ends are kept: 14 bytes
    // each for a budget of 30.
    const size_t keep = (b - 1) / 2;
    return std::string(base::ValidPrefix(p, keep)) + "…" + std::string(validSuffix(p, keep));
  }
  const std::string_view tail = std::string_view(p).substr(lastSlash);
  // No useful room is left for the head. With a budget of 30 this starts at a tail of 28 bytes,
  // slash included, and at most its last 29 are kept.
  if (tail.size() + 2 >= b) return "…" + std::string(validSuffix(tail, b - 1));
  const std::string_view head = std::string_view(p).substr(0, lastSlash);
  // What the tail and "…" leave over: a budget of 30 and a tail of 9 bytes give the head 20.
  const size_t headBytes = b > tail.size() + 1 ? b - tail.size() - 1 : 1;
  return std::string(base::ValidPrefix(head, headBytes)) + "…" + std::string(tail);
}

}  // namespace mivra::tui

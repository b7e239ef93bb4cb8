// The right status panel line by line in both languages, its derived values
// (endpoint host, context usage, model name, plan counts), its layout as the
// frame's column, and the token-count and path-shortening formats.

#include "tui/status_panel.h"

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/layout.h"
#include "term/width.h"
#include "tests/support/scoped_env.h"
#include "tui/lang.h"
#include "tui/meta.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

using testing::ScopedEnv;

// Checks the panel as plain text: each test changes one or more fields of a filled PanelState,
// renders it again and compares the rows left once terminal styling is stripped. Rows are found by
// the title or prefix they begin with, so most tests don't depend on where a section sits; only
// the full listing and the column layout fix positions. The last two tests call the token-count
// and path formats directly, without a panel.
std::vector<std::string> shownLines(const PanelState& s) { return term::SplitLines(term::Strip(rightPanelView(s))); }

// The line that follows the title line beginning with title.
std::string rowAfter(const PanelState& s, std::string_view title, int row = 1) {
  auto lines = shownLines(s);
  // The bound covers i + row, so a title too near the end gives the marker text below rather than
  // a read past the last line. That marker names the title, so a failed comparison shows which
  // section was absent.
  for (size_t i = 0; i + row < lines.size(); ++i) {
    if (lines[i].rfind(title, 0) == 0) return lines[i + row];
  }
  return "<no " + std::string(title) + ">";
}

std::string lineStarting(const PanelState& s, std::string_view prefix) {
  for (const auto& line : shownLines(s)) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "<no " + std::string(prefix) + ">";
}

agent::PlanItem planItem(const char* status) {
  agent::PlanItem it;
  it.Status = status;
  return it;
}

class StatusPanelTest : public ::testing::Test {
 protected:
  // HOME is set so that the workspace /home/u/src/app shows as ~/src/app on any machine.
  StatusPanelTest() : home_("HOME", "/home/u") {
    models_.Flash.BaseURL = "https://api.example.com/v1";
    models_.Pro.ContextWindow = 131072;
    // Two of five items are done; pending, running and failed ones count only towards the total,
    // hence 2/5.
    todo_.items = {planItem("done"), planItem("done"), planItem("pending"), planItem("running"), planItem("failed")};
    full_.banner = "rule\nrow0\nrow1\nrow2\nrule";
    full_.versionLine = "v1.2.3";
    full_.workspace = "/home/u/src/app";
    full_.sessionID = "0123abcd4567ef89";
    full_.models = &models_;
    full_.balance = "¥12.30";
    full_.modelPin = "pro";
    full_.activeModelID = "vendor/deep-model";
    full_.topic = "修复登录";
    full_.lastUsage = agent::UsageInfo{.PromptTokens = 12345, .CompletionTokens = 2048, .PromptCacheHitTokens = 6000};
    full_.mode = "review";
    full_.codegraphStatus = "ready";
    full_.sandboxMode = "docker";
    full_.workingMode = "tdd";
    full_.plan = &todo_;
    full_.planKind = "todo";
  }
  // The language outlives the fixture, so it goes back to Chinese here; the other tests' expected
  // rows depend on it.
  void TearDown() override {
    MetaStore scratch("");
    SetLang("zh", scratch);
  }
  void english() {
    MetaStore scratch("");
    SetLang("en", scratch);
  }

  ScopedEnv home_;
  agent::ModelConfig models_;
  planState todo_;
  PanelState full_;
};

TEST_F(StatusPanelTest, DrawsEverySectionInOrder) {
  // The session id is cut to its first 8 characters. Usage is 12345 of the Pro window's 131072
  // tokens, 9.4%, shown as 9%; the cache share is 6000 of 12345, 48.6%, shown as 48%. Percentages
  // are thus cut down, not rounded.
  const std::vector<std::string> want = {
      "rule", "row0", "row1", "row2", "rule", "v1.2.3", "",
      "◆ 工作区 (0123abcd)", "  ~/src/app", "",
      "◆ 模型厂商", "  接口 api.example.com", "  余额 ¥12.30", "",
      "◆ 模型路由  pro", "",
      "◆ 当前模型", "  deep-model", "",
      "◆ 🏷 会话主题", "  修复登录", "",
      "◆ 上下文", "  占用 12.1K / 128.0K · 9%", "  缓存 48% hit", "  输出 2.0K tok", "",
      "◆ 权限模式  review", "",
      "◆ 代码图谱  就绪", "",
      "◆ 🛡 沙箱", "  隔离 docker", "",
      "◆ 🧭 工作模式", "  方法 tdd", "",
      "◆ 待办  2/5", "",
      "◆ 计划  0/0", "",
      "◆ 帮助  /help",
  };
  EXPECT_EQ(shownLines(full_), want);
}

TEST_F(StatusPanelTest, EnglishTitlesAreUpperCased) {
  english();
  // Without a session id the workspace title carries no parenthesis, and without usage the three
  // context rows show a dash.
  full_.sessionID.reset();
  full_.lastUsage.reset();
  const std::vector<std::string> want = {
      "◆ WORKSPACE", "◆ VENDOR", "  Endpoint api.example.com", "◆ ROUTING  pro", "◆ MODEL", "◆ 🏷 TOPIC",
      "◆ CONTEXT", "  Used —", "  Cache —", "  Output —", "◆ PERMISSION  review", "◆ CODEGRAPH  ready",
      "◆ 🛡 SANDBOX", "◆ 🧭 WORKING MODE", "  Method tdd", "◆ TODO  2/5", "◆ PLAN  0/0", "◆ HELP  /help",
  };
  auto lines = shownLines(full_);
  for (const auto& w : want) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
}

// Missing usage and zero usage differ: the first gives dashes, the second real zeros, with a 0%
// cache share although there are no prompt tokens to divide by. A window of 0 falls back to 65536
// tokens, so 12345 shows as 18% of 64.0K.
TEST_F(StatusPanelTest, ContextRows) {
  struct Case {
    const char* name;
    std::optional<agent::UsageInfo> usage;
    int64_t window;
    std::vector<std::string> want;
  } cases[] = {
      {"no usage yet", std::nullopt, 131072, {"  占用 —", "  缓存 —", "  输出 —"}},
      {"zero prompt tokens", agent::UsageInfo{.CompletionTokens = 77}, 131072,
       {"  占用 0 tok", "  缓存 0% hit", "  输出 77 tok"}},
      {"window unset", agent::UsageInfo{.PromptTokens = 12345, .PromptCacheHitTokens = 12345}, 0,
       {"  占用 12.1K / 64.0K · 18%", "  缓存 100% hit", "  输出 0 tok"}},
  };
  for (const auto& c : cases) {
    full_.lastUsage = c.usage;
    models_.Pro.ContextWindow = c.window;
    std::vector<std::string> got = {rowAfter(full_, "◆ 上下文", 1), rowAfter(full_, "◆ 上下文", 2),
                                    rowAfter(full_, "◆ 上下文", 3)};
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The Flash address wins and Pro's is used only when Flash's is empty. The host keeps its port but
// loses scheme, path and query, and an address without a scheme still works. An empty balance
// shows as an ellipsis, while "-" is shown as it is.
TEST_F(StatusPanelTest, VendorRows) {
  struct Case {
    const char* flash;
    const char* pro;
    const char* balance;
    const char* wantEndpoint;
    const char* wantBalance;
  } cases[] = {
      {"https://api.example.com/v1", "https://other", "", "  接口 api.example.com", "  余额 …"},
      {"", "http://pro.example:8080?x=1", "-", "  接口 pro.example:8080", "  余额 -"},
      {"api.example.com/v1", "", "$3", "  接口 api.example.com", "  余额 $3"},
      {"", "", "\x1b[2J¥1", "  接口 (not set)", "  余额 ¥1"},
  };
  for (const auto& c : cases) {
    models_.Flash.BaseURL = c.flash;
    models_.Pro.BaseURL = c.pro;
    full_.balance = c.balance;
    EXPECT_EQ(rowAfter(full_, "◆ 模型厂商", 1), c.wantEndpoint) << c.flash << c.pro;
    EXPECT_EQ(rowAfter(full_, "◆ 模型厂商", 2), c.wantBalance) << c.balance;
  }
  // A null model configuration reads the same as two empty addresses.
  full_.models = nullptr;
  EXPECT_EQ(rowAfter(full_, "◆ 模型厂商", 1), "  接口 (not set)");
}

TEST_F(StatusPanelTest, ModelTopicRoutingAndSandboxRows) {
  const std::string id28(28, 'm');
  const std::string id29(29, 'm');
  std::string wide27;  // characters are counted, not bytes or cells
  for (int i = 0; i < 27; ++i) wide27 += "模";
  const std::string wide29 = wide27 + "型型";
  // Only the part after the last slash is shown, and a dash if nothing follows it. Names may have
  // 28 characters; at 29 the first 27 stay and the ellipsis takes the 28th place.
  struct Case {
    const char* id;
    std::string want;
  } models[] = {
      {"", "  —"},
      {"org/", "  —"},
      {"a/b/qwen-max", "  qwen-max"},
      {id28.c_str(), "  " + id28},
      {id29.c_str(), "  " + std::string(27, 'm') + "…"},
      {wide29.c_str(), "  " + wide27 + "…"},
  };
  for (const auto& c : models) {
    full_.activeModelID = c.id;
    EXPECT_EQ(rowAfter(full_, "◆ 当前模型"), c.want) << c.id;
  }

  // Topics are limited by cells, not characters: 28 fit. Sixteen Chinese characters take 32 cells,
  // so 13 of them (26 cells) and the ellipsis remain, since a 14th would make 29.
  struct TopicCase {
    const char* topic;
    const char* want;
  } topics[] = {
      {"", "  (尚未识别)"},
      {"exactly twenty-eight cells!!", "  exactly twenty-eight cells!!"},
      {"one cell more than the twenty", "  one cell more than the twen…"},
      {"中文主题中文主题中文主题中文主题", "  中文主题中文主题中文主题中…"},
      {"\x1b]0;title\x07x\x1b[31my", "  xy"},
  };
  for (const auto& c : topics) {
    full_.topic = c.topic;
    EXPECT_EQ(rowAfter(full_, "◆ 🏷 会话主题"), c.want) << c.topic;
  }

  full_.modelPin = "";
  EXPECT_EQ(lineStarting(full_, "◆ 模型路由"), "◆ 模型路由  auto");
  // An empty mode reads as native. The first element spells out std::pair so the list's type can
  // be deduced from it and the rest can be plain braces.
  for (auto [mode, want] : {std::pair{"", "  隔离 native (软策略)"}, {"native", "  隔离 native (软策略)"},
                            {"off", "  隔离 off (无防护)"}, {"docker", "  隔离 docker"}}) {
    full_.sandboxMode = mode;
    EXPECT_EQ(rowAfter(full_, "◆ 🛡 沙箱"), want) << mode;
  }
  full_.codegraphStatus = "idle";
  EXPECT_EQ(lineStarting(full_, "◆ 代码图谱"), "◆ 代码图谱  —");
}

// One plan feeds both rows: planKind picks the title that gets its counts and the other shows 0/0.
// A null plan gives 0/0 even for the chosen title.
TEST_F(StatusPanelTest, PlanCountsFollowThePlanKind) {
  EXPECT_EQ(lineStarting(full_, "◆ 待办"), "◆ 待办  2/5");
  EXPECT_EQ(lineStarting(full_, "◆ 计划"), "◆ 计划  0/0");
  full_.planKind = "createplan";
  EXPECT_EQ(lineStarting(full_, "◆ 待办"), "◆ 待办  0/0");
  EXPECT_EQ(lineStarting(full_, "◆ 计划"), "◆ 计划  2/5");
  full_.plan = nullptr;
  EXPECT_EQ(lineStarting(full_, "◆ 计划"), "◆ 计划  0/0");
}

TEST_F(StatusPanelTest, ColumnIsWrappedPaddedAndCutToTheTerminalHeight) {
  EXPECT_EQ(shownLines(full_).size(), 42u);
  EXPECT_EQ(renderStatusPanel(full_, 0, 40), "");

  auto rows = term::SplitLines(renderStatusPanel(full_, 32, 12));
  ASSERT_EQ(rows.size(), 12u);
  for (const auto& r : rows) EXPECT_EQ(term::StringWidth(r), 32) << r;
  // Five banner rows, the version and a blank line come first, so index 7 is the workspace title.
  // Its 19 cells plus the left margin make 20, and 12 spaces fill the 32.
  EXPECT_EQ(term::Strip(rows[7]), " ◆ 工作区 (0123abcd)" + std::string(12, ' '));

  // A margin of one cell on each side leaves 18 of 20 cells, so 30 signs wrap into 18 and 12. The
  // content is shorter than 60 rows and is filled up to that height.
  full_.banner = std::string(30, '=');
  rows = term::SplitLines(term::Strip(renderStatusPanel(full_, 20, 60)));
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0], " " + std::string(18, '=') + " ");
  EXPECT_EQ(rows[1], " " + std::string(12, '=') + std::string(7, ' '));
}

// Units are 1024 tokens, with 1023 the last plain number. One decimal is rounded: 12345 / 1024 is
// 12.06, shown as 12.1K.
TEST(FormatTokenCountTest, Cases) {
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0"}, {1023, "1023"}, {1024, "1.0K"}, {1536, "1.5K"}, {12345, "12.1K"}, {131072, "128.0K"}};
  for (const auto& c : cases) EXPECT_EQ(formatTokenCount(c.n), c.want) << c.n;
}

TEST(AbbreviatePathTest, Cases) {
  const std::string name40(40, 'n');
  const std::string tail28 = "/" + std::string(27, 't');
  // The budget counts bytes, with the ellipsis taken as one although it is three in UTF-8; 0 means
  // no limit. A last element too long for it keeps its final budget - 1 bytes, here 29 of 41. A
  // middle cut keeps (budget - 1) / 2 bytes at each end: 5 for 11, 9 for 20. With budget 12 that
  // is also 5, which holds one whole three-byte character per side, so the tail starts at the next
  // character rather than growing.
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::string path;
    int budget;
    std::string want;
  } cases[] = {
      {"30 bytes unchanged", std::nullopt, "/" + std::string(29, 'a'), 30, "/" + std::string(29, 'a')},
      {"no budget", std::nullopt, "/very/long/path", 0, "/very/long/path"},
      {"home becomes tilde", "/home/u", "/home/u/src", 30, "~/src"},
      {"home itself", "/home/u/", "/home/u", 30, "~"},
      {"home unset", std::nullopt, "/home/u/src", 30, "/home/u/src"},
      {"home empty", "", "/home/u/src", 30, "/home/u/src"},
      {"a longer name is not the home", "/home/u", "/home/user/src", 30, "/home/user/src"},
      {"long last element", "/home/u", "/home/u/work/" + name40, 30, "…" + ("/" + name40).substr(41 - 29)},
      {"tail of budget - 2 bytes kept whole", std::nullopt, "/ab" + tail28, 30, "…" + tail28},
      {"head cut before the tail", std::nullopt, "/usr/local/share/applications/x.desktop", 30,
       "/usr/local/share/ap…/x.desktop"},
      {"fewer than three parts: middle cut", std::nullopt, "relative/" + std::string(40, 'r'), 11,
       "relat…rrrrr"},
      {"no separator", std::nullopt, "C:\\Users\\someone\\projects\\app\\src", 20, "C:\\Users\\…s\\app\\src"},
      // A byte cut inside a character backs off to the character's start.
      {"multi-byte middle cut", std::nullopt, "项目项目项目项目", 12, "项…目"},
      {"multi-byte tail cut", std::nullopt, "/a/b/项目项目项目项目项目", 12, "…目项目"},
  };
  for (const auto& c : cases) {
    // HOME is set anew for each case before the call, because the tilde depends on it; it replaces
    // a whole leading directory only, so /home/user is untouched by /home/u.
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(abbreviatePath(c.path, c.budget), c.want) << c.name;
  }
}

}  // namespace
}  // namespace mivra::tui

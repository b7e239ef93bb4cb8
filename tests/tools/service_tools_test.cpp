/*
 * Runs the memory, skill, OCR, plan and paste-cache tools and compares their reply text and
 * success flag. A test installs a fake through SetMemorySearch, SetSkillLoad or SetOcrService,
 * calls the tool with a JSON argument table, then reads what the fake recorded. These hooks are
 * process-wide and outlive a test, so they are set back to nullptr afterwards, and tests of the
 * unset state clear them first. Further tests work on real files: a journal searched through
 * SetMemorySession and a cache directory that is swept. The last test reaches the same tools by
 * name through the registry.
 */
#include "tools/service_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/paths.h"
#include "tests/support/temp_home.h"
#include "session/session.h"
#include "tools/memory_session.h"
#include "tools/paste_cache.h"
#include "tools/registry.h"

namespace mivra::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// ---- Memory -------------------------------------------------------------

struct SearchCall {
  // The arguments as the hook received them, so after Memory has trimmed, defaulted and capped
  // them.
  std::vector<std::string> keywords;
  std::string mode;
  int limit = 0;
};

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so the hook must be cleared before the fixture is destroyed;
    // TearDown does that. The mode arrives as a view and is copied, because the record outlives
    // the call.
    SetMemorySearch([this](const std::vector<std::string>& k, std::string_view mode, int limit) {
      calls_.push_back({k, std::string(mode), limit});
      return hits_;
    });
  }
  void TearDown() override { SetMemorySearch(nullptr); }

  std::vector<SearchCall> calls_;
  // What the fake search returns. It starts empty, which leads to the no-hit reply.
  std::vector<MemoryHit> hits_;
};

TEST_F(MemoryTest, KeywordsAreCheckedAndTrimmed) {
  struct Case {
    nlohmann::json keywords;
    std::string want;
  } cases[] = {
      {nullptr, "keywords 不能为空,至少给 1 个关键词"},
      {"one text", "keywords 不能为空,至少给 1 个关键词"},
      {nlohmann::json::array(), "keywords 不能为空,至少给 1 个关键词"},
      {{"", "  ", 3}, "keywords 全为空字符串"},
  };
  for (const Case& c : cases) {
    ArgTable args;
    // A null in the table of cases means the argument is left out altogether, not passed as JSON
    // null.
    if (!c.keywords.is_null()) args["keywords"] = c.keywords;
    EXPECT_EQ(Memory(args), (ToolResult{c.want, false})) << c.keywords.dump();
  }
  // Refused keywords must stop the tool before it reaches the search hook.
  EXPECT_TRUE(calls_.empty());

  // The number is dropped, not turned into text, and the blanks around the first word go, so three
  // entries become two keywords. Finding nothing still counts as success.
  const ToolResult r = Memory({{"keywords", {"  缓存 ", 7, "bug"}}});
  EXPECT_EQ(r, (ToolResult{"未命中(keywords=[缓存, bug], mode=and)。可尝试换近义词、拆短、或改 mode=or", true}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_THAT(calls_[0].keywords, ElementsAre("缓存", "bug"));
}

// The mode is trimmed and lowercased, so " OR " gives or; an unknown word or a non-string falls
// back to and. The limit is 10 when absent, zero or negative, is capped at 50 (80 gives 50), and
// may be digits in a string ("7" gives 7).
TEST_F(MemoryTest, ModeAndLimit) {
  struct Case {
    nlohmann::json mode, max_results;
    std::string want_mode;
    int want_limit;
  } cases[] = {
      {nullptr, nullptr, "and", 10}, {" OR ", 0, "or", 10}, {"any", 80, "and", 50},
      {"or", "7", "or", 7},          {true, -3, "and", 10},
  };
  for (const Case& c : cases) {
    ArgTable args{{"keywords", {"x"}}};
    if (!c.mode.is_null()) args["mode"] = c.mode;
    if (!c.max_results.is_null()) args["max_results"] = c.max_results;
    (void)Memory(args);
    // calls_ grows with each case, so its last entry belongs to the call just made.
    EXPECT_EQ(calls_.back().mode, c.want_mode) << c.mode.dump();
    EXPECT_EQ(calls_.back().limit, c.want_limit) << c.max_results.dump();
  }
}

TEST_F(MemoryTest, HitsAreListedWithAPreviewOf400Characters) {
  // Exactly at the limit: this text must come back whole and without the dots.
  const std::string exact(400, 'a');
  std::string long_text;
  // This character takes three bytes in UTF-8, so the text is 401 characters but 1203 bytes. A cut
  // at 400 bytes would keep only 133 of them; the expected preview keeps 400 and adds the dots.
  for (int i = 0; i < 401; ++i) long_text += "长";
  hits_ = {{"2024-05-01", "09:05", "user", exact}, {"2024-04-30", "23:59", "assistant", long_text}};
  std::string cut;
  for (int i = 0; i < 400; ++i) cut += "长";
  EXPECT_EQ(Memory({{"keywords", {"a", "b"}}, {"mode", "or"}}),
            (ToolResult{"命中 2 条历史对话(keywords=[a, b], mode=or):\n\n"
                        "[1] 2024-05-01 | 09:05 | user\n" + exact + "\n\n"
                        "[2] 2024-04-30 | 23:59 | assistant\n" + cut + "...\n\n",
                        true}));
}

// Uses no fixture, since MemoryTest would install a hook before the test body runs.
TEST(MemoryWithoutSession, SaysSo) {
  SetMemorySearch(nullptr);
  EXPECT_EQ(Memory({{"keywords", {"x"}}}), (ToolResult{"记忆系统未启用(session 未初始化)", false}));
}

// ---- LoadSkill -----------------------------------------------------------

TEST(LoadSkillTool, TextsAndFailures) {
  SetSkillLoad(nullptr);
  EXPECT_EQ(LoadSkill({{"name", "x"}}), (ToolResult{"skill 系统未启用 (loader 未初始化)", false}));

  std::vector<std::string> asked;
  // Captures asked by reference, so the hook has to be unset before this test returns.
  SetSkillLoad([&](std::string_view name) -> base::Result<SkillText> {
    asked.emplace_back(name);
    // The empty second string leaves out the italic line and the blank line after it. The body
    // loses its white space at both ends but keeps the blank line in the middle.
    if (name == "plain") return SkillText{"plain", "", "builtin", "\n\n# Body\n\ntext\n  "};
    if (name == "review") return SkillText{"review", "Careful review", "workspace", "Steps"};
    return base::Error("skill \"" + std::string(name) + "\" 未找到 (tried: /w/.mivra/skills/x/SKILL.md, builtins)");
  });
  EXPECT_EQ(LoadSkill({{"name", "  "}}),
            (ToolResult{"name 不能为空,请从 system prompt 的 Available Skills 列表里挑一个", false}));
  EXPECT_EQ(LoadSkill({{"name", 5}}).Success, false);
  EXPECT_EQ(LoadSkill({{"name", " plain "}}), (ToolResult{"# Skill: plain (builtin)\n---\n\n# Body\n\ntext", true}));
  EXPECT_EQ(LoadSkill({{"name", "review"}}),
            (ToolResult{"# Skill: review (workspace)\n_Careful review_\n\n---\n\nSteps", true}));
  // The hook's error message becomes the output word for word.
  EXPECT_EQ(LoadSkill({{"name", "nope"}}),
            (ToolResult{"skill \"nope\" 未找到 (tried: /w/.mivra/skills/x/SKILL.md, builtins)", false}));
  // The blank and the numeric name are missing here, so both were refused before the hook was
  // called; " plain " arrived trimmed.
  EXPECT_THAT(asked, ElementsAre("plain", "review", "nope"));
  SetSkillLoad(nullptr);
}

// ---- OCR -----------------------------------------------------------------

class FakeOcr : public OcrService {
 public:
  // False until EnsureAssets succeeds once. The tool asks this first, so ensures shows how often
  // it found the assets absent.
  bool IsReady() override { return ready; }
  base::Status EnsureAssets() override {
    // Counted before the failure check, so failed tries are included. A failure leaves ready
    // false, which makes the next OCR call try again.
    ++ensures;
    if (!fetch_error.empty()) return base::Error(fetch_error);
    ready = true;
    return base::Ok();
  }
  std::string CacheDir() override { return "/cache/ocr"; }
  base::Result<std::string> RecognizeText(const base::Context&, const std::string& path) override {
    // Recorded even when recognition then fails.
    paths.push_back(path);
    if (!recognize_error.empty()) return base::Error(recognize_error);
    return text;
  }

  bool ready = false;
  int ensures = 0;
  // A non-empty fetch_error or recognize_error makes the matching call fail with that text; an
  // empty one lets it succeed.
  std::string fetch_error, recognize_error, text;
  std::vector<std::string> paths;
};

class OcrTest : public mivra::testing::TempHomeTest {
 protected:
  // Without this a fake would stay installed for whichever test runs next.
  void TearDown() override { SetOcrService(nullptr); }
};

// With nothing installed the tool reaches the process-wide recogniser, over
// the home directory's asset cache. A marker without assets gets as far as
// loading the runtime, so nothing is downloaded.
TEST_F(OcrTest, WithNothingInstalledUsesTheProcessRecogniser) {
  SetOcrService(nullptr);
  const fs::path dir = home_.Path() / ".mivra/ocr";
  fs::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the marker is on disk before
  // the tool looks for it.
  std::ofstream(dir / ".ready") << "ok";
  const ToolResult got = ImgOCR(base::Context::Background(), {{"path", "a.png"}});
  EXPECT_FALSE(got.Success);
  // Only the start is compared: what follows the library path is the loading error, whose wording
  // can differ between systems.
  EXPECT_THAT(got.Output, ::testing::StartsWith("OCR 失败: 初始化 onnxruntime 失败 (" + (dir / "libonnxruntime.so").string() + "): "));
  // A missing path and a path that is a number get the same reply, which comes from the argument
  // check and not from the recogniser.
  EXPECT_EQ(ImgOCR(base::Context::Background(), {}), (ToolResult{"错误: path 参数为空", false}));
  EXPECT_EQ(ImgOCR(base::Context::Background(), {{"path", 1}}), (ToolResult{"错误: path 参数为空", false}));
}

TEST_F(OcrTest, RecognisesThroughTheInstalledService) {
  auto ocr = std::make_shared<FakeOcr>();
  SetOcrService(ocr);
  ocr->fetch_error = "download onnxruntime: HTTP 404";
  // ready is still false, so the assets are asked for first. The fetch error and CacheDir both end
  // up in the reply.
  EXPECT_EQ(ImgOCR(base::Context::Background(), {{"path", "/img/a.png"}}),
            (ToolResult{"OCR 资产下载失败: download onnxruntime: HTTP 404\n缓存目录: /cache/ocr", false}));
  ocr->fetch_error.clear();

  // Text made only of white space counts as nothing recognised, and is reported as a failure.
  ocr->text = " \n ";
  EXPECT_EQ(ImgOCR(base::Context::Background(), {{"path", "/img/a.png"}}),
            (ToolResult{"(图片中未识别到文字)。请勿对同一张图重复 OCR;如需图中内容,请让用户改用支持视觉的模型,或直接询问用户图里写了什么。",
                        false}));
  EXPECT_EQ(ocr->ensures, 2);  // ready after the second try, not asked again

  ocr->text = "  第一行 word\nline two\n";
  // Text with something in it is returned untouched, outer blanks and last newline included; white
  // space matters only in deciding whether the result is empty.
  EXPECT_EQ(ImgOCR(base::Context::Background(), {{"path", "rel/b.png"}}), (ToolResult{ocr->text, true}));
  // The service is handed the absolute form of a relative path.
  EXPECT_EQ(ocr->paths.back(), *base::paths::Abs("rel/b.png"));

  ocr->recognize_error = "decode image: unknown format";
  EXPECT_EQ(ImgOCR(base::Context::Background(), {{"path", "/img/c.gif"}}), (ToolResult{"OCR 失败: decode image: unknown format", false}));
  EXPECT_EQ(ocr->ensures, 2);
}

// ---- Plans ---------------------------------------------------------------

TEST(PlanTools, AcknowledgeAndEcho) {
  // A plans value that is plain text and not a list is acknowledged all the same; the table test
  // at the end gets this reply with no arguments at all.
  EXPECT_EQ(CreatePlan({{"plans", "anything"}}), (ToolResult{"已注册规划 (mivra 已接收, 等待执行)。", true}));
  EXPECT_EQ(UpdatePlanStatus({{"status", "done"}}), (ToolResult{"UpdatePlanStatus: id 必填", false}));
  // A number does not count as an id. The id is checked before the status, so with both of the
  // wrong type only the id is named.
  EXPECT_EQ(UpdatePlanStatus({{"id", 1}, {"status", 2}}), (ToolResult{"UpdatePlanStatus: id 必填", false}));
  EXPECT_EQ(UpdatePlanStatus({{"id", "plan1"}}), (ToolResult{"UpdatePlanStatus: status 必填", false}));
  EXPECT_EQ(UpdatePlanStatus({{"id", "plan1"}, {"status", "paused"}}), (ToolResult{"状态已更新: plan1 → paused", true}));
}

// ---- Paste cache ---------------------------------------------------------

void touch(const fs::path& p, std::chrono::hours age) {
  // Writing has to come before setting the time, because a write moves the modification time to
  // now.
  std::ofstream(p) << "x";
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// Borrows OcrTest for its temporary home, since the paste cache lies under the home directory.
TEST_F(OcrTest, SweepRemovesOnlyFilesOlderThanTheAge) {
  using namespace std::chrono_literals;
  const fs::path cache = home_.Path() / ".mivra/ocr/cache";
  EXPECT_EQ(PasteCacheDir(), cache.string());
  SweepPasteCache(7 * 24h);  // no directory yet: nothing happens

  fs::create_directories(cache / "sub");
  touch(cache / "old.png", 8 * 24h);
  touch(cache / "new.png", 6 * 24h);
  touch(cache / "sub" / "older.png", 30 * 24h);
  // Done after the file inside was written, because adding an entry updates the directory's own
  // time. Both are now 30 days old and both must stay: the sweep removes neither subdirectories
  // nor what they hold.
  fs::last_write_time(cache / "sub", fs::file_time_type::clock::now() - 30 * 24h);
  SweepPasteCache(7 * 24h);

  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(cache)) left.push_back(e.path().lexically_relative(cache).string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("new.png", "sub", "sub/older.png"));
}

// ---- Memory over the session store ---------------------------------------

class MemorySessionTest : public mivra::testing::TempHomeTest {
 protected:
  void TearDown() override { SetMemorySearch(nullptr); }
};

TEST_F(MemorySessionTest, SearchesTheWorkspaceJournal) {
  const fs::path workspace = home_.Path() / "project";
  fs::create_directories(workspace);
  auto manager = session::Manager::New(workspace.string());
  ASSERT_TRUE(manager.ok()) << manager.error().Message();

  std::ofstream day(fs::path((*manager)->RootDir()) / "2024-05-01.jsonl");
  // In UTC the first entry falls on 30 April at 17:30 and the second on 2 May at 04:05:59. Both
  // are still expected under 2024-05-01, with the clock time as written in the entry and the
  // seconds dropped.
  for (auto [ts, role, content] : {std::tuple{"2024-05-01T01:30:00+08:00", "user", "修复 缓存 bug"},
                                   {"2024-05-01T23:05:59-05:00", "assistant", "缓存已修好"},
                                   {"2024-05-01T12:00:00Z", "user", "无关"}}) {
    day << session::EncodeEntry({*session::ParseTimestamp(ts), role, content});
  }
  // Closing flushes the stream; entries still in its buffer would be invisible to the search.
  day.close();

  SetMemorySession(*manager);
  EXPECT_EQ(Memory({{"keywords", {"缓存"}}}),
            (ToolResult{"命中 2 条历史对话(keywords=[缓存], mode=and):\n\n"
                        "[1] 2024-05-01 | 01:30 | user\n修复 缓存 bug\n\n"
                        "[2] 2024-05-01 | 23:05 | assistant\n缓存已修好\n\n",
                        true}));
  // Both words must occur in the same entry, so only the first one qualifies. The limit of 1 is
  // not what removes the second.
  EXPECT_EQ(Memory({{"keywords", {"缓存", "bug"}}, {"max_results", 1}}).Output,
            "命中 1 条历史对话(keywords=[缓存, bug], mode=and):\n\n[1] 2024-05-01 | 01:30 | user\n修复 缓存 bug\n\n");
  EXPECT_EQ(Memory({{"keywords", {"nothing"}}}).Output,
            "未命中(keywords=[nothing], mode=and)。可尝试换近义词、拆短、或改 mode=or");

  SetMemorySession(nullptr);
  EXPECT_EQ(Memory({{"keywords", {"缓存"}}}), (ToolResult{"记忆系统未启用(session 未初始化)", false}));
}

TEST(ClockText, OwnOffsetAndTimesBefore1970) {
  // This moment is 10:00 on the previous day in UTC, so 00:00 can only come from the entry's own
  // offset.
  EXPECT_EQ(clockText(*session::ParseTimestamp("2024-05-01T00:00:00+14:00")), "00:00");
  // Thirty seconds before the epoch is a negative count. Division that rounds towards zero would
  // put it in minute 0 and show 00:00; 23:59 needs rounding down.
  EXPECT_EQ(clockText(*session::ParseTimestamp("1969-12-31T23:59:30Z")), "23:59");
  EXPECT_EQ(clockText(session::Timestamp{}), "00:00");
}

// ---- The table reaches these executors -------------------------------------

TEST(BuiltinTableWiring, WebAndServiceToolsHaveTheirExecutors) {
  SetMemorySearch(nullptr);
  SetSkillLoad(nullptr);
  // The replies to an empty argument table differ from tool to tool, so they show that each name
  // leads to its own executor, and no row needs the network.
  const std::pair<const char*, const char*> cases[] = {
      {"Search", "query 不能为空"},
      {"Fetch", "url 不能为空"},
      {"Memory", "记忆系统未启用(session 未初始化)"},
      {"LoadSkill", "skill 系统未启用 (loader 未初始化)"},
      {"OCR", "错误: path 参数为空"},
      {"CreatePlan", "已注册规划 (mivra 已接收, 等待执行)。"},
      {"UpdatePlanStatus", "UpdatePlanStatus: id 必填"},
  };
  for (const auto& [name, output] : cases) {
    auto tool = Find(name);
    // The next line uses both the entry and its executor, so a missing one ends the test here and
    // names the tool.
    ASSERT_TRUE(tool && tool->Executor) << name;
    EXPECT_EQ(tool->Executor(base::Context::Background(), {}).Output, output) << name;
  }
}

}  // namespace
}  // namespace mivra::tools

// Exec mode running a whole turn against the fake model endpoint, plans and
// explorers included.

#include <gmock/gmock.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;


class ExecTurnTest : public TempHomeTest {
 protected:
  ExecTurnTest() {
    EXPECT_TRUE(WriteFlashConfig(home_.Path(), server_.Url("")));
    workspace_ = fs::canonical(home_.Path()) / "ws";
    fs::create_directories(workspace_);
  }

  RunResult exec(std::vector<std::string> words, std::string piped = "") {
    RunOptions opts;
    opts.args = {"exec"};
    opts.args.insert(opts.args.end(), words.begin(), words.end());
    opts.stdin_text = std::move(piped);
    opts.cwd = workspace_.string();
    return RunMivra(opts);
  }

  json request(size_t n) {
    const auto reqs = server_.Requests();
    EXPECT_GT(reqs.size(), n);
    return reqs.size() > n ? json::parse(reqs[n].body) : json::object();
  }

  TestHttpServer server_;
  fs::path workspace_;
};

TEST_F(ExecTurnTest, StreamsTheAnswerThenOneNewlineAndExitsZero) {
  server_.Enqueue(kCompletions, TextAnswer({"Hel", "lo", "\n\n<topic>greeting</topic>"}));
  const RunResult r = exec({"say", "hi"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Hello\n\n<topic>greeting</topic>\n");
}

// The answers of two model messages of one turn are never glued into one
// line: the later one starts on a line of its own, pieces within one message
// still go out exactly as they come.
TEST_F(ExecTurnTest, TheTextsOfTwoMessagesOfOneTurnAreSeparatedByALineFeed) {
  ScriptedAnswer first;
  first.pieces = {"Running ", "the test suite."};
  first.calls = {{"call_r", "Read", R"({"path":"notes.txt"})"}};
  server_.Enqueue(kCompletions, ModelAnswer(first));
  server_.Enqueue(kCompletions, TextAnswer({"All 3 tests ", "pass (OK)."}));
  ASSERT_TRUE(base::WriteFile((workspace_ / "notes.txt").string(), "ok\n", 0644).ok());

  RunResult r = exec({"run", "the", "tests"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Running the test suite.\nAll 3 tests pass (OK).\n");

  ScriptedAnswer ends;
  ends.pieces = {"Checked.\n"};
  ends.calls = {{"call_s", "Read", R"({"path":"notes.txt"})"}};
  server_.Enqueue(kCompletions, ModelAnswer(ends));
  server_.Enqueue(kCompletions, TextAnswer({"Done."}));
  r = exec({"check"});
  EXPECT_EQ(r.out, "Checked.\nDone.\n") << "a text that ends its line gets no second line feed";
}

TEST_F(ExecTurnTest, AFailingEndpointPrintsTheErrorAndExitsOne) {
  server_.Route(kCompletions, Answer::Text(R"({"error":{"message":"model not found"}})", 404));
  const RunResult r = exec({"say", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n");
  EXPECT_THAT(r.err, StartsWith("\nexec 失败: "));
  EXPECT_EQ(r.err.back(), '\n');

  // A huge error answer reaches stderr only as far as its first 4 KiB.
  TestHttpServer huge;
  ASSERT_TRUE(WriteFlashConfig(home_.Path(), huge.Url("")));
  huge.Route(kCompletions, Answer::Text(std::string(16 << 20, 'e'), 400));
  const RunResult cut = exec({"say", "hi"});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_THAT(cut.err, StartsWith("\nexec 失败: "));
  EXPECT_LT(cut.err.size(), 8192u);
}

// The HTTP library is opened on the first request; when it cannot be, the turn
// fails at once with the loader's reason instead of retrying or crashing.
TEST_F(ExecTurnTest, AnUnloadableHttpLibraryFailsTheTurnAtOnce) {
  const fs::path libs = home_.Path() / "libs";
  fs::create_directories(libs);
  ASSERT_TRUE(base::WriteFile((libs / "libcurl.so.4").string(), "not a library", 0644).ok());
  RunOptions opts;
  opts.args = {"exec", "say", "hi"};
  opts.cwd = workspace_.string();
  opts.env = {{"LD_LIBRARY_PATH", libs.string()}};
  opts.timeout = std::chrono::seconds(60);  // ten retries with back-off would take minutes
  const RunResult r = RunMivra(opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cannot load libcurl.so.4"));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ExecTurnTest, TaskWordsAndPipedInputAreJoinedByABlankLine) {
  server_.Enqueue(kCompletions, TextAnswer({"ok"}));
  const RunResult r = exec({"fix", "this"}, "  piped text\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json messages = request(0)["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["role"], "user");
  EXPECT_THAT(messages[1]["content"].get<std::string>(), StartsWith("fix this\n\npiped text"));
}

TEST_F(ExecTurnTest, ToolResultsReachTheNextRequestUntilTheModelAnswers) {
  server_.Enqueue(kCompletions, CallsAnswer({{"call_w", "Write", R"({"path":"notes.txt","content":"hello"})"}}));
  server_.Enqueue(kCompletions, CallsAnswer({{"call_r", "Read", R"({"path":"notes.txt"})"}}));
  server_.Enqueue(kCompletions, TextAnswer({"written and read"}));

  const RunResult r = exec({"write", "notes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "written and read\n");
  ASSERT_EQ(server_.Requests().size(), 3u);

  const fs::path notes = workspace_ / "notes.txt";
  EXPECT_TRUE(fs::exists(notes));
  const json second = request(1)["messages"];
  ASSERT_EQ(second.size(), 4u);  // system, user, assistant with the call, its result
  EXPECT_EQ(second[2]["tool_calls"][0]["id"], "call_w");
  EXPECT_EQ(second[3]["role"], "tool");
  EXPECT_EQ(second[3]["tool_call_id"], "call_w");
  EXPECT_EQ(second[3]["content"], "已写入 " + notes.string() + " (5 bytes)");
  const json third = request(2)["messages"];
  ASSERT_EQ(third.size(), 6u);
  EXPECT_EQ(third[5]["tool_call_id"], "call_r");
  EXPECT_THAT(third[5]["content"].get<std::string>(), HasSubstr("hello"));

  for (size_t i = 0; i < 3; ++i) {
    const json body = request(i);
    EXPECT_EQ(body["model"], "m-flash");
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_THAT(body["messages"][0]["content"].get<std::string>(), HasSubstr(workspace_.string()));
    ASSERT_EQ(body["tools"].size(), 24u);
    EXPECT_EQ(body["tools"][0]["type"], "function");
  }
  // Every request begins with the same prefix: the cache depends on it.
  EXPECT_EQ(request(2)["messages"][0], request(0)["messages"][0]);
  EXPECT_EQ(request(2)["tools"], request(0)["tools"]);
}

// Arguments nested 200000 deep used to crash the program (exit 139) when
// they were copied for the tool call; now the call fails with the usual text
// and the turn goes on.
TEST_F(ExecTurnTest, DeeplyNestedToolArgumentsFailTheCallNotTheProgram) {
  std::string deep = R"({"path":)";
  for (int i = 0; i < 200000; i++) deep += "[";
  deep += std::string(200000, ']') + "}";
  server_.Enqueue(kCompletions, CallsAnswer({{"call_d", "Read", deep}}));
  server_.Enqueue(kCompletions, TextAnswer({"survived"}));

  const RunResult r = exec({"read", "it"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "survived\n");
  const json second = request(1)["messages"];
  ASSERT_EQ(second.size(), 4u);
  const std::string want = "参数解析失败: invalid JSON: nested deeper than 512 levels at offset 519 / raw={";
  EXPECT_EQ(second[3]["content"].get<std::string>().substr(0, want.size()), want);
}

TEST_F(ExecTurnTest, AWrittenFileIsUpdatedAndReadBackWithVerbatimResults) {
  server_.Enqueue(kCompletions, CallsAnswer({{"c1", "Write", R"({"path":"app.cfg","content":"port = 80\r\nhost = a\r\n"})"}}));
  server_.Enqueue(kCompletions,
                  CallsAnswer({{"c2", "Update", R"({"path":"app.cfg","old_string":"port = 80\n","new_string":"port = 8080\n"})"}}));
  server_.Enqueue(kCompletions, CallsAnswer({{"c3", "Read", R"({"path":"app.cfg"})"}}));
  server_.Enqueue(kCompletions, TextAnswer({"done"}));

  const RunResult r = exec({"change", "the", "port"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server_.Requests().size(), 4u);

  // The LF old text matched the CRLF file, which stays CRLF throughout.
  const fs::path cfg = workspace_ / "app.cfg";
  EXPECT_EQ(*base::ReadFile(cfg.string()), "port = 8080\r\nhost = a\r\n");
  EXPECT_EQ(request(2)["messages"][5]["content"], "已替换 1 处 -> " + cfg.string());
  const std::string read = request(3)["messages"][7]["content"];
  EXPECT_THAT(read, HasSubstr("port = 8080"));
  EXPECT_THAT(read, HasSubstr("host = a"));
}

// What Update would read or make past Read's limit is refused before it is
// loaded or built, and the file stays as it was: a sparse file far over the
// limit, and a replace-all that would grow a small file past it.
TEST_F(ExecTurnTest, UpdateRefusesFilesAndResultsOverTheReadLimit) {
  const fs::path huge = workspace_ / "huge.log";
  { std::ofstream(huge) << "needle\n"; }
  fs::resize_file(huge, uint64_t{3} << 30);  // sparse: nothing is written
  const fs::path small = workspace_ / "small.txt";
  ASSERT_TRUE(base::WriteFile(small.string(), std::string(1 << 20, 'a'), 0644).ok());
  server_.Enqueue(kCompletions,
                  CallsAnswer({{"u1", "Update", R"({"path":"huge.log","old_string":"needle","new_string":"pin"})"},
                               {"u2", "Update",
                                R"({"path":"small.txt","old_string":"a","new_string":"0123456789abcdef","replace_all":true})"}}));
  server_.Enqueue(kCompletions, TextAnswer({"refused"}));

  const RunResult r = exec({"edit", "them"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(server_.Requests().size(), 2u);
  const json messages = request(1)["messages"];
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[3]["content"], "读取失败: 文件过大（>10MB）");
  EXPECT_EQ(messages[4]["content"],
            "错误: 替换后的文件将有 16777216 字节,超过上限 10485760 字节(与 Read 相同);文件未改动");
  EXPECT_EQ(fs::file_size(huge), uint64_t{3} << 30);
  EXPECT_EQ(fs::file_size(small), uint64_t{1} << 20);
}

// The pid a command wrote into `file` once it has, when it is the program's
// own (never a stranger's); 0 when none came in time.
int programPidIn(const fs::path& file) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    auto text = base::ReadFile(file.string());
    if (text.ok() && text->ends_with("\n")) {
      const int pid = std::stoi(*text);
      std::error_code ec;
      const bool ours = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::canonical(MivraBinary());
      return ours ? pid : 0;
    }
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// Ctrl+C reaches the running command as a terminal would have delivered it:
// the command stops before its end and the program exits at once.
TEST_F(ExecTurnTest, AnInterruptStopsTheRunningCommandAndExitsZero) {
  // The command's parent is the program itself.
  server_.Enqueue(kCompletions,
                  CallsAnswer({{"c1", "Bash", R"({"command":"echo $PPID > started; sleep 5; echo late > finished"})"}}));
  server_.Enqueue(kCompletions, TextAnswer({"not interrupted"}));

  std::chrono::steady_clock::time_point signalled{};
  std::thread interrupter([&] {
    const int pid = programPidIn(workspace_ / "started");
    if (pid == 0) return;
    // A shell hit between fork and exec of its next command runs that command
    // to its end before it dies: interrupt once `sleep` is surely running.
    std::this_thread::sleep_for(300ms);
    signalled = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
  });
  const RunResult r = exec({"run", "it"});
  const auto ended = std::chrono::steady_clock::now();
  interrupter.join();

  ASSERT_NE(signalled, std::chrono::steady_clock::time_point{}) << "the command never started: " << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(ended - signalled, 3s);
  std::this_thread::sleep_until(signalled + 6s);
  EXPECT_FALSE(fs::exists(workspace_ / "finished"));
}

// ---- plans and the explorer ----

// Lets its parties through only once all of them have arrived, or when the
// deadline passes (then Arrive is false).
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}
  bool Arrive(std::chrono::seconds deadline) {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, deadline, [&] { return arrived_ >= parties_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int parties_;
  int arrived_ = 0;
};

constexpr std::string_view kGoalLine = "- 你这一项的具体目标: ";

// Which model a request is for: "parent", "explore", or the plan item's goal.
std::string speakerOf(const RecordedRequest& req) {
  const std::string sys = SystemPromptOf(req);
  if (sys.find("「探索」子 agent") != std::string::npos) return "explore";
  const size_t at = sys.find(kGoalLine);
  if (at == std::string::npos) return "parent";
  const size_t from = at + kGoalLine.size();
  return sys.substr(from, sys.find('\n', from) - from);
}

// The parent's answers: first the call, then (with the call's result in the
// request) a closing text.
std::optional<Answer> parentAnswer(const RecordedRequest& req, const std::string& tool, const json& args) {
  if (MessagesOf(req, "tool").empty()) return CallsAnswer({{"call_1", tool, args.dump()}});
  return TextAnswer({"all done"});
}

json planArgs(std::vector<std::pair<std::string, std::vector<std::string>>> items) {
  json plans = json::array();
  for (auto& [id, deps] : items) plans.push_back({{"id", id}, {"title", "goal-" + id}, {"depends_on", deps}});
  return {{"plans", plans}};
}

// The result of the parent's call as its second request carries it.
std::string toolResultOf(const TestHttpServer& server) {
  for (const RecordedRequest& req : server.Requests()) {
    if (speakerOf(req) != "parent") continue;
    auto results = MessagesOf(req, "tool");
    if (!results.empty()) return results.front();
  }
  return "";
}

TEST_F(ExecTurnTest, APlanRunsIndependentItemsTogetherAndDependantsAfterThem) {
  Barrier middle(2);
  std::mutex mu;
  std::map<std::string, bool> metAtBarrier;
  server_.Respond(kCompletions, [&](const RecordedRequest& req) -> std::optional<Answer> {
    const std::string who = speakerOf(req);
    if (who == "parent") return parentAnswer(req, "CreatePlan", planArgs({{"a", {}}, {"b", {"a"}}, {"c", {"a"}}, {"d", {"b", "c"}}}));
    if (who == "goal-b" || who == "goal-c") {
      // Both middle items must be waiting for their answers at the same time.
      const bool met = middle.Arrive(std::chrono::seconds(60));
      std::lock_guard lock(mu);
      metAtBarrier[who] = met;
    }
    return TextAnswer({who.substr(5) + " finished"});
  });

  const RunResult r = exec({"build", "it"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "all done\n");
  {
    // Written on the server's connection threads: read under the same lock.
    std::lock_guard lock(mu);
    EXPECT_EQ(metAtBarrier, (std::map<std::string, bool>{{"goal-b", true}, {"goal-c", true}}));
  }

  std::vector<std::string> order;
  for (const RecordedRequest& req : server_.Requests()) {
    const std::string who = speakerOf(req);
    order.push_back(who);
    if (who == "goal-d") {
      // The last item starts with both middle results in hand.
      EXPECT_THAT(SystemPromptOf(req), HasSubstr("\n- [b] b finished\n- [c] c finished"));
      EXPECT_THAT(SystemPromptOf(req), HasSubstr("- 用户的原始任务背景: build it"));
    }
  }
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(order[1], "goal-a");
  EXPECT_EQ(order[4], "goal-d");
  EXPECT_EQ(toolResultOf(server_),
            "已执行完毕,共 4 个节点。\n"
            "  ✓ [a] goal-a — a finished\n"
            "  ✓ [b] goal-b — b finished\n"
            "  ✓ [c] goal-c — c finished\n"
            "  ✓ [d] goal-d — d finished\n"
            "\n4/4 成功。请基于以上结果给用户写一段简洁的最终总结。");
}

TEST_F(ExecTurnTest, AFailedPlanItemBlocksItsDependants) {
  server_.Respond(kCompletions, [&](const RecordedRequest& req) -> std::optional<Answer> {
    const std::string who = speakerOf(req);
    if (who == "parent") return parentAnswer(req, "CreatePlan", planArgs({{"a", {}}, {"b", {"a"}}, {"c", {"b"}}, {"d", {}}}));
    if (who == "goal-a") return Answer::Text(R"({"error":{"message":"bad item"}})", 400);
    return TextAnswer({who.substr(5) + " finished"});
  });

  const RunResult r = exec({"build", "it"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const RecordedRequest& req : server_.Requests()) {
    EXPECT_NE(speakerOf(req), "goal-b");
    EXPECT_NE(speakerOf(req), "goal-c");
  }
  const std::string report = toolResultOf(server_);
  EXPECT_THAT(report, HasSubstr("  ✗ [a] goal-a — 失败: "));
  EXPECT_THAT(report, HasSubstr("bad item"));
  EXPECT_THAT(report, HasSubstr("  ⏸ [b] goal-b — 上游失败,跳过\n  ⏸ [c] goal-c — 上游失败,跳过\n"));
  EXPECT_THAT(report, HasSubstr("  ✓ [d] goal-d — d finished\n"));
  EXPECT_THAT(report, HasSubstr("\n1/4 成功。"));
}

TEST_F(ExecTurnTest, AnExplorersReportReachesTheParentsNextRequest) {
  server_.Respond(kCompletions, [&](const RecordedRequest& req) -> std::optional<Answer> {
    if (speakerOf(req) == "explore") return TextAnswer({"parse() lives in ", "src/parse.cpp"});
    return parentAnswer(req, "Explore", {{"task", "where is parse()"}, {"thoroughness", "quick"}});
  });

  const RunResult r = exec({"find", "parse"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "all done\n");
  const auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(speakerOf(reqs[1]), "explore");
  EXPECT_EQ(LastMessageOf(reqs[1]), "where is parse()");
  EXPECT_THAT(SystemPromptOf(reqs[1]), HasSubstr("快速:"));
  EXPECT_EQ(toolResultOf(server_), "parse() lives in src/parse.cpp");
}

}  // namespace
}  // namespace mivra::testing

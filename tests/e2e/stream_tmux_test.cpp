// A long answer streamed as fast as the endpoint can send it, in pieces as
// small as real endpoints send: the screen keeps up with the network.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>

#include "tests/support/http_server.h"
#include "tests/support/long_answer.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/session_endpoint.h"
#include "tests/support/temp_home.h"
#include "tests/support/tmux.h"
#include "tests/support/tmux_session.h"

namespace mivra::testing {
namespace {

// How long after the endpoint's last byte the end of the answer may show.
// The sanitized test build parses each of the 40,000 stream events many
// times slower than the program as shipped, and that parse, not the
// drawing, is then what the screen waits for; on a loaded machine (two
// cores running other tests) that parse alone has taken over 15 s. Drawing
// that grows with the answer's length falls minutes behind even so.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto kMostBehind = std::chrono::seconds(40);
#else
constexpr auto kMostBehind = std::chrono::seconds(3);
#endif

std::vector<std::string> piecesOf(const std::string& text, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i += n) out.push_back(text.substr(i, n));
  return out;
}

class StreamInTmux : public TempHomeTest {
 protected:
  void SetUp() override {
    workspace_ = ScratchWorkspace(home_.Path(), server_.Url("/v1"));
  }

  void Start(int w, int h) {
    tmux_.Run({"new-session", "-d", "-s", "mivra", "-x", std::to_string(w), "-y", std::to_string(h), "-c",
               workspace_.string(), "sh", "-c", "HOME=\"$1\" TERM=xterm-256color \"$0\"; exec sleep 600",
               MivraBinary(), home_.Path().string()});
  }

  TestHttpServer server_;
  std::filesystem::path workspace_;
  Tmux tmux_{"mivra"};
};

TEST_F(StreamInTmux, ALongAnswerInSmallPiecesIsOnScreenSoonAfterTheEndpointFinishes) {
  const std::string last = "That is the whole answer, end of stream.";
  auto sent = std::make_shared<Gate>();
  Answer big = ModelAnswer(ScriptedAnswer{piecesOf(LongMarkdownAnswer(last), 5)});
  big.stream.push_back(Step::Open(sent));
  // Only the first request gets the long answer: what the turn sends after
  // it (a request to go on, say) quotes the task again.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  server_.Respond("/v1/chat/completions", [big, answered](const RecordedRequest& req) -> std::optional<Answer> {
    if (req.body.find("[long]") != std::string::npos && !answered->exchange(true)) return big;
    return SessionEndpointAnswer(req);
  });
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("answer at length [long]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(sent->Wait(std::chrono::seconds(60))) << "the endpoint never finished sending\n" << tmux_.Screen();
  const auto finished = std::chrono::steady_clock::now();
  ASSERT_TRUE(tmux_.WaitForText(last)) << tmux_.Last();
  const auto behind = std::chrono::steady_clock::now() - finished;
  EXPECT_LE(behind, kMostBehind)
      << std::chrono::duration_cast<std::chrono::milliseconds>(behind).count() << " ms after the endpoint finished";
  // Keys still reach the input at once.
  tmux_.Type("still typing");
  EXPECT_TRUE(tmux_.WaitForText("still typing")) << tmux_.Last();
}

// A model writing a whole file: one fenced code block of 400 KB, whose last
// line only shows once every piece before it is drawn.
TEST_F(StreamInTmux, ALongCodeBlockInSmallPiecesIsOnScreenSoonAfterTheEndpointFinishes) {
  const std::string last = "return 'that is the end of the file'";
  std::string code = "Here is the file:\n\n```python\n";
  for (int i = 0; code.size() < (400 << 10); ++i) {
    const std::string n = std::to_string(i);
    code += "def handle_" + n + "(request, items):\n    for x in items[1:]:\n        if x[0]:\n"
            "            yield x[" + n + ":]\n\n";
  }
  code += "def finish():\n    " + last + "\n```\n";
  auto sent = std::make_shared<Gate>();
  Answer big = ModelAnswer(ScriptedAnswer{piecesOf(code, 5)});
  big.stream.push_back(Step::Open(sent));
  auto answered = std::make_shared<std::atomic<bool>>(false);
  server_.Respond("/v1/chat/completions", [big, answered](const RecordedRequest& req) -> std::optional<Answer> {
    if (req.body.find("[file]") != std::string::npos && !answered->exchange(true)) return big;
    return SessionEndpointAnswer(req);
  });
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("write the file [file]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(sent->Wait(std::chrono::seconds(180))) << "the endpoint never finished sending\n" << tmux_.Screen();
  const auto finished = std::chrono::steady_clock::now();
  ASSERT_TRUE(tmux_.WaitForText(last)) << tmux_.Last();
  const auto behind = std::chrono::steady_clock::now() - finished;
  std::printf("code block on screen %lld ms after the endpoint's last byte\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(behind).count()));
  EXPECT_LE(behind, kMostBehind);
  tmux_.Type("still typing");
  EXPECT_TRUE(tmux_.WaitForText("still typing")) << tmux_.Last();
}

}  // namespace
}  // namespace mivra::testing

// A long answer streamed as fast as the endpoint can send it, in pieces as
// small as real endpoints send: the screen keeps up with the network.

#include <gtest/gtest.h>

#include <atomic>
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

// Both bounds are stall bounds; how fast the answer streams and shows is
// measured by the streaming benchmarks.
//
// The endpoint finishes sending only as fast as the program takes the
// stream in: its socket holds a few hundred of the 40,000 events. In the
// sanitized test build the program's parse of each event (the JSON of every
// chunk) is what takes the time, some 30 s of the 36 s the test takes alone,
// and on a machine loaded with other builds up to twice as long.
constexpr auto kSendStall = std::chrono::seconds(240);
// How long after the endpoint's last byte the end of the answer may show.
// Drawing that grows with the answer's length falls minutes behind.
constexpr auto kMostBehind = std::chrono::seconds(60);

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
  ASSERT_TRUE(sent->Wait(kSendStall)) << "the endpoint never finished sending\n" << tmux_.Screen();
  const auto finished = std::chrono::steady_clock::now();
  ASSERT_TRUE(tmux_.WaitForText(last)) << tmux_.Last();
  const auto behind = std::chrono::steady_clock::now() - finished;
  EXPECT_LE(behind, kMostBehind)
      << std::chrono::duration_cast<std::chrono::milliseconds>(behind).count() << " ms after the endpoint finished";
  // Keys still reach the input at once.
  tmux_.Type("still typing");
  EXPECT_TRUE(tmux_.WaitForText("still typing")) << tmux_.Last();
}

}  // namespace
}  // namespace mivra::testing

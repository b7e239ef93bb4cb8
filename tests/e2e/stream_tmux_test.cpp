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

// Both bounds are stall bounds; how fast the answer streams and shows is
// measured by the streaming benchmarks (the release build shows a 400 KB
// code block well under a second after the endpoint's last byte).
//
// The endpoint finishes sending only as fast as the program takes the
// stream in: its socket holds a few hundred of the events. In the sanitized
// test build each event costs many times what it costs the program as
// shipped, and on a machine loaded with other builds up to twice that again.
constexpr auto kSendStall = std::chrono::seconds(240);
// How long after the endpoint's last byte the end of the answer may show.
// Drawing that grows with the answer's length falls minutes behind.
constexpr auto kMostBehind = std::chrono::seconds(60);
#if defined(__SANITIZE_ADDRESS__)
// The code block the sanitized build streams: it takes in pieces many
// times slower, and the test's time limit holds a quarter of the 400 KB.
constexpr size_t kCodeBlockBytes = 100 << 10;
// The very long answer: seconds of drawing in the sanitized build.
constexpr size_t kFloodBytes = 4 << 20;
#else
constexpr size_t kCodeBlockBytes = 400 << 10;
constexpr size_t kFloodBytes = 16 << 20;
#endif

std::vector<std::string> piecesOf(const std::string& text, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i += n) out.push_back(text.substr(i, n));
  return out;
}

class StreamInTmux : public TempHomeTest {
 protected:
  void SetUp() override {
    // A window the long answers never come near: a compaction after the
    // turn would replace the transcript before its end could be seen.
    workspace_ = ScratchWorkspace(home_.Path(), server_.Url("/v1"), 1 << 22);
  }

  void Start(int w, int h) {
    tmux_.Run({"new-session", "-d", "-s", "mivra", "-x", std::to_string(w), "-y", std::to_string(h), "-c",
               workspace_.string(), "sh", "-c", "HOME=\"$1\" TERM=xterm-256color \"$0\"; exec sleep 600",
               MivraBinary(), home_.Path().string()});
  }

  // Streams text in 5-byte pieces as the answer to the prompt (which holds
  // a tag no other request quotes), and returns how long after the
  // endpoint's last byte last was on screen; then checks that keys still
  // reach the input.
  std::chrono::milliseconds StreamAndWait(const std::string& prompt, const std::string& tag, const std::string& text,
                                          const std::string& last) {
    auto sent = std::make_shared<Gate>();
    Answer big = ModelAnswer(ScriptedAnswer{piecesOf(text, 5)});
    big.stream.push_back(Step::Open(sent));
    // Only the first request gets the long answer: what the turn sends
    // after it (a request to go on, say) quotes the task again.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    server_.Respond("/v1/chat/completions", [big, answered, tag](const RecordedRequest& req) -> std::optional<Answer> {
      if (req.body.find(tag) != std::string::npos && !answered->exchange(true)) return big;
      return SessionEndpointAnswer(req);
    });
    Start(120, 40);
    const auto never = std::chrono::milliseconds::max();
    if (!tmux_.WaitForText("欢迎使用")) {
      ADD_FAILURE() << tmux_.Last();
      return never;
    }
    tmux_.Type(prompt);
    tmux_.Keys({"Enter"});
    if (!sent->Wait(kSendStall)) {
      ADD_FAILURE() << "the endpoint never finished sending\n" << tmux_.Screen();
      return never;
    }
    const auto finished = std::chrono::steady_clock::now();
    if (!tmux_.WaitForText(last)) {
      ADD_FAILURE() << tmux_.Last();
      return never;
    }
    const auto behind =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - finished);
    std::printf("%s: on screen %lld ms after the endpoint's last byte\n", tag.c_str(),
                static_cast<long long>(behind.count()));
    tmux_.Type("still typing");
    EXPECT_TRUE(tmux_.WaitForText("still typing")) << tmux_.Last();
    return behind;
  }

  TestHttpServer server_;
  std::filesystem::path workspace_;
  Tmux tmux_{"mivra"};
};

TEST_F(StreamInTmux, ALongAnswerInSmallPiecesIsOnScreenSoonAfterTheEndpointFinishes) {
  const std::string last = "That is the whole answer, end of stream.";
  EXPECT_LE(StreamAndWait("answer at length [long]", "[long]", LongMarkdownAnswer(last), last), kMostBehind);
}

// A model writing a whole file: one long fenced code block, whose last line
// only shows once every piece before it is drawn.
TEST_F(StreamInTmux, ALongCodeBlockInSmallPiecesIsOnScreenSoonAfterTheEndpointFinishes) {
  const std::string last = "return 'that is the end of the file'";
  std::string code = "Here is the file:\n\n```python\n";
  for (int i = 0; code.size() < kCodeBlockBytes; ++i) {
    const std::string n = std::to_string(i);
    code += "def handle_" + n + "(request, items):\n    for x in items[1:]:\n        if x[0]:\n"
            "            yield x[" + n + ":]\n\n";
  }
  code += "def finish():\n    " + last + "\n```\n";
  EXPECT_LE(StreamAndWait("write the file [file]", "[file]", code, last), kMostBehind);
}

// Megabytes of answer in 64-byte pieces, as fast as the endpoint can send
// them, then a pause: a key typed while they are drawn shows within a frame
// or two, again and again, not once the whole of them is on screen (a
// program whose frames fell behind the answer drew its end and the keys
// together, in one late frame).
TEST_F(StreamInTmux, KeysTypedWhileAVeryLongAnswerIsDrawnShowBeforeItsEnd) {
  const std::string floodEnd = "END-OF-THE-FLOOD";
  const std::string last = "That is the whole answer, end of stream.";
  std::vector<std::string> pieces(kFloodBytes / 64, std::string(63, 'x') + "\n");
  pieces.push_back("\n" + floodEnd + "\n");
  const size_t floodSteps = pieces.size() + 1;  // the role's event first
  pieces.push_back("\n" + last + "\n");
  Answer big = ModelAnswer(ScriptedAnswer{pieces});
  // The flood in one write, as a fast endpoint's buffering sends it; the
  // end only once the test is done typing.
  std::string flood;
  for (size_t i = 0; i < floodSteps; ++i) flood += big.stream[i].data;
  auto typed = std::make_shared<Gate>();
  big.stream.erase(big.stream.begin(), big.stream.begin() + static_cast<std::ptrdiff_t>(floodSteps));
  big.stream.insert(big.stream.begin(), {Step::Send(std::move(flood)), Step::Await(typed)});
  auto answered = std::make_shared<std::atomic<bool>>(false);
  server_.Respond("/v1/chat/completions", [big, answered](const RecordedRequest& req) -> std::optional<Answer> {
    if (req.body.find("[flood]") != std::string::npos && !answered->exchange(true)) return big;
    return SessionEndpointAnswer(req);
  });
  Start(120, 40);
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  tmux_.Type("answer at great length [flood]");
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText(std::string(40, 'x'))) << tmux_.Last();
  // Each key must show before the flood's end does; three in a row show
  // that the screen follows the keys while the answer is still drawn.
  std::string keys;
  int beforeEnd = 0;
  for (int i = 0; i < 3; ++i) {
    const std::string key = "zq" + std::to_string(i);
    tmux_.Type(key);
    keys += key;
    ASSERT_TRUE(tmux_.WaitForText(keys)) << tmux_.Last();
    if (tmux_.Last().find(floodEnd) == std::string::npos) ++beforeEnd;
  }
  typed->Open();
  EXPECT_EQ(beforeEnd, 3) << "keys showed only with the end of the answer\n" << tmux_.Last();
  // The rest of the flood may take the sanitized build a while to draw.
  bool ended = false;
  for (int i = 0; i < 4 && !ended; ++i) ended = tmux_.WaitForText(last);
  ASSERT_TRUE(ended) << tmux_.Last();
  // Sent as the end shows, while the turn's end counts the long history's
  // tokens (no usage came): it waits for that count and then gets its answer.
  tmux_.Keys({"C-c"});  // empties the input of the keys above
  tmux_.Type("after the flood");
  tmux_.Keys({"Enter"});
  bool answered2 = false;
  for (int i = 0; i < 4 && !answered2; ++i) answered2 = tmux_.WaitForText("Echo: after the flood");
  EXPECT_TRUE(answered2) << tmux_.Last();
}

}  // namespace
}  // namespace mivra::testing

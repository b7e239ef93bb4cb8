/*
 * Checks the chat client's streaming and one-shot calls against a local HTTP server that plays
 * scripted answers. In the fixture tests a target points at that server, stream() sends its
 * messages into one channel, and the test then compares the drained messages, the returned result
 * and the requests the server recorded. The client's timings are set through a global hook, so a
 * test that needs other values must set them before it starts the call. Tests that act in the
 * middle of a call run it on a second thread and use the channel to learn how far it has got.
 */
#include "agent/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/text.h"
#include "tests/support/http_server.h"

namespace mivra::agent {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::StartsWith;
using mivra::testing::Answer;
using mivra::testing::Gate;
using mivra::testing::Step;
using mivra::testing::TestHttpServer;

constexpr const char* kPath = "/chat/completions";

// The text is pasted into the JSON as it stands, so it must not contain quotes, backslashes or
// anything else that needs escaping.
std::string contentEvent(std::string_view text) {
  return std::string(R"({"choices":[{"delta":{"content":")") + std::string(text) + R"("}}]})";
}

// Takes what is queued now and does not wait for more, so call it after stream() has returned. It
// also empties the channel for the next case of a loop.
std::vector<StreamMsg> drain(TurnChan& ch) {
  std::vector<StreamMsg> out;
  while (auto m = ch.TryRecv()) out.push_back(std::move(*m));
  return out;
}

std::vector<RetryNoticeMsg> notices(const std::vector<StreamMsg>& msgs) {
  std::vector<RetryNoticeMsg> out;
  for (const StreamMsg& m : msgs) {
    if (auto* n = std::get_if<RetryNoticeMsg>(&m)) out.push_back(*n);
  }
  return out;
}

// "R:" for reasoning pieces, "T:" for answer pieces, in arrival order.
std::vector<std::string> pieces(const std::vector<StreamMsg>& msgs) {
  std::vector<std::string> out;
  for (const StreamMsg& m : msgs) {
    if (auto* r = std::get_if<ReasoningTokenMsg>(&m)) out.push_back("R:" + r->Text);
    if (auto* t = std::get_if<TokenMsg>(&m)) out.push_back("T:" + t->Text);
  }
  return out;
}

// Accepts a pause lengthened by up to a fifth and never a shortened one: for a base of 1s,
// anything from 1s to 1.2s passes.
void expectPauseOf(std::chrono::nanoseconds got, std::chrono::nanoseconds base) {
  EXPECT_GE(got, base);
  EXPECT_LE(got, base + base / 5);
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pauses are reported at full length and slept a thousand times shorter.
    setClientTimingsForTesting({.IdleTimeout = 2s, .HeaderTimeout = 10s, .PauseDivisor = 1000});
    // A fixed key, so tests can look for it in the request header and check that error texts show
    // *** in its place.
    target_.Entry.APIKey = "sk-secret-123";
    target_.Entry.BaseURL = "http://127.0.0.1:" + std::to_string(server_.Port());
    target_.Entry.Model = "m1";
  }
  // The timings outlive the fixture, so they are put back to the default settings for whatever
  // test runs next.
  void TearDown() override { setClientTimingsForTesting({}); }

  // Blocks until the whole call has ended, retries and their pauses included.
  StreamResult stream(const base::Context& ctx = base::Context::Background()) {
    return streamOnce(ctx, target_, messages_, {}, ch_);
  }

  TestHttpServer server_;
  RequestTarget target_;
  std::vector<ChatMessage> messages_{{.Role = "user", .Content = "hi"}};
  // Most tests read the channel only after stream() returns, so it needs room for all the messages
  // of a call.
  TurnChan ch_{4096};
};

// The gate holds the server after the first three pieces, so receiving them before it opens proves
// that pieces are passed on while the answer is still unfinished. The events after the gate check
// the reader's tolerance: broken JSON is skipped, "data:[DONE]" without the space does not end the
// stream, and a later null finish_reason does not erase "stop".
TEST_F(ClientTest, StreamDeliversPiecesAsTheyArrive) {
  auto gate = std::make_shared<Gate>();
  server_.Route(kPath,
                Answer::Events({
                    Step::Event(R"({"choices":[{"delta":{"reasoning_content":"想"}}]})"),
                    Step::Send(": keep-alive\n\nevent: message\n"),
                    // Reasoning before content within one event; only the first choice counts.
                    Step::Event(R"({"choices":[{"delta":{"content":"Hel","reasoning_content":"一下"}},)"
                                R"({"delta":{"content":"X"}}]})"),
                    Step::Await(gate),
                    Step::Event("not json"),
                    Step::Send("data:[DONE]\n\n"),
                    Step::Event(R"({"choices":[{"delta":{"content":"lo"},"finish_reason":"stop"}]})"),
                    Step::Event(R"({"choices":[{"delta":{},"finish_reason":null}]})"),
                    Step::Event(R"({"choices":[],"usage":{"prompt_tokens":1000,"completion_tokens":5,)"
                                R"("total_tokens":1005,"prompt_tokens_details":{"cached_tokens":800}}})"),
                    Step::Event("[DONE]"),
                    Step::Event(contentEvent("after the end")),
                }));

  StreamResult res;
  // The worker writes res, so the test reads it only after join.
  std::thread worker([&] { res = stream(); });
  std::vector<std::string> early;
  // Counts pieces rather than messages, because a single event can produce two: the second one
  // gives "R:一下" and then "T:Hel". The time limit turns a client that buffers everything into a
  // failure instead of a hang.
  while (early.size() < 3) {
    auto m = ch_.RecvFor(30s);
    ASSERT_TRUE(m.ok()) << "pieces before the pause never arrived";
    auto got = pieces({*m});
    early.insert(early.end(), got.begin(), got.end());
  }
  EXPECT_EQ(early, (std::vector<std::string>{"R:想", "R:一下", "T:Hel"}));
  gate->Open();
  worker.join();

  // One piece is left: the second choice's "X" and the text sent after the end marker must not
  // appear.
  EXPECT_EQ(pieces(drain(ch_)), std::vector<std::string>{"T:lo"});
  ASSERT_FALSE(res.Err) << res.Err->Message();
  EXPECT_EQ(res.Content, "Hello");
  EXPECT_EQ(res.Reasoning, "想一下");
  EXPECT_EQ(res.FinishReason, "stop");
  ASSERT_TRUE(res.Usage);
  EXPECT_EQ(res.Usage->PromptCacheHitTokens, 800);
  // The server reports no miss count, so it is derived: 1000 prompt tokens less 800 cached ones
  // leaves 200.
  EXPECT_EQ(res.Usage->PromptCacheMissTokens, 200);
  EXPECT_TRUE(res.ToolCalls.empty());
}

// The history holds two defects that must be mended on the way out. The cut arguments
// {"path":"a.go get their closing quote and brace, and the tool message that answers no known call
// is left out.
TEST_F(ClientTest, RequestGoesOutRepairedAndSanitized) {
  server_.Route(kPath, Answer::Events({Step::Event("[DONE]")}));
  target_.MaxTokens = 100;
  target_.Entry.Thinking = "enabled";
  target_.Entry.ReasoningEffort = "high";
  messages_ = {
      {.Role = "user", .Content = "hi <b>"},
      {.Role = "assistant", .ToolCalls = {{.ID = "c1", .Type = "function", .Function = {"Read", R"({"path":"a.go)"}}}},
      {.Role = "tool", .Content = "x", .ToolCallID = "c1", .Name = "Read"},
      {.Role = "tool", .Content = "y", .ToolCallID = "orphan", .Name = "Read"},
  };
  StreamResult res = stream();
  ASSERT_FALSE(res.Err) << res.Err->Message();

  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, kPath);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer sk-secret-123");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].body,
            R"({"model":"m1","max_tokens":100,"stream":true,"stream_options":{"include_usage":true},"messages":[)"
            R"({"role":"user","content":"hi \u003cb\u003e"},)"
            R"({"role":"assistant","reasoning_content":"","tool_calls":[{"id":"c1","type":"function",)"
            R"("function":{"name":"Read","arguments":"{\"path\":\"a.go\"}"}}]},)"
            R"({"role":"tool","content":"x","tool_call_id":"c1","name":"Read"}],)"
            R"("thinking":{"type":"enabled"},"reasoning_effort":"high"})");
  EXPECT_EQ(messages_[1].ToolCalls[0].Function.Arguments, R"({"path":"a.go)") << "the caller's history is not changed";
}

// Fragments arrive for index 1, 0, 0 and 2, but the result is ordered by index. The two pieces for
// index 0 join to {"path":"x"}. A call that was sent without an id gets one made from its index,
// "call_2", and a missing type becomes "function".
TEST_F(ClientTest, ToolCallFragmentsMergeByIndex) {
  // Ends without the end marker: still a clean end.
  server_.Route(kPath, Answer::Events({
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c_b","type":"function",)"
                                       R"("function":{"name":"Grep","arguments":"{}"}}]}}]})"),
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c_a",)"
                                       R"("function":{"name":"Read","arguments":"{\"pa"}}]}}]})"),
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,)"
                                       R"("function":{"arguments":"th\":\"x\"}"}}]}}]})"),
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":2,)"
                                       R"("function":{"name":"Glob","arguments":"{}"}}]},"finish_reason":"tool_calls"}]})"),
                       }));
  StreamResult res = stream();
  ASSERT_FALSE(res.Err) << res.Err->Message();
  EXPECT_EQ(res.FinishReason, "tool_calls");
  std::vector<ToolCall> want = {
      {.ID = "c_a", .Type = "function", .Index = 0, .Function = {"Read", R"({"path":"x"})"}},
      {.ID = "c_b", .Type = "function", .Index = 1, .Function = {"Grep", "{}"}},
      {.ID = "call_2", .Type = "function", .Index = 2, .Function = {"Glob", "{}"}},
  };
  EXPECT_EQ(res.ToolCalls, want);
}

// Explicit hit and miss counts take precedence over the cached_tokens detail, so the second case
// expects 500 and 500, not 800 and 200. With no cache information both stay 0; the prompt is not
// counted as 1000 misses.
TEST_F(ClientTest, UsageReportsOfBothStyles) {
  struct Case {
    const char* name;
    const char* usage;
    int64_t hit, miss;
  } cases[] = {
      {"details only", R"({"prompt_tokens":1000,"prompt_tokens_details":{"cached_tokens":800}})", 800, 200},
      {"own counts", R"({"prompt_tokens":1000,"prompt_cache_hit_tokens":500,"prompt_cache_miss_tokens":500,)"
                     R"("prompt_tokens_details":{"cached_tokens":800}})", 500, 500},
      {"no cache", R"({"prompt_tokens":1000,"completion_tokens":3})", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An enqueued answer serves a single request, so each case gets its own. The small report of 1
    // token comes first to show that a later one replaces it.
    server_.Enqueue(kPath, Answer::Events({
                               Step::Event(R"({"choices":[],"usage":{"prompt_tokens":1}})"),
                               Step::Event(std::string(R"({"choices":[],"usage":)") + c.usage + "}"),
                               Step::Event("[DONE]"),
                           }));
    StreamResult res = stream();
    ASSERT_TRUE(res.Usage);
    EXPECT_EQ(res.Usage->PromptTokens, 1000) << "the last report wins";
    EXPECT_EQ(res.Usage->PromptCacheHitTokens, c.hit);
    EXPECT_EQ(res.Usage->PromptCacheMissTokens, c.miss);
  }
}

// One stray byte or lone surrogate escape must cost that character, not the
// event: a lost argument fragment would make a Write drop its middle line.
TEST_F(ClientTest, BadCharactersInAnEventCostOnlyThemselves) {
  // The literals are split around "\xFF" because a raw string would keep the escape as four plain
  // characters instead of one byte.
  server_.Route(kPath, Answer::Events({
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1",)"
                                       R"("function":{"name":"Write","arguments":"{\"content\":\"one\\n"}}]}}]})"),
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,)"
                                       R"("function":{"arguments":"tw)" "\xFF" R"(o\\n"}}]}}]})"),
                           Step::Event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,)"
                                       R"("function":{"arguments":"three\"}"}}]}}]})"),
                           Step::Event(R"({"choices":[{"delta":{"content":"ok\ud800!"}}]})"),
                           Step::Event("[DONE]"),
                       }));
  StreamResult res = stream();
  ASSERT_FALSE(res.Err) << res.Err->Message();
  ASSERT_EQ(res.ToolCalls.size(), 1u);
  // The stray byte becomes U+FFFD, which is the three bytes EF BF BD, and the text on both sides
  // of it survives. The \n here is still a JSON escape inside the arguments, not a line break.
  EXPECT_EQ(res.ToolCalls[0].Function.Arguments, R"({"content":"one\ntw)" "\xEF\xBF\xBD" R"(o\nthree"})");
  EXPECT_EQ(res.Content, "ok\xEF\xBF\xBD!");
}

TEST_F(ClientTest, RetryableStatusesAreRepeatedWithTheSameBody) {
  for (int status : {408, 409, 425, 429, 500, 502, 503, 504}) {
    SCOPED_TRACE(status);
    // A fresh server for each status makes its request list start empty, so the count of two below
    // belongs to this status alone.
    TestHttpServer server;
    target_.Entry.BaseURL = "http://127.0.0.1:" + std::to_string(server.Port());
    server.Enqueue(kPath, Answer::Text("busy", status));
    server.Enqueue(kPath, Answer::Events({Step::Event(contentEvent("ok")), Step::Event("[DONE]")}));

    StreamResult res = stream();
    ASSERT_FALSE(res.Err) << res.Err->Message();
    EXPECT_EQ(res.Content, "ok");
    // Draining here also keeps this status's notice out of the next round, since the channel is
    // shared by the whole loop.
    auto ns = notices(drain(ch_));
    ASSERT_EQ(ns.size(), 1u);
    EXPECT_EQ(ns[0].Attempt, 1);
    EXPECT_EQ(ns[0].Max, 10);
    EXPECT_EQ(ns[0].Reason, "HTTP " + std::to_string(status));
    expectPauseOf(ns[0].Delay, 1s);
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // A repeat must ask the same question, byte for byte.
    EXPECT_EQ(reqs[0].body, reqs[1].body);
  }
}

TEST_F(ClientTest, RetriesStopAfterTen) {
  // A routed answer is given to every request, so the endpoint never recovers and the last failure
  // is what the caller gets.
  server_.Route(kPath, Answer::Text("busy", 503));
  StreamResult res = stream();
  ASSERT_TRUE(res.Err);
  EXPECT_EQ(res.Err->Message(), "HTTP 503: busy");
  auto ns = notices(drain(ch_));
  ASSERT_EQ(ns.size(), 10u);
  // The pause doubles until 32s would pass the cap of 30s. Together these are 181s before jitter,
  // which the divisor of 1000 shortens to about 0.2s of real waiting.
  const std::chrono::seconds bases[] = {1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s, 30s, 30s};
  for (size_t i = 0; i < ns.size(); ++i) {
    EXPECT_EQ(ns[i].Attempt, static_cast<int64_t>(i + 1));
    EXPECT_EQ(ns[i].Max, 10);
    expectPauseOf(ns[i].Delay, bases[i]);
  }
  // One first attempt and ten repeats.
  EXPECT_EQ(server_.Requests().size(), 11u);
}

// Repeating cannot help with these statuses, so one request and no notice are expected. The answer
// echoes the key, and the error text must mask it.
TEST_F(ClientTest, OtherStatusesFailAtOnce) {
  for (int status : {400, 401, 404, 422}) {
    SCOPED_TRACE(status);
    TestHttpServer server;
    target_.Entry.BaseURL = "http://127.0.0.1:" + std::to_string(server.Port());
    server.Route(kPath, Answer::Text("bad key sk-secret-123", status));
    StreamResult res = stream();
    ASSERT_TRUE(res.Err);
    EXPECT_EQ(res.Err->Message(), "HTTP " + std::to_string(status) + ": bad key ***");
    EXPECT_TRUE(notices(drain(ch_)).empty());
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

// A huge error answer is cut as the MCP client cuts one, on a character's
// edge, whether it ends a stream or a one-shot call, and is not read whole.
TEST_F(ClientTest, ErrorBodiesAreCut) {
  // The body passes 8 MiB. Its three-byte characters and repeated key make it likely that a
  // careless cut would split one of them.
  std::string body;
  while (body.size() < (8 << 20)) body += "错误 sk-secret-123 ";
  server_.Route(kPath, Answer::Text(body, 400));
  StreamResult res = stream();
  base::Result<std::string> once = CallOnce(base::Context::Background(), target_, messages_);
  ASSERT_TRUE(res.Err);
  ASSERT_FALSE(once.ok());
  for (const std::string& text : {res.Err->Message(), once.error().Message()}) {
    EXPECT_THAT(text, StartsWith("HTTP 400: 错误 *** 错误"));
    // The limit is 4096 bytes of body, and the 10 more are the prefix "HTTP 400: ".
    EXPECT_LE(text.size(), 4096u + 10);
    EXPECT_TRUE(base::ValidUTF8(text));
    // Searching for the key's beginning also catches a key that the cut left incomplete.
    EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  }
}

// Reasoning past its cap is dropped with one note, in the pieces sent and in
// what the stream returns; the answer that follows still arrives.
TEST_F(ClientTest, ReasoningIsCappedWithANote) {
  // The character takes three bytes, so the piece ends at 65538 bytes, just past 64 KiB.
  std::string piece;
  while (piece.size() < (64 << 10)) piece += "想";
  std::vector<Step> steps;
  // Sends at least two pieces' worth beyond the cap, so more reasoning still arrives after the cut
  // and would show up if it were let through or noted again.
  for (size_t sent = 0; sent < kMaxReasoningBytes + 2 * piece.size(); sent += piece.size()) {
    steps.push_back(Step::Event(R"({"choices":[{"delta":{"reasoning_content":")" + piece + R"("}}]})"));
  }
  steps.push_back(Step::Event(contentEvent("ok")));
  server_.Route(kPath, Answer::Events(steps));
  StreamResult res = stream();
  ASSERT_FALSE(res.Err) << res.Err->Message();
  EXPECT_EQ(res.Content, "ok");
  EXPECT_LE(res.Reasoning.size(), kMaxReasoningBytes + std::string(kReasoningCutNote).size());
  // A cut on a character's edge gives up at most three bytes, because a UTF-8 character has at
  // most four.
  EXPECT_GT(res.Reasoning.size(), kMaxReasoningBytes - 4);
  EXPECT_THAT(res.Reasoning, EndsWith(kReasoningCutNote));
  EXPECT_TRUE(base::ValidUTF8(res.Reasoning));
  std::string sent;
  for (const StreamMsg& m : drain(ch_)) {
    if (auto* r = std::get_if<ReasoningTokenMsg>(&m)) sent += r->Text;
  }
  // What was shown live and what is returned must agree, the note included.
  EXPECT_EQ(sent, res.Reasoning);
}

// The server's wish replaces the computed pause and is taken exactly, without jitter, but 120s is
// cut to 60s. Such retries still count, so the second notice carries attempt 2.
TEST_F(ClientTest, RetryAfterIsHonouredAndCapped) {
  server_.Enqueue(kPath, Answer::Text("slow down", 429).Header("Retry-After", "5"));
  server_.Enqueue(kPath, Answer::Text("slow down", 429).Header("Retry-After", "120"));
  server_.Enqueue(kPath, Answer::Events({Step::Event(contentEvent("ok"))}));
  StreamResult res = stream();
  ASSERT_FALSE(res.Err) << res.Err->Message();
  auto ns = notices(drain(ch_));
  ASSERT_EQ(ns.size(), 2u);
  EXPECT_EQ(ns[0].Delay, 5s);
  EXPECT_EQ(ns[1].Delay, 60s);
  EXPECT_EQ(ns[1].Attempt, 2);
}

// The number is zero-based: 0 stands for the first retry. A whole positive count of seconds in the
// header wins, with spaces around it allowed, and even a number too long for 64 bits is cut to
// 60s. A date, zero, a negative or a fraction is ignored, and the pause then follows the retry
// number as if the header were empty.
TEST(RetryBackoff, PausesByRetryNumberAndRetryAfter) {
  struct Case {
    int n;
    const char* retryAfter;
    std::chrono::seconds base;
    bool jitter;
  } cases[] = {
      {0, "", 1s, true},    {1, "", 2s, true},    {2, "", 4s, true},       {3, "", 8s, true},
      {4, "", 16s, true},   {5, "", 30s, true},   {9, "", 30s, true},      {63, "", 30s, true},
      {0, "5", 5s, false},  {3, " 7 ", 7s, false}, {0, "120", 60s, false}, {0, "99999999999999999999999", 60s, false},
      {0, "Wed, 21 Oct 2015 07:28:00 GMT", 1s, true}, {0, "0", 1s, true}, {1, "-3", 2s, true}, {0, "1.5", 1s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " '" + c.retryAfter + "'");
    // Jitter differs from call to call, so each case is tried twenty times to give an out-of-range
    // value a chance to show.
    for (int i = 0; i < 20; ++i) {
      auto got = retryBackoff(c.n, c.retryAfter);
      if (c.jitter) {
        expectPauseOf(got, c.base);
      } else {
        EXPECT_EQ(got, c.base);
      }
    }
  }
  // The range of retry numbers ends at 63, which still gives the 30s pause; 64 gives none.
  EXPECT_EQ(retryBackoff(64, ""), 0s);
}

TEST_F(ClientTest, SlowHeadersAreRetriedAsNetworkErrors) {
  // The header limit is far below the server's delay of 5s, while the idle limit stays long, so
  // the header limit is the one that ends the first attempt.
  setClientTimingsForTesting({.IdleTimeout = 2s, .HeaderTimeout = 300ms, .PauseDivisor = 1000});
  Answer slow = Answer::Events({Step::Event(contentEvent("late"))});
  slow.header_delay = 5s;
  server_.Enqueue(kPath, slow);
  server_.Enqueue(kPath, Answer::Events({Step::Event(contentEvent("ok"))}));
  StreamResult res = stream();
  ASSERT_FALSE(res.Err) << res.Err->Message();
  EXPECT_EQ(res.Content, "ok");
  auto ns = notices(drain(ch_));
  ASSERT_EQ(ns.size(), 1u);
  // Late headers are reported as a network error, unlike a stream that falls silent after its
  // headers, which has its own reason text.
  EXPECT_EQ(ns[0].Reason, "网络错误");
}

// Silence has a smaller retry budget than a busy status: two repeats instead of ten, announced as
// Max 2. The server would pause for 30s, so each of the three attempts ends at the idle limit of
// 300ms.
TEST_F(ClientTest, SilentEndpointIsRetriedTwiceThenTimesOut) {
  setClientTimingsForTesting({.IdleTimeout = 300ms, .HeaderTimeout = 10s, .PauseDivisor = 1000});
  server_.Route(kPath, Answer::Events({Step::Pause(30s)}));
  StreamResult res = stream();
  ASSERT_TRUE(res.Err);
  EXPECT_TRUE(res.Err->Is(ErrIdleTimeout()));
  // The message names the limit in force, so it follows the value set above.
  EXPECT_THAT(res.Err->Message(), StartsWith("流式响应空闲超时:300ms"));
  EXPECT_THAT(res.Err->Message(), EndsWith(" 内未收到任何数据,端点无响应"));
  auto ns = notices(drain(ch_));
  ASSERT_EQ(ns.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ns[i].Attempt, i + 1);
    EXPECT_EQ(ns[i].Max, 2);
    EXPECT_EQ(ns[i].Reason, "响应超时");
  }
  expectPauseOf(ns[0].Delay, 1s);
  expectPauseOf(ns[1].Delay, 2s);
  EXPECT_EQ(server_.Requests().size(), 3u);
}

// Text that has been passed on cannot be taken back, and a repeat would deliver it twice. The call
// therefore ends with the error after one request and still returns the part it received.
TEST_F(ClientTest, IdleAfterSomeTextIsNotRetried) {
  setClientTimingsForTesting({.IdleTimeout = 300ms, .HeaderTimeout = 10s, .PauseDivisor = 1000});
  server_.Route(kPath, Answer::Events({Step::Event(contentEvent("part")), Step::Pause(30s)}));
  StreamResult res = stream();
  ASSERT_TRUE(res.Err);
  EXPECT_TRUE(res.Err->Is(ErrIdleTimeout()));
  EXPECT_EQ(res.Content, "part");
  EXPECT_TRUE(notices(drain(ch_)).empty());
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Only data keeps a stream alive: an endpoint that sends keep-alive comments
// (and the blank lines after them) but no answer must not hold the turn.
TEST_F(ClientTest, OnlyDataLinesKeepTheStreamAlive) {
  setClientTimingsForTesting({.IdleTimeout = 1s, .HeaderTimeout = 10s, .PauseDivisor = 1000});
  struct Case {
    const char* name;
    std::string line;  // sent every 300 ms for 6 s, then the answer
    bool alive;
  } cases[] = {
      {"data", "data: " + contentEvent(".") + "\n\n", true},
      {"comments", ": keep-alive\n\n", false},
      {"blank lines", "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server;
    target_.Entry.BaseURL = "http://127.0.0.1:" + std::to_string(server.Port());
    std::vector<Step> steps;
    // Twenty rounds of 300ms last 6s, well over the idle limit of 1s, while each gap is well under
    // it. The data case can thus survive only if every data line restarts the clock, and the
    // others end only if their lines do not.
    for (int i = 0; i < 20; ++i) {
      steps.push_back(Step::Send(c.line));
      steps.push_back(Step::Pause(300ms));
    }
    steps.push_back(Step::Event(contentEvent("ok")));
    // Routed rather than enqueued, because the silent cases need the same script again for both
    // repeats.
    server.Route(kPath, Answer::Events(steps));
    StreamResult res = stream();
    if (c.alive) {
      ASSERT_FALSE(res.Err) << res.Err->Message();
      EXPECT_THAT(res.Content, EndsWith("ok"));
    } else {
      ASSERT_TRUE(res.Err);
      EXPECT_TRUE(res.Err->Is(ErrIdleTimeout())) << res.Err->Message();
      EXPECT_EQ(res.Content, "");
      EXPECT_EQ(server.Requests().size(), 3u) << "nothing arrived, so the attempt is retried twice";
    }
    // Drops this case's pieces and notices before the next one uses the channel.
    drain(ch_);
  }
}

// The gate stays shut until the call has ended, so nothing but the cancel can finish the stream.
// Text received before it is kept in the result.
TEST_F(ClientTest, CancelMidStreamEndsWithTheContextError) {
  auto gate = std::make_shared<Gate>();
  server_.Route(kPath, Answer::Events({Step::Event(contentEvent("a")), Step::Await(gate)}));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  StreamResult res;
  std::thread worker([&, ctx = ctx] { res = stream(ctx); });
  // Waiting for the first piece makes sure that the cancel lands in the middle of the stream and
  // not before the request.
  auto first = ch_.RecvFor(30s);
  ASSERT_TRUE(first.ok());
  cancel();
  worker.join();
  ASSERT_TRUE(res.Err);
  EXPECT_EQ(res.Err->Message(), "context canceled");
  EXPECT_EQ(res.Content, "a");
  // Releases the server's handler, which is still waiting in its script.
  gate->Open();
}

TEST_F(ClientTest, CancelDuringRetryPauseEndsAtOnce) {
  // A divisor of 1 makes the pause last its full 30s, so a cancel that failed to interrupt it
  // would be noticed.
  setClientTimingsForTesting({.IdleTimeout = 2s, .HeaderTimeout = 10s, .PauseDivisor = 1});
  server_.Route(kPath, Answer::Text("busy", 503).Header("Retry-After", "30"));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  StreamResult res;
  std::thread worker([&, ctx = ctx] { res = stream(ctx); });
  // The notice arrives before the pause is over, so receiving it tells the test that the retry
  // wait is under way.
  auto notice = ch_.RecvFor(30s);
  ASSERT_TRUE(notice.ok());
  EXPECT_TRUE(std::holds_alternative<RetryNoticeMsg>(*notice));
  auto start = std::chrono::steady_clock::now();
  cancel();
  worker.join();
  // The limit lies below the 30s pause but leaves ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_TRUE(res.Err);
  EXPECT_TRUE(res.Err->Is(base::ErrCanceled()));
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Successes and failures share one column by prefixing error texts with "error: ". A message
// without content counts as an empty answer, whereas a missing choice is an error. In the last
// case a lone surrogate escape and a cut UTF-8 sequence each become one U+FFFD.
TEST_F(ClientTest, OneShotAnswersAndErrors) {
  struct Case {
    const char* name;
    Answer answer;
    const char* want;  // the answer text, or "error: " and the error text
  } cases[] = {
      {"answer", Answer::Text(R"({"choices":[{"message":{"content":"sum"}},{"message":{"content":"x"}}]})"), "sum"},
      {"empty content", Answer::Text(R"({"choices":[{"message":{}}]})"), ""},
      {"no choices", Answer::Text(R"({"choices":[]})"), "error: no choices in response"},
      {"status", Answer::Text("oops sk-secret-123", 500), "error: HTTP 500: oops ***"},
      {"bad characters", Answer::Text(R"({"choices":[{"message":{"content":"s\udc00)" "\xC3" R"(m"}}]})"),
       "s\xEF\xBF\xBD\xEF\xBF\xBDm"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(kPath, c.answer);
    base::Result<std::string> got = CallOnce(base::Context::Background(), target_, messages_);
    EXPECT_EQ(got.ok() ? *got : "error: " + got.error().Message(), c.want);
  }
  // A success status with a body that is not JSON must still fail; the wording of that error is
  // left open.
  server_.Enqueue(kPath, Answer::Text("<html>"));
  EXPECT_FALSE(CallOnce(base::Context::Background(), target_, messages_).ok());
  // Five cases and the HTML answer make six. The 500 among them would have been repeated in a
  // stream.
  EXPECT_EQ(server_.Requests().size(), 6u) << "one-shot calls are never retried";
}

// Thinking and effort are set on the target so that their absence from both bodies means
// something: one-shot calls leave them out, along with stream_options.
TEST_F(ClientTest, OneShotBodiesCarryNoStreamOptions) {
  server_.Route(kPath, Answer::Text(R"({"choices":[{"message":{"content":"ok"}}]})"));
  target_.MaxTokens = 7;
  target_.Entry.Thinking = "enabled";
  target_.Entry.ReasoningEffort = "high";
  ASSERT_TRUE(CallOnce(base::Context::Background(), target_, messages_).ok());
  // The arguments are cut short again, to show that a one-shot call repairs its history just as a
  // stream does.
  std::vector<ChatMessage> cut = {{.Role = "user", .Content = "hi"},
                                  {.Role = "assistant", .ToolCalls = {{.ID = "c1", .Type = "function",
                                                                       .Function = {"Read", R"({"path":"a)"}}}},
                                  {.Role = "tool", .Content = "x", .ToolCallID = "c1", .Name = "Read"}};
  ASSERT_TRUE(CallWithTools(base::Context::Background(), target_, cut, {}).ok());
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"model":"m1","max_tokens":7,"stream":false,"messages":[{"role":"user","content":"hi"}]})");
  // The tool list passed in is empty, and the body then has no tools key at all.
  EXPECT_EQ(reqs[1].body,
            R"({"model":"m1","max_tokens":7,"stream":false,"messages":[{"role":"user","content":"hi"},)"
            R"({"role":"assistant","reasoning_content":"","tool_calls":[{"id":"c1","type":"function",)"
            R"("function":{"name":"Read","arguments":"{\"path\":\"a\"}"}}]},)"
            R"({"role":"tool","content":"x","tool_call_id":"c1","name":"Read"}]})");
}

}  // namespace
}  // namespace mivra::agent

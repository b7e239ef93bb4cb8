/*
 * Pins the exact JSON text of outgoing chat messages and requests, and the values read back from
 * streamed chunks and whole replies. The encoding tests compare complete strings, so key order,
 * left-out fields and escapes all count, not just equivalent JSON. Request bodies are built in two
 * steps, StreamRequest or OneShotRequest choosing the fields and EncodeChatRequest writing them.
 * The parsing tests feed literal bodies in and check both the resulting fields and the refusal of
 * malformed input.
 */
#include <gtest/gtest.h>

#include "agent/wire.h"

namespace mivra::agent {
namespace {

// Which keys appear depends on the role. An assistant message writes reasoning_content even when
// empty, and keeps an empty content unless it carries tool calls; in the tool and user cases an
// empty content is dropped. A tool call's index is left out at 0 and written at 2. Filled
// ContentParts take the place of Content, and ImagePaths and WorkingMode never reach the output.
// Angle brackets, the ampersand and U+2028 are written as escapes, and the invalid byte 0xff turns
// into U+FFFD.
TEST(MarshalJSON, MessageForms) {
  struct Case {
    const char* name;
    ChatMessage msg;
    const char* want;
  } cases[] = {
      {"assistant text", {.Role = "assistant", .Content = "ok"},
       R"({"role":"assistant","content":"ok","reasoning_content":""})"},
      {"assistant empty", {.Role = "assistant"}, R"({"role":"assistant","content":"","reasoning_content":""})"},
      {"assistant reasoning", {.Role = "assistant", .Content = "a", .ReasoningContent = "think"},
       R"({"role":"assistant","content":"a","reasoning_content":"think"})"},
      {"assistant calls",
       {.Role = "assistant",
        .ToolCalls = {{.ID = "c0", .Type = "function", .Index = 0, .Function = {"Read", R"({"path":"a"})"}},
                      {.ID = "c2", .Type = "function", .Index = 2, .Function = {"Grep", "{}"}}}},
       R"({"role":"assistant","reasoning_content":"","tool_calls":[)"
       R"({"id":"c0","type":"function","function":{"name":"Read","arguments":"{\"path\":\"a\"}"}},)"
       R"({"id":"c2","type":"function","index":2,"function":{"name":"Grep","arguments":"{}"}}]})"},
      {"tool empty output", {.Role = "tool", .ToolCallID = "c0", .Name = "Read"},
       R"({"role":"tool","tool_call_id":"c0","name":"Read"})"},
      {"tool output", {.Role = "tool", .Content = "done", .ToolCallID = "c0", .Name = "Read"},
       R"({"role":"tool","content":"done","tool_call_id":"c0","name":"Read"})"},
      {"user empty", {.Role = "user"}, R"({"role":"user"})"},
      {"system escapes", {.Role = "system", .Content = "a<b>&\u2028\xff"},
       R"({"role":"system","content":"a\u003cb\u003e\u0026\u2028\ufffd"})"},
      {"user parts",
       {.Role = "user",
        .Content = "not sent",
        .ContentParts = {{.Type = "text", .Text = "look [Image #1]"},
                         {.Type = "image_url", .ImageURL = ImageURL{"data:image/png;base64,AAA="}}},
        .ImagePaths = {"/tmp/a.png"},
        .WorkingMode = "velmaris"},
       R"({"role":"user","content":[{"type":"text","text":"look [Image #1]"},)"
       R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAA="}}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(MarshalJSON(c.msg), c.want) << c.name;
}

TEST(ChatRequest, BodiesByKind) {
  ModelEntry e{.BaseURL = "https://h/v1", .Model = "m", .APIKey = "k", .ReasoningEffort = "high", .Thinking = "enabled"};
  std::vector<ChatMessage> msgs = {{.Role = "user", .Content = "hi"}};
  tools::OpenAIToolSpec toolSpec{"function", {"T", "d", {"object", {}, {}}, ""}};

  EXPECT_EQ(EncodeChatRequest(StreamRequest(e, msgs, {toolSpec}, 100)),
            R"({"model":"m","max_tokens":100,"stream":true,"stream_options":{"include_usage":true},)"
            R"("messages":[{"role":"user","content":"hi"}],)"
            R"("tools":[{"type":"function","function":{"name":"T","description":"d","parameters":{"type":"object","properties":{}}}}],)"
            R"("thinking":{"type":"enabled"},"reasoning_effort":"high"})");

  // With these two values neither thinking nor reasoning_effort is written. The zero token limit
  // and the empty tool list likewise drop their keys instead of sending 0 or [].
  ModelEntry other = e;
  other.Thinking = "auto";
  other.ReasoningEffort = "HIGH";
  EXPECT_EQ(EncodeChatRequest(StreamRequest(other, msgs, {}, 0)),
            R"({"model":"m","stream":true,"stream_options":{"include_usage":true},"messages":[{"role":"user","content":"hi"}]})");

  // The entry still has thinking enabled and effort high, yet a one-shot body carries neither, nor
  // stream_options; stream is written as an explicit false.
  EXPECT_EQ(EncodeChatRequest(OneShotRequest(e, msgs, {toolSpec}, 0)),
            R"({"model":"m","stream":false,"messages":[{"role":"user","content":"hi"}],)"
            R"("tools":[{"type":"function","function":{"name":"T","description":"d","parameters":{"type":"object","properties":{}}}}]})");
  EXPECT_EQ(EncodeChatRequest(OneShotRequest(e, msgs, {}, 8)),
            R"({"model":"m","max_tokens":8,"stream":false,"messages":[{"role":"user","content":"hi"}]})");
  // The path is appended to BaseURL as it stands, so a base ending in a slash gives two slashes.
  EXPECT_EQ(ChatCompletionsURL({.BaseURL = "https://h/"}), "https://h//chat/completions");
}

TEST(SSEChunk, DeltasToolCallFragmentsAndFinish) {
  // A null reasoning_content reads as an empty string, while a null finish_reason or usage reads
  // as absent. The arguments fragment stops in the middle of a JSON string, so it has to be kept
  // as raw text; it can't be parsed until later fragments complete it.
  auto c = ParseSSEChunk(
      R"({"id":"x","choices":[{"index":0,"delta":{"content":"He","reasoning_content":null,)"
      R"("tool_calls":[{"index":1,"id":"call_1","type":"function","function":{"name":"Read","arguments":"{\"pa"}}]},)"
      R"("finish_reason":null}],"usage":null})");
  ASSERT_TRUE(c.ok()) << c.error().Message();
  ASSERT_EQ(c->Choices.size(), 1u);
  EXPECT_EQ(c->Choices[0].Delta.Content, "He");
  EXPECT_EQ(c->Choices[0].Delta.ReasoningContent, "");
  ASSERT_EQ(c->Choices[0].Delta.ToolCalls.size(), 1u);
  EXPECT_EQ(c->Choices[0].Delta.ToolCalls[0],
            (ToolCall{.ID = "call_1", .Type = "function", .Index = 1, .Function = {"Read", "{\"pa"}}));
  EXPECT_FALSE(c->Choices[0].FinishReason.has_value());
  EXPECT_FALSE(c->Usage.has_value());

  auto fin = ParseSSEChunk(R"({"choices":[{"delta":{},"finish_reason":"length"}]})");
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->Choices[0].FinishReason, "length");

  // The end marker is not JSON and fails here, so a reader of the stream has to recognise it
  // before parsing. A number where text belongs, or a fractional index, fails the whole chunk and
  // is not coerced.
  EXPECT_FALSE(ParseSSEChunk("[DONE]").ok());
  EXPECT_FALSE(ParseSSEChunk(R"({"choices":[{"delta":{"content":5}}]})").ok());
  EXPECT_FALSE(ParseSSEChunk(R"({"choices":[{"delta":{"tool_calls":[{"index":1.5}]}}]})").ok());
}

// When only the details give a cached count, it becomes the hit count and the miss count is
// derived: 1000 - 800 = 200. A hit count already present wins, so 500 and 500 stay although the
// details say 800. With everything cached the miss count is 800 - 800 = 0.
TEST(SSEChunk, UsageWithAndWithoutCacheHits) {
  struct Case {
    const char* name;
    const char* usage;
    UsageInfo want;
  } cases[] = {
      {"details only", R"({"prompt_tokens":1000,"completion_tokens":5,"total_tokens":1005,"prompt_tokens_details":{"cached_tokens":800}})",
       {.PromptTokens = 1000, .CompletionTokens = 5, .TotalTokens = 1005, .PromptCacheHitTokens = 800,
        .PromptCacheMissTokens = 200, .PromptTokensDetails = {800}}},
      {"own hit count", R"({"prompt_tokens":1000,"prompt_cache_hit_tokens":500,"prompt_cache_miss_tokens":500,"prompt_tokens_details":{"cached_tokens":800}})",
       {.PromptTokens = 1000, .PromptCacheHitTokens = 500, .PromptCacheMissTokens = 500, .PromptTokensDetails = {800}}},
      {"all cached", R"({"prompt_tokens":800,"prompt_tokens_details":{"cached_tokens":800}})",
       {.PromptTokens = 800, .PromptCacheHitTokens = 800, .PromptTokensDetails = {800}}},
      {"no cache", R"({"prompt_tokens":10,"completion_tokens":2,"total_tokens":12,"prompt_tokens_details":null})",
       {.PromptTokens = 10, .CompletionTokens = 2, .TotalTokens = 12}},
      // Subtracting the cached count would overflow: the miss count is left alone.
      {"hostile prompt count", R"({"prompt_tokens":-9223372036854775808,"prompt_tokens_details":{"cached_tokens":1}})",
       {.PromptTokens = INT64_MIN, .PromptCacheHitTokens = 1, .PromptTokensDetails = {1}}},
  };
  for (const auto& c : cases) {
    // The empty choices list matters: a chunk that carries nothing but usage must still parse.
    auto chunk = ParseSSEChunk(std::string(R"({"choices":[],"usage":)") + c.usage + "}");
    ASSERT_TRUE(chunk.ok()) << c.name << ": " << chunk.error().Message();
    ASSERT_TRUE(chunk->Usage.has_value()) << c.name;
    EXPECT_EQ(*chunk->Usage, c.want) << c.name;
  }
}

TEST(ChatResponse, ContentOfEachChoice) {
  auto r = ParseChatResponse(R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"hello"}}],"usage":{}})");
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Contents, std::vector<std::string>{"hello"});
  // No choices is a valid reply with no contents, whereas a body that isn't JSON, such as an HTML
  // page, is an error.
  auto empty = ParseChatResponse(R"({"choices":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Contents.empty());
  EXPECT_FALSE(ParseChatResponse("<html>").ok());
}

}  // namespace
}  // namespace mivra::agent

/*
 * Runs a table of event payloads through the lean reader and checks for each one whether it takes
 * the event or returns nothing. What it takes is parsed again from the same text by the full
 * reader, and the two chunks are compared choice by choice. The full reader serves as the
 * reference, so the table holds only payloads and no expected texts.
 */
#include "agent/sse_event.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

// The lean reader takes the common events and gives what the full reader
// gives; everything else it leaves to the full reader.
TEST(CommonSSEChunk, AgreesWithTheFullReaderOrLeavesTheEvent) {
  struct Case {
    const char* data;
    bool lean;  // the lean reader takes it
  } cases[] = {
      {R"({"id":"c1","object":"chat.completion.chunk","created":1700000000,"model":"m",)"
       R"("choices":[{"index":0,"delta":{"content":"x"},"logprobs":null,"finish_reason":null}]})", true},
      {R"({"choices":[{"delta":{"reasoning_content":"想\n\"q\"\\ \u00e9\t/\/"}}]})", true},
      {R"( { "choices" : [ { "delta" : { "role" : "assistant" , "content" : "" } } ] } )", true},
      {R"({"choices":[{"delta":{},"finish_reason":"stop"}],"usage":null})", true},
      {R"({"choices":[{"delta":{"content":null,"tool_calls":null},"x":[1,-2.5,0,true,false,{"a":[]}]}]})", true},
      {R"({"choices":[]})", true},
      {R"({"choices":null})", true},
      {R"({})", true},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", false},
      {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{"}}]}}]})", false},
      {R"({"choices":[],"usage":{"prompt_tokens":3}})", false},
      {R"({"choices":[{"delta":{"content":"\ud83d\ude00"}}]})", false},
      {R"({"choices":[{"delta":{"content":"\ud800"}}]})", false},
      {"{\"choices\":[{\"delta\":{\"content\":\"a\xFF\"}}]}", false},
      {"{\"choices\":[{\"delta\":{\"content\":\"a\x01\"}}]}", false},
      {R"({"choices":[{"delta":{"content":1}}]})", false},
      {R"({"choices":[{"delta":{"content":"a","content":"b"}}]})", false},
      {R"({"choices":[{"delta":"x"}]})", false},
      {R"({"choices":["x"]})", false},
      {R"({"choices":[{"delta":{"content":"a"}}]} x)", false},
      {R"({"choices":[{"delta":{"content":"a"}}],})", false},
      {R"({"n":1e400,"choices":[{"delta":{"content":"a"}}]})", false},
      {R"({"n":01,"choices":[]})", false},
      {R"(null)", false},
      {R"([DONE])", false},
      {R"({"choices":[{"delta":{"content":"a"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::optional<SSEChunk> lean = ParseCommonSSEChunk(c.data);
    EXPECT_EQ(lean.has_value(), c.lean);
    // A refused event ends here without reaching the full reader, so a row marked false says
    // nothing about whether the full reader would accept it.
    if (!lean) continue;
    base::Result<SSEChunk> full = ParseSSEChunk(c.data);
    ASSERT_TRUE(full.ok()) << full.error().Message();
    // The loop below indexes both lists by the lean one's size, so a mismatch has to stop the
    // test.
    ASSERT_EQ(lean->Choices.size(), full->Choices.size());
    // A null usage may be taken, as in the "stop" row, but one with counts must be left.
    EXPECT_FALSE(lean->Usage || full->Usage);
    for (size_t i = 0; i < lean->Choices.size(); ++i) {
      EXPECT_EQ(lean->Choices[i].Delta.Content, full->Choices[i].Delta.Content);
      EXPECT_EQ(lean->Choices[i].Delta.ReasoningContent, full->Choices[i].Delta.ReasoningContent);
      // Only the full reader's list is checked: were it not empty, the lean reader would have
      // taken an event with calls it should leave.
      EXPECT_TRUE(full->Choices[i].Delta.ToolCalls.empty());
      EXPECT_EQ(lean->Choices[i].FinishReason, full->Choices[i].FinishReason);
    }
  }
}

}  // namespace
}  // namespace mivra::agent

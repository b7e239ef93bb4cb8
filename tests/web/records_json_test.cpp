/*
 * Compares the JSON written for hub snapshots and events with literal text, which fixes key order,
 * escaping and the choice between null, an empty value and a missing key. One test takes its
 * snapshot from a new Hub, the next fills a Snapshot by hand, and the last builds events field by
 * field. The tests share no state and start no server.
 */
#include "web/records_json.h"

#include <gtest/gtest.h>

#include "web/hub.h"

namespace mivra::web {
namespace {

TEST(SnapshotJson, FreshHubWritesNullListsAndLeavesOutShowThinking) {
  Hub hub("f-model", "p-model", "/ws", "zh");
  // The whole string is compared, so an added key, a moved key or a changed default fails here.
  // Unset lists come out as null, not [], while unset strings such as vendor stay as "".
  EXPECT_EQ(SnapshotJSON(hub.SnapshotCopy()),
            R"({"messages":null,"plan":null,"step":null,"toolCalls":null,"usage":null,"streaming":false,)"
            R"("models":{"flash":"f-model","pro":"p-model","activeRole":"flash"},"workspace":"/ws","lang":"zh",)"
            R"("reviewPending":null,"askQuestions":null,"queued":null,"vendor":"","routing":"auto","mode":"review",)"
            R"("sandbox":"native","workingMode":"velmaris","codegraph":"","balance":"","sessions":null})");
}

TEST(SnapshotJson, FilledRecordsKeepKeyOrderAndOmitEmptyToolFields) {
  Snapshot s;
  // Values are given by position, and most are strings, so swapping two members of the record
  // could still compile and only fail in the comparisons below. The tool message's empty content
  // is still written, but the user message's empty id, name, args and status are dropped.
  s.Messages = {{"user", "hi <b>", "", "", "", "", ""}, {"tool", "", "1", "Bash", "{}", "running", ""}};
  s.Plan = {{"a", "Do", "", "pending", "", {}}, {"b", "Then", "pro", "done", "ok", {"a"}}};
  s.ToolCalls = {{"1", "Bash", "{}", "done", "out"}};
  s.Usage = Usage{1, 2, 3, 4};
  s.ReviewPending = ReviewInfo{"Write", "{\"p\":1}"};
  s.AskQuestions = {{"Pick?", true, {{"A", "a"}}}};
  s.Queued = {"next"};
  s.ShowThinking = true;
  s.Sessions = {{"s1", "T", true}};
  const std::string json = SnapshotJSON(s);
  EXPECT_NE(json.find(R"("messages":[{"role":"user","content":"hi \u003cb\u003e"},)"
                      R"({"role":"tool","content":"","id":"1","name":"Bash","args":"{}","status":"running"}])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("plan":[{"id":"a","title":"Do","model":"","status":"pending"},)"
                      R"({"id":"b","title":"Then","model":"pro","status":"done","summary":"ok","dependsOn":["a"]}])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("toolCalls":[{"id":"1","name":"Bash","args":"{}","status":"done","output":"out"}])"),
            std::string::npos);
  EXPECT_NE(json.find(R"("usage":{"promptTokens":1,"completionTokens":2,"cacheHit":3,"cacheMiss":4})"),
            std::string::npos);
  EXPECT_NE(json.find(R"("reviewPending":{"name":"Write","args":"{\"p\":1}"})"), std::string::npos);
  EXPECT_NE(json.find(R"("askQuestions":[{"question":"Pick?","multiple":true,"options":[{"label":"A","value":"a"}]}])"),
            std::string::npos);
  // The text runs on into "vendor" to fix the place of showThinking, a key the fresh hub's JSON
  // lacks.
  EXPECT_NE(json.find(R"("queued":["next"],"showThinking":true,"vendor")"), std::string::npos);
  EXPECT_NE(json.find(R"("sessions":[{"id":"s1","title":"T","active":true}]})"), std::string::npos);
}

TEST(EventJson, LeavesOutEmptyFieldsButWritesAFalseSuccess) {
  Event bare;
  bare.Kind = "done";
  EXPECT_EQ(EventJSON(bare), R"({"kind":"done"})");

  Event result;
  result.Kind = "tool_result";
  result.ID = "3";
  result.Name = "Bash";
  // Set explicitly because unset and false differ: the bare event above never sets Success and
  // gets no success key.
  result.Success = false;
  EXPECT_EQ(EventJSON(result), R"({"kind":"tool_result","id":"3","name":"Bash","success":false})");

  Event usage;
  usage.Kind = "usage";
  // A usage record that is present is written with all four counts, even when each is zero.
  usage.Usage = Usage{};
  usage.Queued = {"a", "b"};
  EXPECT_EQ(EventJSON(usage),
            R"({"kind":"usage","usage":{"promptTokens":0,"completionTokens":0,"cacheHit":0,"cacheMiss":0},)"
            R"("queued":["a","b"]})");
}

}  // namespace
}  // namespace mivra::web

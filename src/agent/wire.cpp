/*
 * Turns requests into chat-completions JSON and reads the answers back. On the way out,
 * StreamRequest or OneShotRequest fills a ChatRequest from a model entry, and EncodeChatRequest
 * writes it, passing each message through WriteMessage and its helpers. On the way in,
 * ParseChatResponse and ParseSSEChunk parse the body, then pull the fields through one fieldReader
 * that remembers a failure. It has to be asked with failed() after the last read and before the
 * result is returned, because the read helpers give back plain values and report nothing
 * themselves.
 */
#include "agent/wire.h"

#include <array>

#include "agent/json_fields.h"

namespace mivra::agent {
namespace {

using base::JsonWriter;
using nlohmann::json;

void writePart(JsonWriter& w, const ContentPart& p) {
  w.BeginObject().Key("type").String(p.Type);
  if (!p.Text.empty()) w.Key("text").String(p.Text);
  if (p.ImageURL) w.Key("image_url").BeginObject().Key("url").String(p.ImageURL->URL).EndObject();
  w.EndObject();
}

void writeToolCall(JsonWriter& w, const ToolCall& c) {
  w.BeginObject().Key("id").String(c.ID).Key("type").String(c.Type);
  if (c.Index != 0) w.Key("index").Int(c.Index);
  // Arguments go out as a JSON string, not as a nested object: {"a":1} is sent as "{\"a\":1}".
  w.Key("function")
      .BeginObject()
      .Key("name")
      .String(c.Function.Name)
      .Key("arguments")
      .String(c.Function.Arguments)
      .EndObject();
  w.EndObject();
}

// Parts win over Content, which is ignored when there are any. With neither, an assistant message
// without tool calls still gets an empty content string, while one with tool calls, or a message
// of another role, has no content key at all.
void writeContent(JsonWriter& w, const ChatMessage& m) {
  if (!m.ContentParts.empty()) {
    w.Key("content").BeginArray();
    for (const ContentPart& p : m.ContentParts) writePart(w, p);
    w.EndArray();
  } else if (!m.Content.empty()) {
    w.Key("content").String(m.Content);
  } else if (m.Role == "assistant" && m.ToolCalls.empty()) {
    w.Key("content").String("");
  }
}

bool oneOf(std::string_view v, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed) {
    if (v == a) return true;
  }
  return false;
}

// Reads one fragment of a call, which may hold just a further piece of the argument text; Index
// tells which call it belongs to.
ToolCall readToolCall(fieldReader& r, const json& el) {
  const json& o = r.object(el, "choices.delta.tool_calls");
  ToolCall c;
  c.ID = r.text(o, "id", "choices.delta.tool_calls.id");
  c.Type = r.text(o, "type", "choices.delta.tool_calls.type");
  c.Index = r.integer(o, "index", "choices.delta.tool_calls.index");
  const json& fn = r.member(o, "function", "choices.delta.tool_calls.function");
  c.Function.Name = r.text(fn, "name", "choices.delta.tool_calls.function.name");
  c.Function.Arguments = r.text(fn, "arguments", "choices.delta.tool_calls.function.arguments");
  return c;
}

// Takes the numbers as the endpoint sent them; ParseSSEChunk normalises them afterwards. The
// cached count sits one object deeper than the others.
UsageInfo readUsage(fieldReader& r, const json& u) {
  UsageInfo info;
  info.PromptTokens = r.integer(u, "prompt_tokens", "usage.prompt_tokens");
  info.CompletionTokens = r.integer(u, "completion_tokens", "usage.completion_tokens");
  info.TotalTokens = r.integer(u, "total_tokens", "usage.total_tokens");
  info.PromptCacheHitTokens = r.integer(u, "prompt_cache_hit_tokens", "usage.prompt_cache_hit_tokens");
  info.PromptCacheMissTokens = r.integer(u, "prompt_cache_miss_tokens", "usage.prompt_cache_miss_tokens");
  const json& d = r.member(u, "prompt_tokens_details", "usage.prompt_tokens_details");
  info.PromptTokensDetails.CachedTokens = r.integer(d, "cached_tokens", "usage.prompt_tokens_details.cached_tokens");
  return info;
}

ChunkChoice readChunkChoice(fieldReader& r, const json& el) {
  const json& c = r.object(el, "choices");
  ChunkChoice choice;
  const json& d = r.member(c, "delta", "choices.delta");
  choice.Delta.Content = r.text(d, "content", "choices.delta.content");
  choice.Delta.ReasoningContent = r.text(d, "reasoning_content", "choices.delta.reasoning_content");
  for (const json& tc : r.list(d, "tool_calls", "choices.delta.tool_calls")) {
    choice.Delta.ToolCalls.push_back(readToolCall(r, tc));
  }
  // Stays unset unless the key is present, so a choice still running can be told from one that has
  // finished.
  if (fieldReader::present(c, "finish_reason")) choice.FinishReason = r.text(c, "finish_reason", "choices.finish_reason");
  return choice;
}

}  // namespace

void WriteMessage(JsonWriter& w, const ChatMessage& m) {
  w.BeginObject().Key("role").String(m.Role);
  writeContent(w, m);
  // Other roles carry the key only when there is some reasoning.
  if (!m.ReasoningContent.empty() || m.Role == "assistant") w.Key("reasoning_content").String(m.ReasoningContent);
  if (!m.ToolCalls.empty()) {
    w.Key("tool_calls").BeginArray();
    for (const ToolCall& c : m.ToolCalls) writeToolCall(w, c);
    w.EndArray();
  }
  if (!m.ToolCallID.empty()) w.Key("tool_call_id").String(m.ToolCallID);
  if (!m.Name.empty()) w.Key("name").String(m.Name);
  w.EndObject();
}

std::string MarshalJSON(const ChatMessage& msg) {
  JsonWriter w;
  WriteMessage(w, msg);
  return w.Take();
}

// A MaxTokens of 0, unset options, an empty tool list and an empty effort leave their keys out, so
// the endpoint is told nothing about them rather than given a zero or null.
std::string EncodeChatRequest(const ChatRequest& req) {
  JsonWriter w;
  w.BeginObject().Key("model").String(req.Model);
  if (req.MaxTokens != 0) w.Key("max_tokens").Int(req.MaxTokens);
  w.Key("stream").Bool(req.Stream);
  if (req.StreamOpts) w.Key("stream_options").BeginObject().Key("include_usage").Bool(req.StreamOpts->IncludeUsage).EndObject();
  w.Key("messages").BeginArray();
  for (const ChatMessage& m : req.Messages) WriteMessage(w, m);
  w.EndArray();
  if (!req.Tools.empty()) {
    w.Key("tools").BeginArray();
    for (const tools::OpenAIToolSpec& t : req.Tools) tools::WriteToolSpec(w, t);
    w.EndArray();
  }
  if (req.Thinking) w.Key("thinking").BeginObject().Key("type").String(req.Thinking->Type).EndObject();
  if (!req.ReasoningEffort.empty()) w.Key("reasoning_effort").String(req.ReasoningEffort);
  w.EndObject();
  return w.Take();
}

// The match is exact, so "Enabled" or "" gives none and the request goes without a thinking key.
std::optional<ThinkingOption> buildThinkingOption(std::string_view thinking) {
  if (!oneOf(thinking, {"enabled", "disabled"})) return std::nullopt;
  return ThinkingOption{std::string(thinking)};
}

// An unknown value becomes "", which EncodeChatRequest leaves out, so a mistyped setting isn't
// sent on.
std::string validateReasoningEffort(std::string_view effort) {
  return oneOf(effort, {"low", "medium", "high", "xhigh", "max"}) ? std::string(effort) : std::string();
}

// Starts from OneShotRequest, so model, limit, messages and tools are filled in one place only.
ChatRequest StreamRequest(const ModelEntry& entry, std::vector<ChatMessage> msgs,
                          std::vector<tools::OpenAIToolSpec> tools, int64_t maxTokens) {
  ChatRequest req = OneShotRequest(entry, std::move(msgs), std::move(tools), maxTokens);
  req.Stream = true;
  req.StreamOpts = StreamOptions{true};
  req.Thinking = buildThinkingOption(entry.Thinking);
  req.ReasoningEffort = validateReasoningEffort(entry.ReasoningEffort);
  return req;
}

// The entry's Thinking and ReasoningEffort are not looked at, so a one-shot request goes without
// them whatever the entry says.
ChatRequest OneShotRequest(const ModelEntry& entry, std::vector<ChatMessage> msgs,
                           std::vector<tools::OpenAIToolSpec> tools, int64_t maxTokens) {
  ChatRequest req;
  req.Model = entry.Model;
  req.MaxTokens = maxTokens;
  req.Messages = std::move(msgs);
  req.Tools = std::move(tools);
  return req;
}

std::string ChatCompletionsURL(const ModelEntry& entry) { return entry.BaseURL + "/chat/completions"; }

base::Result<ChatResponse> ParseChatResponse(std::string_view body) {
  json root = MIVRA_TRY(parseAnswerObject(body));
  fieldReader r;
  ChatResponse resp;
  for (const json& el : r.list(root, "choices", "choices")) {
    const json& msg = r.member(r.object(el, "choices"), "message", "choices.message");
    resp.Contents.push_back(r.text(msg, "content", "choices.message.content"));
  }
  if (r.failed()) return base::Error(r.error());
  return resp;
}

base::Result<SSEChunk> ParseSSEChunk(std::string_view data) {
  json root = MIVRA_TRY(parseAnswerObject(data));
  fieldReader r;
  SSEChunk chunk;
  for (const json& el : r.list(root, "choices", "choices")) chunk.Choices.push_back(readChunkChoice(r, el));
  // Read apart from the choices, because an endpoint may send usage in a last chunk whose choices
  // list is empty.
  if (fieldReader::present(root, "usage")) {
    const json& u = r.member(root, "usage", "usage");
    chunk.Usage = readUsage(r, u);
    chunk.Usage->normalize();
  }
  if (r.failed()) return base::Error(r.error());
  return chunk;
}

}  // namespace mivra::agent

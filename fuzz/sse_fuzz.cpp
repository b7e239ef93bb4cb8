// The streamed answer of the model endpoint, cut into lines as the HTTP
// stream cuts it, and the one-shot answer. A bad byte inside an event must not
// cost the event: it reads as if the byte had been U+FFFD.

#include "agent/wire.h"
#include "fuzz_check.h"

namespace {

using namespace mivra;

void checkText(std::string_view s) { FUZZ_CHECK(base::ValidUTF8(s), fuzz::show(s)); }

void checkChunk(const agent::SSEChunk& c) {
  for (const agent::ChunkChoice& choice : c.Choices) {
    checkText(choice.Delta.Content);
    checkText(choice.Delta.ReasoningContent);
    for (const agent::ToolCall& call : choice.Delta.ToolCalls) {
      checkText(call.ID);
      checkText(call.Function.Name);
      checkText(call.Function.Arguments);
    }
  }
}

// The texts of a chunk, for comparing two readings of one event.
std::string texts(const agent::SSEChunk& c) {
  std::string out;
  for (const agent::ChunkChoice& choice : c.Choices) {
    out += choice.Delta.Content + '\x1f' + choice.Delta.ReasoningContent + '\x1f';
    for (const agent::ToolCall& call : choice.Delta.ToolCalls) out += call.Function.Arguments + '\x1f';
  }
  return out;
}

void event(std::string_view payload) {
  base::Result<agent::SSEChunk> chunk = agent::ParseSSEChunk(payload);
  if (chunk.ok()) checkChunk(*chunk);
  if (base::ValidUTF8(payload)) return;
  base::Result<agent::SSEChunk> mended = agent::ParseSSEChunk(base::ToValidUTF8(payload));
  if (!mended.ok()) return;
  FUZZ_CHECK(chunk.ok(), "an event with an invalid byte was dropped: " + fuzz::show(payload));
  FUZZ_CHECK(texts(*chunk) == texts(*mended), fuzz::show(payload));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // Lines end at "\n", one "\r" before it dropped; only "data: " lines count.
  for (size_t pos = 0; pos < body.size();) {
    size_t nl = body.find('\n', pos);
    if (nl == std::string_view::npos) nl = body.size();
    std::string_view line = body.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = nl + 1;
    if (line.starts_with("data: ") && line != "data: [DONE]") event(line.substr(6));
  }

  base::Result<agent::ChatResponse> resp = agent::ParseChatResponse(body);
  if (resp.ok()) {
    for (const std::string& c : resp->Contents) checkText(c);
  }
  return 0;
}

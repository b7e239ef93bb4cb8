// The streamed model request: HTTP retries, the server-sent-event reader with
// its idle watchdog, and the idle retries around it.

#include <map>

#include "agent/client.h"
#include "agent/client_request.h"
#include "agent/repair.h"
#include "agent/sse_event.h"
#include "agent/tool_dispatch.h"
#include "agent/wire.h"
#include "base/text.h"
#include "base/timer.h"

namespace mivra::agent {
namespace {

using std::chrono::nanoseconds;

constexpr int kMaxRequestRetries = 10;
constexpr int kMaxIdleRetries = 2;

// The same bytes go out on every retry.
base::Result<std::string> encodeStreamBody(const RequestTarget& target, const std::vector<ChatMessage>& messages,
                                           const std::vector<tools::OpenAIToolSpec>& tools) {
  std::vector<ChatMessage> prepared = sanitizeToolPairs(repairToolCallArgs(messages));
  return EncodeChatRequest(StreamRequest(target.Entry, std::move(prepared), tools, target.MaxTokens));
}

// Why a request must end or be repeated.
struct Failure {
  base::Error err;
  bool retryable = true;
  std::string retryAfter;
  std::string reason;
};

// Reads the start of a non-200 answer and closes it.
Failure statusFailure(base::HttpStream answer, std::string_view apiKey) {
  int status = answer.Status();
  return Failure{statusError(status, readErrorBody(answer, apiKey), apiKey), isRetryableStatus(status),
                 answer.Headers().Get("Retry-After").value_or(""), "HTTP " + std::to_string(status)};
}

// A send that gave up: the context ended, or nobody reads the channel any more.
base::Error sendFailure(const base::Context& ctx) { return ctx.Done() ? streamCtxErr(ctx) : base::ErrClosed(); }

// Sends the request until it is answered with 200, a failure that is not
// retried, or the retries are used up.
base::Result<base::HttpStream> openWithRetries(const base::Context& reqCtx, const RequestTarget& target,
                                               const std::string& body, const ClientTimings& timings,
                                               TurnChan& out) {
  for (int retries = 0;;) {
    base::HttpRequest req = MIVRA_TRY(chatPost(target, body));
    req.header_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timings.HeaderTimeout);
    base::Result<base::HttpStream> opened = base::OpenHttp(reqCtx, req);
    if (opened.ok() && opened->Status() == 200) return opened;
    if (!opened.ok() && reqCtx.Done()) return streamCtxErr(reqCtx);
    Failure f = opened.ok() ? statusFailure(std::move(*opened), target.Entry.APIKey)
                            : Failure{opened.error(), !opened.error().Is(base::ErrHttpUnavailable()), "", "网络错误"};

    if (!f.retryable || retries >= kMaxRequestRetries) return f.err;
    nanoseconds pause = retryBackoff(retries, f.retryAfter);
    ++retries;
    if (!out.Send(reqCtx, RetryNoticeMsg{retries, kMaxRequestRetries, pause, std::move(f.reason)}).ok()) {
      return sendFailure(reqCtx);
    }
    if (!sleepCtx(reqCtx, pause / timings.PauseDivisor)) return streamCtxErr(reqCtx);
  }
}

// What one stream has assembled so far.
struct StreamAssembly {
  StreamResult res;
  std::map<int64_t, ToolCall> calls;  // by stream index, so they come out ordered
  bool reasoningCut = false;

  // The part of a reasoning piece that is kept: all of it below the cap; at
  // the cap, what fits (on a character's edge) and the note, once; nothing
  // after that.
  std::string keepReasoning(const std::string& piece) {
    if (reasoningCut) return {};
    const size_t room = kMaxReasoningBytes - res.Reasoning.size();
    if (piece.size() <= room) return piece;
    reasoningCut = true;
    return std::string(base::ValidPrefix(piece, room)) + kReasoningCutNote;
  }

  void merge(const ToolCall& frag) {
    auto [it, fresh] = calls.try_emplace(frag.Index);
    ToolCall& c = it->second;
    if (fresh) {
      c.Index = frag.Index;
      c.Type = "function";
    }
    if (!frag.ID.empty()) c.ID = frag.ID;
    if (!frag.Type.empty()) c.Type = frag.Type;
    if (!frag.Function.Name.empty()) c.Function.Name = frag.Function.Name;
    c.Function.Arguments += frag.Function.Arguments;
  }

  void finishCalls() {
    for (auto& [index, call] : calls) {
      if (call.ID.empty()) call.ID = "call_" + std::to_string(index);
      res.ToolCalls.push_back(std::move(call));
    }
  }
};

enum class LineEnd { kMore, kDone, kSendFailed };

LineEnd handleLine(std::string_view line, StreamAssembly& a, const base::Context& ctx, TurnChan& out) {
  constexpr std::string_view kData = "data: ";
  if (!line.starts_with(kData)) return LineEnd::kMore;
  std::string_view payload = line.substr(kData.size());
  if (payload == "[DONE]") return LineEnd::kDone;
  std::optional<SSEChunk> chunk = ParseCommonSSEChunk(payload);
  if (!chunk) {
    base::Result<SSEChunk> full = ParseSSEChunk(payload);
    if (!full.ok()) return LineEnd::kMore;
    chunk = std::move(*full);
  }

  if (chunk->Usage) a.res.Usage = chunk->Usage;
  if (chunk->Choices.empty()) return LineEnd::kMore;
  const ChunkChoice& choice = chunk->Choices.front();
  if (choice.FinishReason && !choice.FinishReason->empty()) a.res.FinishReason = *choice.FinishReason;
  const ChunkDelta& d = choice.Delta;
  if (std::string kept = a.keepReasoning(d.ReasoningContent); !kept.empty()) {
    a.res.Reasoning += kept;
    if (!out.Send(ctx, ReasoningTokenMsg{std::move(kept)}).ok()) return LineEnd::kSendFailed;
  }
  if (!d.Content.empty()) {
    a.res.Content += d.Content;
    if (!out.Send(ctx, TokenMsg{d.Content}).ok()) return LineEnd::kSendFailed;
  }
  for (const ToolCall& frag : d.ToolCalls) a.merge(frag);
  return LineEnd::kMore;
}

// Reads the stream to its end. The idle timer cancels reqCtx with the
// idle-time-out error as cause when no data line came for a whole idle
// period; the blocked read then fails. Comments and blank lines are not
// data: an endpoint that only keeps the connection open holds no turn.
StreamResult readStream(base::HttpStream& stream, const base::Context& reqCtx, const base::CancelFunc& cancel,
                        nanoseconds idle, TurnChan& out) {
  const base::Error idleErr = base::WrapAs(
      ErrIdleTimeout().Message() + ":" + base::FormatDuration(idle) + " 内未收到任何数据,端点无响应", ErrIdleTimeout());
  base::IdleTimer watch(idle, [cancel, idleErr] { cancel.Cancel(idleErr); });

  StreamAssembly a;
  std::optional<base::Error> readErr;
  for (;;) {
    base::Result<std::optional<std::string>> line = stream.ReadLine();
    if (!line.ok()) {
      readErr = line.error();
      break;
    }
    if (!line->has_value()) break;
    if ((*line)->starts_with("data:")) watch.Touch();
    LineEnd end = handleLine(**line, a, reqCtx, out);
    if (end == LineEnd::kDone) break;
    if (end == LineEnd::kSendFailed) {
      readErr = sendFailure(reqCtx);
      break;
    }
  }
  watch.Stop();

  if (readErr) {
    // Cancelled (by the caller or the idle timer): the context says why,
    // without the transport's wording around it.
    a.res.Err = reqCtx.Done() ? streamCtxErr(reqCtx) : *readErr;
    return std::move(a.res);
  }
  a.finishCalls();
  return std::move(a.res);
}

bool nothingArrived(const StreamResult& r) {
  return r.Content.empty() && r.Reasoning.empty() && r.ToolCalls.empty();
}

}  // namespace

StreamResult streamAttempt(const base::Context& ctx, const RequestTarget& target,
                           const std::vector<ChatMessage>& messages,
                           const std::vector<tools::OpenAIToolSpec>& tools, TurnChan& out) {
  const ClientTimings timings = clientTimings();
  StreamResult res;
  base::Result<std::string> body = encodeStreamBody(target, messages, tools);
  if (!body.ok()) {
    res.Err = body.error();
    return res;
  }
  auto [reqCtx, cancel] = base::WithCancel(ctx);
  struct CancelOnExit {
    base::CancelFunc& f;
    ~CancelOnExit() { f(); }
  } cancelOnExit{cancel};

  base::Result<base::HttpStream> stream = openWithRetries(reqCtx, target, *body, timings, out);
  if (!stream.ok()) {
    res.Err = stream.error();
    return res;
  }
  return readStream(*stream, reqCtx, cancel, timings.IdleTimeout, out);
}

StreamResult streamOnce(const base::Context& ctx, const RequestTarget& target,
                        const std::vector<ChatMessage>& messages,
                        const std::vector<tools::OpenAIToolSpec>& tools, TurnChan& out) {
  for (int idleRetries = 0;;) {
    StreamResult res = streamAttempt(ctx, target, messages, tools, out);
    if (!res.Err || !res.Err->Is(ErrIdleTimeout()) || !nothingArrived(res) || idleRetries >= kMaxIdleRetries) {
      return res;
    }
    nanoseconds pause = retryBackoff(idleRetries, "");
    ++idleRetries;
    if (!out.Send(ctx, RetryNoticeMsg{idleRetries, kMaxIdleRetries, pause, "响应超时"}).ok()) {
      res.Err = sendFailure(ctx);
      return res;
    }
    if (!sleepCtx(ctx, pause / clientTimings().PauseDivisor)) {
      res.Err = streamCtxErr(ctx);
      return res;
    }
  }
}

}  // namespace mivra::agent

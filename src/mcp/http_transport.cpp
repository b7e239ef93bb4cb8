/*
 * Carries JSON-RPC messages over HTTP, one POST for each, and accepts the answer as a JSON body or
 * an event stream. A call takes a fresh id, posts, stores any session id from the reply, checks
 * the status and then picks the reader by content type. Later posts send the stored session id
 * back. The mutex guards the session and the id counter and is not held during network waits, so
 * calls can overlap.
 */
#include "mcp/http_transport.h"

#include "base/http_client.h"
#include "base/text.h"
#include "mcp/rpc.h"

namespace mivra::mcp {

using base::Error;

namespace {

// One message, a line of an event stream or a whole JSON body, as the stdio
// transport caps a line.
constexpr size_t kMaxMessageBytes = 16 << 20;
// Bounds how much of a failed reply can end up in an error text.
constexpr size_t kErrorBodyBytes = 4096;

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// substr clamps to the length of s, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A body that cannot be read gives empty text, so the caller can still report the HTTP status.
base::Result<std::string> readErrorBody(base::HttpStream& stream) {
  base::Result<std::string> body = stream.ReadUpTo(kErrorBodyBytes);
  return std::string(base::TrimSpace(body.ok() ? *body : ""));
}

// A JSON body, read no further than the cap: past it the server is refused,
// before it can take the memory.
base::Result<std::string> readJsonBody(base::HttpStream& stream) {
  std::string body;
  for (;;) {
    auto chunk = MIVRA_TRY(stream.ReadChunk());
    if (!chunk) return body;
    // body never exceeds the cap, so the subtraction cannot wrap. With 16777000 bytes held, a
    // chunk of 216 still fits the 16777216 limit and one of 217 is refused before it is appended.
    if (chunk->size() > kMaxMessageBytes - body.size()) return base::ErrHttpBodyTooLarge();
    body += *chunk;
  }
}

}  // namespace

// Raises the first letter and each letter after a hyphen and lowers the rest: "mcp-SESSION-id"
// becomes "Mcp-Session-Id". Only ASCII letters change.
std::string CanonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && isLower(c)) c = static_cast<char>(c - 'a' + 'A');
    if (!upper && isUpper(c)) c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// Owns the open stream, because the body is read after post has returned.
struct HttpTransport::Reply {
  base::HttpStream stream;
};

HttpTransport::HttpTransport(std::string url, std::map<std::string, std::string> headers,
                             std::chrono::milliseconds limit)
    : url_(std::move(url)), headers_(std::move(headers)), limit_(limit) {}

base::Result<HttpTransport::Reply> HttpTransport::post(const base::Context& ctx, std::string body) {
  base::HttpRequest req;
  req.method = "POST";
  req.url = url_;
  req.body = std::move(body);
  req.time_limit = limit_;
  req.max_line_bytes = kMaxMessageBytes;
  // A 3xx reply comes back as it is, and call then reports it as an HTTP error.
  req.redirects = base::Redirects::kDontFollow;
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Accept", "application/json, text/event-stream");
  {
    std::lock_guard lock(mu_);
    if (!session_.empty()) req.headers.Set("Mcp-Session-Id", session_);
  }
  // Canonical spelling makes a configured "content-type" reach Set under the same name as the
  // built-in header above.
  for (const auto& [name, value] : headers_) req.headers.Set(CanonicalHeaderName(name), value);
  auto stream = base::OpenHttp(ctx, req);
  if (!stream.ok()) return stream.error();
  return Reply{std::move(*stream)};
}

base::Result<nlohmann::json> HttpTransport::call(const base::Context& ctx, std::string_view method,
                                              const std::optional<nlohmann::json>& params) {
  int64_t id = 0;
  {
    std::lock_guard lock(mu_);
    // Taken under the lock so that overlapping calls get different ids.
    id = ++next_id_;
  }
  Reply reply = MIVRA_TRY(post(ctx, EncodeRequest(id, method, params)));
  base::HttpStream& stream = reply.stream;
  // Done before the status check, so an error reply can also set the session. A reply without the
  // header leaves the stored one in place.
  if (auto sid = stream.Headers().Get("Mcp-Session-Id"); sid && !sid->empty()) {
    std::lock_guard lock(mu_);
    session_ = *sid;
  }
  const int status = stream.Status();
  if (status < 200 || status > 299) {
    const std::string text = MIVRA_TRY(readErrorBody(stream));
    return Error("HTTP " + std::to_string(status) + ": " + text);
  }
  // A prefix test, since parameters may follow, as in "text/event-stream; charset=utf-8".
  if (startsWith(stream.Headers().Get("Content-Type").value_or(""), "text/event-stream")) {
    return readSSEResponse([&stream] { return stream.ReadLine(); }, id);
  }
  const std::string body = MIVRA_TRY(readJsonBody(stream));
  RpcResponse resp = MIVRA_TRY(DecodeResponse(body));
  return ResponseResult(std::move(resp));
}

base::Status HttpTransport::notify(std::string_view method, const std::optional<nlohmann::json>& params) {
  auto reply = post(base::Context::Background(), EncodeNotification(method, params));
  if (!reply.ok()) return reply.error();
  return base::Ok();
}

// Each data line is decoded as one whole message. While waiting for id 7, an answer to id 6 or a
// line that does not decode is passed over. A read error and the end of the stream both lead to
// the same final error.
base::Result<nlohmann::json> readSSEResponse(const LineSource& body, int64_t id) {
  for (;;) {
    auto line = body();
    if (!line.ok() || !*line) break;
    std::string_view text = **line;
    if (!startsWith(text, "data:")) continue;
    text = base::TrimSpace(text.substr(5));
    if (text.empty()) continue;
    auto resp = DecodeResponse(text);
    if (!resp.ok() || resp->id != id) continue;
    return ResponseResult(std::move(*resp));
  }
  return Error("SSE 流未返回 id=" + std::to_string(id) + " 的响应");
}

}  // namespace mivra::mcp

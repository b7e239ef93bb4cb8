#pragma once
// A streamable-HTTP server: one POST per message; a reply is a JSON body or
// an event stream. The server's session id, once seen, goes with every later
// message. Redirects are never followed: configured headers often carry
// credentials that must not reach another host. Any thread may use it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/transport.h"

namespace mivra::mcp {

class HttpTransport : public Transport {
 public:
  HttpTransport(std::string url, std::map<std::string, std::string> headers,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

  base::Result<nlohmann::json> call(const base::Context& ctx, std::string_view method,
                                 const std::optional<nlohmann::json>& params) override;
  // There is nothing to release: no request ends the server's session.
  void close() override {}
  base::Status notify(std::string_view method, const std::optional<nlohmann::json>& params) override;

 private:
  struct Reply;
  base::Result<Reply> post(const base::Context& ctx, std::string body);

  const std::string url_;
  const std::map<std::string, std::string> headers_;
  const std::chrono::milliseconds limit_;
  std::mutex mu_;  // guards next_id_ and session_
  int64_t next_id_ = 0;
  std::string session_;
};

// The next line of a body without its ending; nullopt at the end.
using LineSource = std::function<base::Result<std::optional<std::string>>()>;

// Reads an event stream until the response with that id and returns its
// result. Each "data:" line is decoded on its own.
base::Result<nlohmann::json> readSSEResponse(const LineSource& body, int64_t id);

// "content-type" → "Content-Type": the form a header name is sent in.
std::string CanonicalHeaderName(std::string_view name);

}  // namespace mivra::mcp

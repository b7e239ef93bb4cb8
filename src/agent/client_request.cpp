#include "agent/client_request.h"

#include "agent/wire.h"
#include "base/text.h"

namespace mivra::agent {

base::Result<base::HttpRequest> chatPost(const RequestTarget& target, std::string body) {
  // Caught here so that a mistyped address fails at once instead of being
  // retried as a network failure.
  const std::string& baseURL = target.Entry.BaseURL;
  std::string scheme = base::ToLower(baseURL.substr(0, baseURL.find("://") + 3));
  if (scheme != "http://" && scheme != "https://") {
    return base::Error("base URL is not an http:// or https:// address");
  }
  base::HttpRequest req;
  req.method = "POST";
  req.url = ChatCompletionsURL(target.Entry);
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Authorization", "Bearer " + target.Entry.APIKey);
  req.body = std::move(body);
  return req;
}

base::Error statusError(int status, std::string_view body, std::string_view apiKey) {
  std::string text(body);
  // Replaced before the cut, so that no part of a key is left at the edge.
  if (!apiKey.empty()) text = base::ReplaceAll(text, apiKey, "***");
  return base::Error("HTTP " + std::to_string(status) + ": " + std::string(base::ValidPrefix(text, kErrorBodyBytes)));
}

std::string readErrorBody(base::HttpStream& answer, std::string_view apiKey) {
  // A key that starts inside the part kept ends inside what is read.
  base::Result<std::string> head = answer.ReadUpTo(kErrorBodyBytes + apiKey.size());
  return head.ok() ? std::move(*head) : std::string();
}

}  // namespace mivra::agent

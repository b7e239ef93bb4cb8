#include "agent/client_request.h"

#include "agent/wire.h"
#include "base/text.h"

namespace mivra::agent {

ModelEntry entryOf(const RequestTarget& target) {
  ModelEntry e;
  e.BaseURL = target.BaseURL;
  e.Model = target.Model;
  e.APIKey = target.APIKey;
  e.MaxTokens = target.MaxTokens;
  e.ReasoningEffort = target.ReasoningEffort;
  e.Thinking = target.Thinking;
  return e;
}

base::Result<base::HttpRequest> chatPost(const RequestTarget& target, std::string body) {
  // Caught here so that a mistyped address fails at once instead of being
  // retried as a network failure.
  std::string scheme = base::ToLower(target.BaseURL.substr(0, target.BaseURL.find("://") + 3));
  if (scheme != "http://" && scheme != "https://") {
    return base::Error("base URL is not an http:// or https:// address");
  }
  base::HttpRequest req;
  req.method = "POST";
  req.url = ChatCompletionsURL(entryOf(target));
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Authorization", "Bearer " + target.APIKey);
  req.body = std::move(body);
  return req;
}

base::Error statusError(int status, std::string_view body, std::string_view apiKey) {
  std::string text(body);
  if (!apiKey.empty()) text = base::ReplaceAll(text, apiKey, "***");
  return base::Error("HTTP " + std::to_string(status) + ": " + text);
}

}  // namespace mivra::agent

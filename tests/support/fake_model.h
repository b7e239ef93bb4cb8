#pragma once
// Answers of a fake chat-completions endpoint, as server-sent events, and
// readers of the requests it received.

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace mivra::testing {

struct FakeCall {
  std::string id;
  std::string name;
  std::string args;  // JSON text
};

// A streamed answer with this text and finish reason.
Answer ModelText(std::string_view content, std::string_view finish = "stop");
// A streamed answer that calls these tools.
Answer ModelCalls(const std::vector<FakeCall>& calls);

// The request's first message content when it is a system message, else "".
std::string SystemPromptOf(const RecordedRequest& req);
// The content of the request's last message (text form).
std::string LastMessageOf(const RecordedRequest& req);
// Every message of the request with this role (content text).
std::vector<std::string> MessagesOf(const RecordedRequest& req, std::string_view role);

}  // namespace mivra::testing

#pragma once
// Readers of the requests a fake chat-completions endpoint received (its
// answers are built with model_script.h).

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace mivra::testing {

// The request's first message content when it is a system message, else "".
std::string SystemPromptOf(const RecordedRequest& req);
// The content of the request's last message (text form).
std::string LastMessageOf(const RecordedRequest& req);
// Every message of the request with this role (content text).
std::vector<std::string> MessagesOf(const RecordedRequest& req, std::string_view role);

}  // namespace mivra::testing

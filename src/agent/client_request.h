#pragma once
// Pieces shared by the streamed and the one-shot model requests. Internal to
// the model client.

#include <string>
#include <string_view>

#include "agent/client.h"
#include "base/http_client.h"

namespace mivra::agent {

// The POST of a request body to the chat-completions endpoint, bearer key
// included. Fails when the base URL is not an http(s) address.
base::Result<base::HttpRequest> chatPost(const RequestTarget& target, std::string body);

// "HTTP %d: %s" with the start of the answer's body (kErrorBodyBytes, on a
// character's edge); the API key never appears in it, even when an endpoint
// echoes the request's headers back.
base::Error statusError(int status, std::string_view body, std::string_view apiKey);

// As much of an error answer's body as statusError can use; a huge answer is
// not read whole. A read failure gives what arrived before it.
std::string readErrorBody(base::HttpStream& answer, std::string_view apiKey);

}  // namespace mivra::agent

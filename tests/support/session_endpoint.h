#pragma once
// The scripted model of the interactive session's end-to-end tests (and of
// the fake_endpoint program for trying the session by hand), chosen by the
// last user message:
//   containing "[slow]" -> a long answer, one piece every 300 ms
//   containing "[ask]"  -> an AskUser call
//   containing "[mcp]"  -> a call of the MCP server "everything"'s echo tool
//   containing "[bash]" -> a Bash call of "echo tmux-bash-ran"
//   containing "[write]" -> a Write call of planned.txt
//   after a tool result  -> "Result: <the result>"
//   anything else      -> "Echo: <message>"
// A request that is not streamed (the summariser's) gets "SUMMARY-OF-EARLIER".

#include "tests/support/http_server.h"

namespace mivra::testing {

Answer SessionEndpointAnswer(const RecordedRequest& req);

}  // namespace mivra::testing

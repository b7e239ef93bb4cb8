// A chat-completions endpoint for trying the interactive program by hand and
// for its end-to-end tests: it prints its base URL, then answers every
// request until it is killed.
//   a last user message containing "slow"  -> a long answer, 300 ms per piece
//   "ask"                                   -> an AskUser call, then an answer
//   anything else                           -> "Echo: <message>" in pieces
// Every request body is appended to the file named by the first argument,
// when given, one line each.

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"

using namespace mivra::testing;

namespace {

Answer slowAnswer() {
  std::vector<Step> steps;
  for (int i = 0; i < 100; ++i) {
    steps.push_back(Step::Event(R"({"choices":[{"index":0,"delta":{"content":"piece )" + std::to_string(i) +
                                R"( "}}]})"));
    steps.push_back(Step::Pause(std::chrono::milliseconds(300)));
  }
  steps.push_back(Step::Event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"));
  steps.push_back(Step::Event("[DONE]"));
  return Answer::Events(std::move(steps));
}

Answer answerFor(const RecordedRequest& req) {
  const std::string last = LastMessageOf(req);
  const auto tools = MessagesOf(req, "tool");
  if (!tools.empty() && req.body.find("\"AskUser\"") != std::string::npos && tools.size() == 1) {
    return TextAnswer({"You chose: ", tools.back()});
  }
  if (last.find("slow") != std::string::npos) return slowAnswer();
  if (last.find("ask") != std::string::npos) {
    return CallsAnswer({{"call_ask", "AskUser",
                         R"({"questions":[{"question":"Which colour?","options":[{"label":"red"},{"label":"blue"}]}]})"}});
  }
  return TextAnswer({"Echo: ", last});
}

}  // namespace

int main(int argc, char** argv) {
  TestHttpServer server;
  const std::string log = argc > 1 ? argv[1] : "";
  server.Respond("/v1/chat/completions", [log](const RecordedRequest& req) -> std::optional<Answer> {
    if (!log.empty()) {
      std::ofstream out(log, std::ios::app);
      out << req.body << "\n";
    }
    return answerFor(req);
  });
  std::printf("%s\n", server.Url("/v1").c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

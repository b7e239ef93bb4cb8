// A chat-completions endpoint for trying the interactive program by hand:
// it prints its base URL ("<url>/v1" goes into model.yaml as base_url), then
// answers every request with the session tests' script until it is killed.
// Every request body is appended to the file named by the first argument,
// when given, one line each.

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/session_endpoint.h"

using namespace mivra::testing;

int main(int argc, char** argv) {
  TestHttpServer server;
  const std::string log = argc > 1 ? argv[1] : "";
  server.Respond("/v1/chat/completions", [log](const RecordedRequest& req) -> std::optional<Answer> {
    if (!log.empty()) {
      std::ofstream out(log, std::ios::app);
      out << req.body << "\n";
    }
    return SessionEndpointAnswer(req);
  });
  std::printf("%s\n", server.Url("/v1").c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

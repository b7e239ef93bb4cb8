// A scripted MCP server for the client tests, speaking one JSON text per line
// on stdin and stdout. The first argument picks its behaviour:
//   plain  answers initialize, tools/list and tools/call (tools below)
//   noisy  the same, with log lines, blank lines, notifications and replies
//          to unknown ids around every answer
//   deaf   answers initialize without reading anything, then never reads
//   shut   closes its stdin after the handshake and lives on, stdout open
//   hang   like plain, but a call of echo is never answered
//   deep   like plain, but tools/list answers with a tool whose inputSchema
//          is nested 100000 levels deep (a 600 KB line)
// Every line received is appended to the file named by $MCP_FAKE_LOG.
//
// Tools: echo {text} → text; mixed → two texts around an image; fail → a
// result flagged as an error; slow {ms, text} → text after ms milliseconds
// (answered on a thread, so other requests go on); env {name} → the
// variable's value; pid → the server's process id; die → the server exits
// without answering; refuse {text} → a protocol error with text as its
// message; flood → 17 MiB on stdout without a line end, then silence.

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

using nlohmann::json;

namespace {

std::mutex out_mu;
bool noisy = false;
bool hang = false;

void send(const json& msg) {
  std::lock_guard lock(out_mu);
  if (noisy) {
    std::cout << "[fake] working on it\n\n"
              << R"({"jsonrpc":"2.0","method":"notifications/message","params":{"level":"info"}})" << "\n"
              << R"({"jsonrpc":"2.0","id":99999,"result":{}})" << "\n";
  }
  std::cout << msg.dump() << "\n" << std::flush;
}

json textResult(const std::string& text, bool is_error = false) {
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
}

json toolList() {
  json echo = {{"name", "echo"},
               {"description", "Echoes text"},
               {"inputSchema",
                {{"type", "object"},
                 {"properties", {{"text", {{"type", "string"}, {"description", "what to say"}}}}},
                 {"required", json::array({"text"})}}}};
  return {{"tools", json::array({echo, {{"name", "mixed"}, {"description", "Mixed content"}}})},
          {"nextCursor", "page-2"}};
}

json callTool(const json& params, const json& id) {
  const std::string name = params.value("name", "");
  const json args = params.value("arguments", json::object());
  if (name == "echo") return hang ? nullptr : textResult(args.value("text", ""));
  if (name == "mixed") {
    return {{"content", json::array({{{"type", "text"}, {"text", "first"}},
                                     {{"type", "image"}, {"data", "AAAA"}, {"mimeType", "image/png"}},
                                     {{"type", "text"}, {"text", "second"}}})}};
  }
  if (name == "fail") return textResult("boom", true);
  if (name == "env") {
    const char* v = std::getenv(args.value("name", "").c_str());
    return textResult(v ? v : "<unset>");
  }
  if (name == "die") std::_Exit(3);
  if (name == "refuse") {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", args.value("text", "")}}}});
    return nullptr;
  }
  if (name == "pid") return textResult(std::to_string(getpid()));
  if (name == "flood") {
    std::lock_guard lock(out_mu);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 17; ++i) std::cout << block;
    std::cout << std::flush;
    for (;;) pause();
  }
  if (name == "slow") {
    std::thread([args, id] {
      std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
      send({{"jsonrpc", "2.0"}, {"id", id}, {"result", textResult(args.value("text", ""))}});
    }).detach();
    return nullptr;
  }
  return textResult("unknown tool " + name, true);
}

json answer(const json& req) {
  const std::string method = req.value("method", "");
  if (method == "initialize") {
    return {{"protocolVersion", "2024-11-05"}, {"capabilities", {{"tools", json::object()}}},
            {"serverInfo", {{"name", "fake"}, {"version", "0"}}}};
  }
  if (method == "tools/list") return toolList();
  if (method == "tools/call") return callTool(req.value("params", json::object()), req["id"]);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "plain";
  noisy = mode == "noisy";
  hang = mode == "hang";
  if (mode == "deaf") {
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"result", json::object()}});
    for (;;) pause();
  }
  const char* log_path = std::getenv("MCP_FAKE_LOG");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (log_path) std::ofstream(log_path, std::ios::app) << line << "\n";
    json req = json::parse(line, nullptr, false);
    if (mode == "shut" && req.is_object() && req.value("method", "") == "notifications/initialized") {
      ::close(0);
      for (;;) pause();
    }
    if (!req.is_object() || !req.contains("id")) continue;
    if (mode == "deep" && req.value("method", "") == "tools/list") {
      // Written as text: the library's own writer recurses once per level.
      constexpr int kDepth = 100000;
      std::string deep;
      for (int i = 0; i < kDepth; i++) deep += R"({"a":)";
      deep += "1" + std::string(kDepth, '}');
      std::lock_guard lock(out_mu);
      std::cout << R"({"jsonrpc":"2.0","id":)" << req["id"].dump() << R"(,"result":{"tools":[{"name":"deep","inputSchema":)"
                << deep << "}]}}\n" << std::flush;
      continue;
    }
    json result = answer(req);
    if (!result.is_null()) send({{"jsonrpc", "2.0"}, {"id", req["id"]}, {"result", result}});
  }
  return 0;
}

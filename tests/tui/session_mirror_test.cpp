// The panel mirrors the terminal: a browser's event stream sees a turn
// started at the keyboard, and the state taken mid-answer plus the deltas
// after it add up to what the terminal shows.

#include <nlohmann/json.hpp>

#include "tests/tui/session_fixture.h"
#include "tests/web/loopback_client.h"

namespace mivra::tui {
namespace {

constexpr char kToken[] = "00112233445566778899aabbccddeeff";

class SessionMirror : public SessionLoop {
 protected:
  void SetUp() override {
    hub_ = std::make_shared<web::Hub>("flash-model", "pro-model", "/ws", "en");
    srv_ = std::make_shared<web::Server>(hub_, kToken);
    auto url = srv_->Listen("127.0.0.1", 0);
    ASSERT_TRUE(url.ok()) << url.error().Message();
    const std::string& u = url.value();
    const size_t colon = u.rfind(':');
    port_ = std::stoi(u.substr(colon + 1, u.find('/', colon) - colon - 1));
    serving_ = std::thread([srv = srv_] { (void)srv->Serve(); });
    keepHub_ = true;
    Build(srv_);
  }
  void TearDown() override {
    srv_->Close();
    if (serving_.joinable()) serving_.join();
  }

  std::string request(const std::string& path) const {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nX-Mivra-Token: " + kToken + "\r\n\r\n";
  }

  std::shared_ptr<web::Server> srv_;
  std::thread serving_;
  int port_ = 0;
};

TEST_F(SessionMirror, ATurnStartedInTheTerminalReachesTheBrowser) {
  web::testing::Conn stream(port_);
  ASSERT_TRUE(stream.ok());
  stream.Send(request("/api/events"));
  ASSERT_TRUE(stream.ReadHead());
  auto first = stream.NextEvent();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "snapshot");

  type("hello");
  feed(agent::TokenMsg{"Hel"});
  web::testing::Conn state(port_);
  state.Send(request("/api/state"));
  auto snap = state.ReadReply();
  ASSERT_TRUE(snap);
  feed(agent::TokenMsg{"lo, "});
  feed(agent::TokenMsg{"world"});
  auto review = std::make_shared<agent::ReviewChan>();
  feed(agent::ToolCallStartMsg{"Bash", R"({"command":"make"})", review});

  // The stream may join pieces that arrive together into one event.
  std::vector<std::string> kinds;
  std::string streamed;
  while (auto ev = stream.NextEvent(std::chrono::seconds(2))) {
    auto j = nlohmann::json::parse(ev->data);
    const std::string kind = j.value("kind", "");
    kinds.push_back(kind);
    if (kind == "token") streamed += j.value("text", "");
    if (kind == "review_request") break;
  }
  for (const char* want : {"user_message", "token", "tool_call", "review_request"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), want), kinds.end()) << want;
  }
  EXPECT_EQ(streamed, "Hello, world");

  // The state taken after "Hel" holds exactly what had arrived.
  auto body = nlohmann::json::parse(snap->body);
  std::string mirrored;
  for (const auto& m : body["messages"]) {
    if (m.value("role", "") == "assistant") mirrored = m.value("content", "");
  }
  EXPECT_EQ(mirrored, "Hel");
  std::string terminal;
  for (const auto& seg : m_->chatContent->Segments()) {
    if (seg.kind == "assistant") terminal = seg.raw;
  }
  EXPECT_EQ(terminal, "Hello, world");
}

}  // namespace
}  // namespace mivra::tui

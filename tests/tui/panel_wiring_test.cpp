// The panel as the interactive session wires it: the session's own callbacks
// and services on a served panel, and a running loop behind them. Every
// route must reach its component; one that answers 500 "unwired" shipped
// without its handler.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <typeindex>

#include "base/fd.h"
#include "term/program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"
#include "tests/web/loopback_client.h"
#include "tui/panel_services.h"
#include "tui/session_msgs.h"
#include "web/server.h"

namespace mivra::tui {
namespace {

using namespace std::chrono_literals;

// Keeps the type of every message the loop hands it.
class Recorder : public term::Model {
 public:
  term::Cmd Init() override { return {}; }
  // Runs on the loop's thread while the test thread waits in WaitFor, so mu_ guards seen_. An
  // empty message has no type to note and is skipped.
  term::Cmd Update(const term::Msg& msg) override {
    std::lock_guard lock(mu_);
    if (msg.has_value()) seen_.insert(msg.type());
    cv_.notify_all();
    return {};
  }
  term::View View() override { return {}; }

  // The set is checked before the first wait, so a message that came earlier still counts. Types
  // are not removed again, so a second wait for the same type would return at once; the route
  // table gives each posting route a type of its own. After 30 seconds without the type the answer
  // is false.
  bool WaitFor(std::type_index t) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return seen_.contains(t); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::type_index> seen_;
};

// Runs the program loop and the panel server on a thread each. The test thread sends HTTP
// requests, the panel's callbacks post into prog_, and recorder_ shows what arrived.
class ShippedPanel : public mivra::testing::TempHomeTest {
 protected:
  void SetUp() override {
    auto input = base::MakePipe();
    ASSERT_TRUE(input.ok());
    // Keeping the whole pipe holds its write end open, so the loop waits for input instead of
    // reading end of file.
    input_ = std::move(*input);
    term::ProgramOptions opts;
    opts.manage_terminal = false;
    opts.input_fd = input_.read.Get();
    opts.output_fd = null_.Get();
    prog_ = std::make_unique<term::Program>(recorder_, opts);
    loop_ = std::thread([this] { (void)prog_->Run(); });
    // Services and callbacks are in place before the port opens, so no request can meet a panel
    // without them. The callbacks need prog_, which therefore has to exist by now.
    srv_.services = panelServices();
    srv_.callbacks = panelCallbacks(*prog_);
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    auto url = srv_.Listen("", 0);
    ASSERT_TRUE(url.ok()) << url.error().Message();
    port_ = std::stoi(url->substr(url->rfind(':') + 1));
    serving_ = std::thread([this] { (void)srv_.Serve(); });
  }
  void TearDown() override {
    // The server stops first, so no request handler is left to post into the program once it
    // quits. The guards matter because TearDown also runs after a failed ASSERT in SetUp, when
    // prog_ or a thread may not exist. Both joins are needed, as destroying a joinable std::thread
    // ends the process.
    srv_.Close();
    if (serving_.joinable()) serving_.join();
    if (prog_) prog_->RequestQuit();
    if (loop_.joinable()) loop_.join();
  }

  std::optional<web::testing::Reply> call(const std::string& method, const std::string& path,
                                          const std::string& body) {
    std::vector<std::string> headers{"X-Mivra-Token: " + kToken};
    if (method == "POST") headers.push_back("Content-Type: application/json");
    return web::testing::Request(port_, method, path, headers, body);
  }

  static inline const std::string kToken = "0123456789abcdef0123456789abcdef";
  // No search or install leaves the machine: the registry is a closed port.
  mivra::testing::ScopedEnv registry_{"MIVRA_SKILL_REGISTRY_URL", "http://127.0.0.1:1"};
  // Declared before prog_: members are destroyed in reverse order, so the program goes before the
  // descriptor it writes to.
  base::UniqueFd null_{::open("/dev/null", O_WRONLY | O_CLOEXEC)};
  base::Pipe input_;
  Recorder recorder_;
  std::unique_ptr<term::Program> prog_;
  std::thread loop_;
  web::Server srv_{std::make_shared<web::Hub>("flash", "pro", "/ws", "en"), kToken};
  int port_ = 0;
  std::thread serving_;
};

TEST_F(ShippedPanel, EveryRouteReachesItsComponent) {
  struct Route {
    const char* method;
    const char* path;
    const char* body;
    std::optional<std::type_index> posts;  // the message the loop must receive
  };
  // A row with {} at its end is judged by its reply alone, and nothing is awaited on the loop.
  const std::vector<Route> routes{
      {"GET", "/api/state", "", {}},
      {"GET", "/api/files", "", {}},
      {"GET", "/api/mcp-list", "", {}},
      {"GET", "/api/skill-list", "", {}},
      {"POST", "/api/input", R"({"text":"hi"})", typeid(webInputMsg)},
      {"POST", "/api/review", R"({"approve":true})", typeid(webReviewMsg)},
      {"POST", "/api/ask-answer", R"({"answer":"a"})", typeid(webAskAnswerMsg)},
      {"POST", "/api/interrupt", "", typeid(webInterruptMsg)},
      {"POST", "/api/new", "", typeid(webNewSessionMsg)},
      {"POST", "/api/switch", R"({"id":"s"})", typeid(webSwitchSessionMsg)},
      {"POST", "/api/session-rename", R"({"id":"s","title":"t"})", typeid(webRenameSessionMsg)},
      {"POST", "/api/session-delete", R"({"id":"s"})", typeid(webDeleteSessionMsg)},
      {"POST", "/api/model", R"({"role":"pro"})", typeid(webSetModelMsg)},
      {"POST", "/api/mode", R"({"mode":"plan"})", typeid(webSetModeMsg)},
      {"POST", "/api/sandbox", R"({"mode":"off"})", typeid(webSetSandboxMsg)},
      {"POST", "/api/workingmode", R"({"mode":"openspec"})", typeid(webSetWorkingModeMsg)},
      {"POST", "/api/lang", R"({"lang":"en"})", typeid(webSetLangMsg)},
      {"POST", "/api/compact", "", typeid(webCompactMsg)},
      {"POST", "/api/mcp-add", R"({"name":"fs","command":"true"})", typeid(webMcpAddMsg)},
      {"POST", "/api/mcp-delete", R"({"name":"fs"})", typeid(webMcpDeleteMsg)},
      {"POST", "/api/skill-search", R"({"query":"pdf"})", {}},
      {"POST", "/api/skill-install", R"({"src":"/nonexistent/skill"})", {}},
      {"POST", "/api/skill-install-source", R"({"remoteRef":"r"})", {}},
      {"POST", "/api/skill-delete", R"({"name":"mine"})", {}},
  };
  for (const Route& r : routes) {
    auto reply = call(r.method, r.path, r.body);
    ASSERT_TRUE(reply) << r.path;
    // A refusal in the 400 range passes, since it shows that something behind the route looked at
    // the request.
    EXPECT_LT(reply->status, 500) << r.path << ": " << reply->body;
    // A slot the session left unset answers "unavailable" in place of its component.
    EXPECT_EQ(reply->body.find("unavailable"), std::string::npos) << r.path << ": " << reply->body;
    if (r.posts) {
      // The loop has its own thread, so the reply can arrive before Update has seen the message.
      EXPECT_TRUE(recorder_.WaitFor(*r.posts)) << r.path << " never reached the loop";
    }
  }
}

}  // namespace
}  // namespace mivra::tui

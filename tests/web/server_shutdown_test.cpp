#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "loopback_client.h"
#include "panel_fixture.h"

namespace mivra::web::testing {
namespace {

using namespace std::chrono_literals;

// Holds a request's action until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  bool returned = false;

  bool WaitFor(const bool& flag) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return flag; });
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// The panel stops (the program quits, or the panel is turned off) while a
// browser's request is still being served: stopping never waits for it, and
// the request, which finishes on its own, reads nothing that went with the
// Server, then lets go of everything it held.
TEST(PanelShutdown, ARequestStillServedWhenTheServerGoesReadsNothingFreedAndLeavesNothingBehind) {
  auto gate = std::make_shared<Gate>();
  auto hub = std::make_shared<Hub>("f", "p", "/ws", "en");
  std::weak_ptr<Hub> hub_held = hub;
  auto server = std::make_unique<Server>(std::move(hub), kToken);
  server->SetPage(kPage);
  // An install takes as long as its download; this one reads what it holds
  // after the panel has gone.
  server->services.InstallSkill = [gate, prefix = std::string(64, 's')](const std::string& src) {
    std::unique_lock lock(gate->mu);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait_for(lock, 20s, [&] { return gate->released; });
    base::Result<std::string> name(prefix + src);
    gate->returned = true;
    gate->cv.notify_all();
    return name;
  };
  auto url = server->Listen("", 0);
  ASSERT_TRUE(url) << url.error().Message();
  const int port = PortOf(*url);
  Server* serving_server = server.get();
  std::thread serving([serving_server] { (void)serving_server->Serve(); });

  Conn peer(port);
  ASSERT_TRUE(peer.ok());
  const std::string body = R"({"src":"x"})";
  ASSERT_TRUE(peer.Send("POST /api/skill-install HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nX-Mivra-Token: " + kToken + "\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_TRUE(gate->WaitFor(gate->entered));

  const auto start = std::chrono::steady_clock::now();
  server->Close();
  serving.join();
  server.reset();
  // A stall bound: the install holds its request for up to 20 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(peer.ClosedWithin(10s));

  gate->Release();
  EXPECT_TRUE(gate->WaitFor(gate->returned));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!hub_held.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(hub_held.expired()) << "the finished request still holds the panel";
}

}  // namespace
}  // namespace mivra::web::testing

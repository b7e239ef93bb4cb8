// Several panels in one browser: each tab keeps its own panel's token, a
// reload keeps working without the token in the address, and no other
// server on the same host is ever handed a token.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "embed/web_page.h"
#include "headless_browser.h"
#include "panel_fixture.h"
#include "tests/support/http_server.h"

namespace mivra::web::testing {
namespace {

using namespace std::chrono_literals;

// A served panel with the real page whose input callback records what it got.
struct Panel {
  explicit Panel(std::string token) : server(std::make_shared<Hub>("f", "p", "/ws", "en"), std::move(token)) {
    server.callbacks.OnInput = [this](const std::string& t) {
      std::lock_guard lock(mu);
      inputs.push_back(t);
      return true;
    };
    auto url = server.Listen("", 0);
    EXPECT_TRUE(url);
    address = url ? *url : "";
    serving = std::thread([this] { (void)server.Serve(); });
  }
  ~Panel() {
    server.Close();
    serving.join();
  }
  bool Received(const std::string& text) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      {
        std::lock_guard lock(mu);
        for (const auto& i : inputs) {
          if (i == text) return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  Server server;
  std::string address;
  std::thread serving;
  std::mutex mu;
  std::vector<std::string> inputs;
};

std::string Send(const std::string& text) {
  return "(() => { const ta = document.querySelector('.input-row textarea'); ta.value = '" + text +
         "'; ta.dispatchEvent(new Event('input'));"
         " ta.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return true; })()";
}

TEST(PanelsInOneBrowser, EachTabKeepsItsOwnPanelAndNoOtherPortSeesAToken) {
  auto path = HeadlessBrowser::Find();
  if (!path) GTEST_SKIP() << "chromium is not installed: the page's browser tests need it";
  HeadlessBrowser browser(*path, "");
  ASSERT_TRUE(browser.ok());
  const std::string token_a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string token_b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  Panel a(token_a);
  Panel b(token_b);
  mivra::testing::TestHttpServer other;
  other.Route("/", mivra::testing::Answer::Html("<p>another server</p>"));
  const std::string connected = "document.querySelector('.conn.on')";

  ASSERT_TRUE(browser.Navigate(a.address));
  ASSERT_TRUE(browser.WaitFor(connected)) << "panel A never connected";
  // The token is gone from the address once the page has it.
  EXPECT_EQ(browser.Eval("location.search"), "");
  auto tab_b = browser.OpenTab(b.address);
  ASSERT_TRUE(tab_b);
  ASSERT_TRUE(browser.WaitFor(connected, 30s, *tab_b)) << "panel B never connected";

  // Opening B did nothing to A: both act on their own panel.
  ASSERT_TRUE(browser.Eval(Send("to a")));
  ASSERT_TRUE(browser.Eval(Send("to b"), *tab_b));
  EXPECT_TRUE(a.Received("to a"));
  EXPECT_TRUE(b.Received("to b"));

  // A reload has no token in its address and still works.
  ASSERT_TRUE(browser.Eval("(location.reload(), true)"));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(browser.WaitFor(connected)) << "panel A did not come back after a reload";
  ASSERT_TRUE(browser.Eval(Send("again a")));
  EXPECT_TRUE(a.Received("again a"));

  // Another server on the same host, visited from either tab, gets no token.
  ASSERT_TRUE(browser.Navigate(other.Url("/")));
  ASSERT_TRUE(browser.Call("Page.navigate", {{"url", other.Url("/?from=b")}}, *tab_b));
  ASSERT_TRUE(other.WaitForRequests(2, 10s));
  for (const auto& r : other.Requests()) {
    for (const auto& [name, value] : r.headers.All()) {
      EXPECT_EQ(value.find(token_a), std::string::npos) << name << ": " << value;
      EXPECT_EQ(value.find(token_b), std::string::npos) << name << ": " << value;
    }
  }
}

}  // namespace
}  // namespace mivra::web::testing

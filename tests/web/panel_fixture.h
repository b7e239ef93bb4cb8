#pragma once
// A served panel on a loopback port with a small page, a hub the test feeds,
// and callbacks that record what the browser asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "web/server.h"

namespace mivra::web::testing {

inline const std::string kToken = "0123456789abcdef0123456789abcdef";

inline const base::EmbeddedFile kPage[] = {
    {"index.html", "<!doctype html><title>panel</title>"},
    {"app.js", "console.log(1)"},
    {"vendor/vue.global.prod.js", "/* vue */"},
};

// The port of an address "http://host:port/?t=...".
inline int PortOf(const std::string& url) {
  size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

class PanelTest : public ::testing::Test {
 protected:
  // Everything the server reads is set before it serves: a connection
  // thread reads the callbacks with no lock (the tests' derived fixtures set
  // theirs in their constructors).
  void SetUp() override {
    server.SetPage(page);
    if (wired) Record();
    auto url = server.Listen("", 0);
    ASSERT_TRUE(url) << url.error().Message();
    port = PortOf(*url);
    serving = std::thread([this] { (void)server.Serve(); });
  }
  void TearDown() override {
    server.Close();
    if (serving.joinable()) serving.join();
  }

  // Callbacks that append "name:args" to calls, and answer that the action
  // was taken unless refuse is set.
  void Record() {
    auto rec = [this](std::string s) {
      if (refuse.load()) return false;
      std::lock_guard lock(mu);
      calls.push_back(std::move(s));
      return true;
    };
    auto& cb = server.callbacks;
    cb.OnInput = [rec](const std::string& t) { return rec("input:" + t); };
    cb.OnReview = [rec](bool a) { return rec(std::string("review:") + (a ? "yes" : "no")); };
    cb.OnAskAnswer = [rec](const std::string& a) { return rec("ask:" + a); };
    cb.OnInterrupt = [rec] { return rec("interrupt"); };
    cb.OnNewSession = [rec] { return rec("new"); };
    cb.OnSwitchSession = [rec](const std::string& id) { return rec("switch:" + id); };
    cb.OnRenameSession = [rec](const std::string& id, const std::string& t) { return rec("rename:" + id + ":" + t); };
    cb.OnDeleteSession = [rec](const std::string& id) { return rec("delete:" + id); };
    cb.OnSetModel = [rec](const std::string& v) { return rec("model:" + v); };
    cb.OnSetMode = [rec](const std::string& v) { return rec("mode:" + v); };
    cb.OnSetSandbox = [rec](const std::string& v) { return rec("sandbox:" + v); };
    cb.OnSetWorkingMode = [rec](const std::string& v) { return rec("workingmode:" + v); };
    cb.OnSetLang = [rec](const std::string& v) { return rec("lang:" + v); };
    cb.OnCompact = [rec] { return rec("compact"); };
    cb.OnMcpDelete = [rec](const std::string& v) { return rec("mcp-delete:" + v); };
    cb.OnMcpAdd = [rec](const McpServerConfig& c) {
      std::string s = "mcp-add:" + c.Name + "|" + c.Command + "|" + c.URL;
      for (const auto& a : c.Args) s += "|" + a;
      return rec(s);
    };
  }

  std::vector<std::string> TakeCalls() {
    std::lock_guard lock(mu);
    return std::exchange(calls, {});
  }

  // The header the page sends its token in.
  std::string Auth() const { return "X-Mivra-Token: " + kToken; }

  // The tree the panel serves; a test fixture may put the real page here.
  std::span<const base::EmbeddedFile> page = kPage;
  std::shared_ptr<Hub> hub = std::make_shared<Hub>("flash-m", "pro-m", "/ws", "en");
  Server server{hub, kToken};
  int port = 0;
  std::thread serving;
  std::mutex mu;
  std::vector<std::string> calls;
  std::atomic<bool> refuse{false};  // the session's queue is full
  bool wired = true;                 // false: no callback is set
};

}  // namespace mivra::web::testing

#pragma once
// Headless Chromium for the page's tests, driven over the DevTools protocol
// on a pipe: the browser reads commands on descriptor 3 and writes answers on
// descriptor 4, each message one JSON text ended by a NUL byte. A temporary
// profile is removed afterwards, and every host but loopback resolves to
// nothing and goes through a dead proxy, so the page cannot reach any other
// origin even by mistake.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/fd.h"
#include "base/process.h"

namespace mivra::web::testing {

class HeadlessBrowser {
 public:
  // The browser's path, or nullopt when none is installed.
  static std::optional<std::string> Find() {
    for (const char* name : {"chromium", "chromium-browser"}) {
      if (auto p = base::LookPath(name)) return *p;
    }
    return std::nullopt;
  }

  // Starts the browser on an empty tab and attaches to it; ok() says whether
  // that worked. init_script runs in every document before the page's own.
  HeadlessBrowser(const std::string& path, const std::string& init_script) {
    // A browser that dies mid-test must fail the test, not end it by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/mivra-chromium-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    profile_ = tmpl;
    // The shell hands our stdin and stdout pipes to the browser as 3 and 4.
    base::SpawnOptions o;
    o.argv = {"/bin/sh", "-c", "exec \"$@\" 3<&0 4>&1 0</dev/null 1>/dev/null", "sh", path,
              "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
              "--user-data-dir=" + profile_.string(), "--no-first-run", "--no-default-browser-check",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-extensions", "--proxy-server=http://127.0.0.1:9",
              "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "about:blank"};
    o.stdin_from = base::StdinFrom::kPipe;
    o.output = base::OutputTo::kStdout;
    auto p = base::Spawn(o);
    if (!p) return;
    proc_ = *p;
    to_ = proc_->TakeStdin();
    from_ = proc_->TakeStdout();
    ok_ = attach() && Call("Page.enable", nlohmann::json::object(), session_) &&
          (init_script.empty() ||
           Call("Page.addScriptToEvaluateOnNewDocument", {{"source", init_script}}, session_));
  }

  ~HeadlessBrowser() {
    if (proc_) {
      if (to_) (void)Call("Browser.close", nlohmann::json::object());
      if (!proc_->WaitFor(std::chrono::seconds(3))) (void)proc_->KillTree();
      proc_->Wait();
    }
    std::error_code ec;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
  }
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  bool ok() const { return ok_; }
  // The first tab's session, for commands sent to it with Call.
  const std::string& PageSession() const { return session_; }

  bool Navigate(const std::string& url) { return Call("Page.navigate", {{"url", url}}, session_).has_value(); }

  // Opens url in a new tab of the same browser (same profile, same cookies);
  // the tab's session for Eval and WaitFor, or nullopt.
  std::optional<std::string> OpenTab(const std::string& url) {
    auto t = Call("Target.createTarget", {{"url", url}});
    if (!t) return std::nullopt;
    auto a = Call("Target.attachToTarget", {{"targetId", (*t)["targetId"]}, {"flatten", true}});
    if (!a) return std::nullopt;
    return (*a)["sessionId"].get<std::string>();
  }

  // The value of a JavaScript expression in the page (promises awaited), or
  // nullopt when it threw or the browser did not answer. tab: a session from
  // OpenTab; empty for the first tab.
  std::optional<nlohmann::json> Eval(const std::string& expr, const std::string& tab = "") {
    auto r = Call("Runtime.evaluate", {{"expression", expr}, {"returnByValue", true}, {"awaitPromise", true}},
                  tab.empty() ? session_ : tab);
    if (!r || r->contains("exceptionDetails")) return std::nullopt;
    const auto& v = (*r)["result"];
    return v.contains("value") ? v["value"] : nlohmann::json();
  }

  // Waits until expr is truthy in the page.
  bool WaitFor(const std::string& expr, std::chrono::milliseconds limit = std::chrono::seconds(30),
               const std::string& tab = "") {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto v = Eval("!!(" + expr + ")", tab);
      if (v && v->is_boolean() && v->get<bool>()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // One command; its "result", or nullopt on an error answer or time-out.
  std::optional<nlohmann::json> Call(const std::string& method, const nlohmann::json& params,
                                     const std::string& session = "") {
    nlohmann::json msg{{"id", ++next_id_}, {"method", method}, {"params", params}};
    if (!session.empty()) msg["sessionId"] = session;
    std::string out = msg.dump();
    out.push_back('\0');
    if (!base::WriteAll(to_.Get(), out)) return std::nullopt;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (auto m = next(end)) {
      if (m->value("id", 0) != next_id_) continue;  // events and stale answers
      if (m->contains("error")) return std::nullopt;
      return (*m)["result"];
    }
    return std::nullopt;
  }

 private:
  bool attach() {
    for (int i = 0; i < 100; ++i) {
      auto targets = Call("Target.getTargets", nlohmann::json::object());
      if (!targets) return false;
      for (const auto& t : (*targets)["targetInfos"]) {
        if (t.value("type", "") != "page") continue;
        auto a = Call("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}});
        if (!a) return false;
        session_ = (*a)["sessionId"].get<std::string>();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::optional<nlohmann::json> next(std::chrono::steady_clock::time_point end) {
    while (true) {
      size_t nul = buf_.find('\0');
      if (nul != std::string::npos) {
        auto m = nlohmann::json::parse(buf_.substr(0, nul), nullptr, false);
        buf_.erase(0, nul + 1);
        if (!m.is_discarded()) return m;
        continue;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_.Get(), POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      auto n = base::ReadSome(from_.Get(), chunk, sizeof chunk);
      if (!n || *n == 0) return std::nullopt;
      buf_.append(chunk, *n);
    }
  }

  std::filesystem::path profile_;
  std::optional<base::Process> proc_;
  base::UniqueFd to_;
  base::UniqueFd from_;
  std::string buf_;
  std::string session_;
  int next_id_ = 0;
  bool ok_ = false;
};

}  // namespace mivra::web::testing

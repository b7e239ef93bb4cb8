#pragma once
// The session loop driven message by message: a fake turn starter hands out
// channels the test feeds, and the commands Update returns are inspected
// for what they would do (read the turn, deliver a message, quit).

#include <gtest/gtest.h>

#include <filesystem>

#include "session/session.h"
#include "tests/support/temp_home.h"
#include "tui/session_model.h"
#include "web/hub.h"
#include "web/server.h"

namespace mivra::tui {

using namespace std::chrono_literals;

// What a returned command would do once the loop ran it.
struct Effects {
  int reads = 0;                    // function commands: the turn reads (the only ones the fakes make)
  std::vector<term::Msg> sent;      // messages delivered at once
  bool quit = false;
};

inline bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

inline void collect(const term::Cmd& c, Effects& e) {
  switch (c.kind()) {
    case term::Cmd::Kind::kRun:
    case term::Cmd::Kind::kServe:
    case term::Cmd::Kind::kCall: ++e.reads; break;
    case term::Cmd::Kind::kBatch:
      for (const auto& child : c.children()) collect(child, e);
      break;
    case term::Cmd::Kind::kTimer:
      if (c.delay() == term::Clock::duration::zero()) e.sent.push_back(c.timer_fn()(term::Clock::now()));
      break;
    case term::Cmd::Kind::kQuit: e.quit = true; break;
    default: break;
  }
}

inline Effects effectsOf(const term::Cmd& c) {
  Effects e;
  collect(c, e);
  return e;
}

template <typename T>
bool sentA(const Effects& e) {
  for (const auto& m : e.sent) {
    if (std::any_cast<T>(&m)) return true;
  }
  return false;
}

class SessionLoop : public mivra::testing::TempHomeTest {
 protected:
  void SetUp() override { Build(nullptr); }

  // The session under test; srv, when given, is the panel's server of hub_.
  void Build(std::shared_ptr<web::Server> srv) {
    workspace_ = home_.Path() / "ws";
    std::filesystem::create_directories(workspace_);
    if (!keepHub_) hub_ = std::make_shared<web::Hub>("f", "p", workspace_.string(), "en");
    sub_ = std::make_unique<web::Subscription>(hub_->Subscribe());
    auto store = session::Manager::New(workspace_.string());
    ASSERT_TRUE(store.ok());
    store_ = store.value();
    SessionStart start;
    start.models.Flash.Model = "flash-model";
    start.models.Pro.Model = "pro-model";
    start.hub = hub_;
    start.srv = std::move(srv);
    start.session = store_;
    start.workspace = workspace_.string();
    SessionServices svc;
    svc.startStream = [this](const base::Context&, const std::vector<agent::ChatMessage>& h, agent::AgentMode,
                             const std::string&, const agent::TurnOptions&) {
      auto ch = std::make_shared<agent::TurnChan>(agent::kTurnChanSlots);
      channels_.push_back(ch);
      turnHistories_.push_back(h);
      return agent::TurnStream{nullptr, ch};
    };
    svc.now = [this] { return now_; };
    svc.cwd = [this] { return workspace_.string(); };
    svc.balanceProbe = [this](const agent::ModelConfig&) {
      ++balanceProbes_;
      return term::Cmd();
    };
    if (services_) services_(svc);
    m_ = std::make_unique<model>(std::move(start), std::move(svc));
    m_->Update(term::WindowSizeMsg{120, 40});
    drainEvents();
  }

  // A model started again on the session store and workspace of m_, as the
  // program run again there finds them.
  model restarted() {
    SessionStart start;
    start.session = store_;
    start.workspace = workspace_.string();
    SessionServices svc;
    svc.now = [] { return WallClock::now(); };
    svc.cwd = [] { return std::string(); };
    return model(std::move(start), std::move(svc));
  }

  term::Cmd key(std::string name) { return m_->Update(term::KeyMsg{name, ""}); }
  term::Cmd type(const std::string& text) {
    m_->input.SetValue(text);
    return key("enter");
  }
  // Delivers msg as a read of channel ch (the current turn's by default).
  term::Cmd feed(agent::StreamMsg msg, std::shared_ptr<agent::TurnChan> ch = nullptr) {
    return m_->Update(streamReadMsg{ch ? ch : channels_.back(), std::move(msg)});
  }
  term::Cmd closed(std::shared_ptr<agent::TurnChan> ch) { return m_->Update(streamReadMsg{ch, std::nullopt}); }

  std::vector<std::string> drainEvents() {
    std::vector<std::string> kinds;
    hub_->Flush();
    while (auto ev = sub_->Queue().TryRecv()) kinds.push_back((*ev)->Kind);
    return kinds;
  }
  std::string transcript() const { return m_->chatContent->String(); }

  std::filesystem::path workspace_;
  std::shared_ptr<web::Hub> hub_;
  std::unique_ptr<web::Subscription> sub_;
  std::shared_ptr<session::Manager> store_;
  std::unique_ptr<model> m_;
  std::vector<std::shared_ptr<agent::TurnChan>> channels_;
  std::vector<std::vector<agent::ChatMessage>> turnHistories_;
  WallClock::time_point now_ = WallClock::time_point(std::chrono::seconds(1'000'000));
  int balanceProbes_ = 0;
  bool keepHub_ = false;  // a subclass made hub_ (and its server) itself
  std::function<void(SessionServices&)> services_;  // a test's own services, applied by Build
};

}  // namespace mivra::tui

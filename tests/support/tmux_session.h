#pragma once
// The interactive program in a tmux server of the test's own, in a scratch
// workspace with an empty HOME, talking to the scripted model endpoint; and
// the panel it serves, reached with curl.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/tmux.h"

namespace mivra::testing {

class TmuxSessionTest : public TempHomeTest {
 protected:
  void SetUp() override;

  // Starts the program in tmux's session "mivra" of t, in dir, in a window of
  // w x h cells. The shell around it keeps the pane open after the program
  // ends and says how it ended ("mivra exited: N").
  void StartIn(Tmux& t, const std::filesystem::path& dir, int w, int h);
  // Ctrl+C twice, then waits for a clean exit.
  static void QuitIn(Tmux& t);

  TestHttpServer server_;
  std::vector<std::string> env_;  // NAME=value set for the program
  std::filesystem::path workspace_;
};

// Makes a scratch workspace "ws" under home and a model.yaml in home's
// .mivra that points both models at the endpoint at url, each with a context
// window of context_window tokens; the workspace.
std::filesystem::path ScratchWorkspace(const std::filesystem::path& home, const std::string& url,
                                       int context_window = 65536);

// Waits for the panel's address with its whole token on t's screen;
// "http://host:port/?t=token", or "" after adding a test failure.
std::string PanelUrl(Tmux& t);

struct PanelAnswer {
  std::string status;
  std::string body;
};

// A request to the panel's route with the token of url; a GET without body.
PanelAnswer AskPanel(const std::string& url, const std::string& route, const std::string& body = "");

}  // namespace mivra::testing

/*
 * Runs the interactive program end to end inside tmux. SetUp puts the scripted model on a local
 * server and writes a model.yaml that points at it; StartIn then launches the program with the
 * same HOME, so it must come after SetUp. PanelUrl reads the panel's address off the screen, and
 * AskPanel reuses the token in it for curl requests.
 */
#include "tests/support/tmux_session.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "base/process.h"
#include "tests/support/run_mivra.h"
#include "tests/support/session_endpoint.h"

namespace mivra::testing {

void TmuxSessionTest::SetUp() {
  server_.Respond("/v1/chat/completions",
                  [](const RecordedRequest& req) -> std::optional<Answer> { return SessionEndpointAnswer(req); });
  workspace_ = ScratchWorkspace(home_.Path(), server_.Url("/v1"));
}

void TmuxSessionTest::StartIn(Tmux& t, const std::filesystem::path& dir, int w, int h) {
  std::vector<std::string> args = {"new-session", "-d", "-s", "mivra", "-x", std::to_string(w), "-y",
                                   std::to_string(h), "-c", dir.string()};
  // A crash must show its sanitizer report: the program's own SIGSEGV handler
  // (which restores the terminal) would otherwise take the signal first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Ours goes last so that it overrides an inherited setting: "detect_leaks=0" becomes
  // "detect_leaks=0:allow_user_segv_handler=0".
  const std::string asanOptions = std::string(asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") +
                                  "allow_user_segv_handler=0";
  args.insert(args.end(), {"-e", "ASAN_OPTIONS=" + asanOptions});
  for (const auto& e : env_) args.insert(args.end(), {"-e", e});
  // After sh -c's script come $0, the binary, and $1, the home folder. Passed as arguments, the
  // paths need no quoting within the script.
  args.insert(args.end(), {"sh", "-c",
                           "HOME=\"$1\" TERM=xterm-256color \"$0\"; echo \"mivra exited: $?\"; exec sleep 600",
                           MivraBinary(), home_.Path().string()});
  t.Run(args);
}

void TmuxSessionTest::QuitIn(Tmux& t) {
  t.Keys({"C-c"});
  t.Keys({"C-c"});
  EXPECT_TRUE(t.WaitForText("mivra exited: 0")) << t.Last();
}

std::filesystem::path ScratchWorkspace(const std::filesystem::path& home, const std::string& url, int context_window) {
  const std::filesystem::path workspace = home / "ws";
  std::filesystem::create_directories(workspace);
  std::filesystem::create_directories(home / ".mivra");
  // The stream closes on return, so the file is complete before a caller starts the program.
  std::ofstream yaml(home / ".mivra" / "model.yaml");
  for (const char* slot : {"flash", "pro"}) {
    yaml << slot << ":\n  base_url: " << url << "\n  model: fake-" << slot << "\n  api_key: sk-test\n  context_window: "
         << context_window << "\n";
  }
  return workspace;
}

std::string PanelUrl(Tmux& t) {
  // The whole token, not the first piece of a frame still arriving.
  const bool shown = t.WaitFor([](const std::string& s) {
    const size_t q = s.find("?t=");
    size_t n = 0;
    while (q != std::string::npos && q + 3 + n < s.size() && std::isxdigit(static_cast<unsigned char>(s[q + 3 + n]))) {
      ++n;
    }
    // With no "?t=" on screen n stays 0, and a token drawn only in part counts too few digits;
    // either way polling goes on.
    return n >= 32;
  });
  EXPECT_TRUE(shown) << t.Last();
  if (!shown) return "";
  const std::string& screen = t.Last();
  // Searches backwards from the token, so an earlier link on the screen is not taken for the
  // panel's.
  const size_t at = screen.rfind("http://", screen.find("?t="));
  const size_t end = screen.find_first_of(" \n│", screen.find("?t=", at));
  return screen.substr(at, end - at);
}

PanelAnswer AskPanel(const std::string& url, const std::string& route, const std::string& body) {
  const size_t q = url.find("/?t=");
  const std::string target = url.substr(0, q) + route + "?t=" + url.substr(q + 4);
  base::SpawnOptions opts;
  // The status is written after the body on a line of its own, so the last newline separates them
  // even when the body has newlines. Proxy settings in the environment are bypassed.
  opts.argv = {"curl", "-s", "--noproxy", "*", "-w", "\n%{http_code}"};
  if (!body.empty()) {
    opts.argv.insert(opts.argv.end(), {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", body});
  }
  opts.argv.push_back(target);
  opts.output = base::OutputTo::kStdout;
  auto run = base::Capture(std::chrono::seconds(90), opts);
  EXPECT_TRUE(run.ok());
  if (!run.ok()) return {};
  const size_t nl = run->out.rfind('\n');
  if (nl == std::string::npos) return {run->out, ""};
  return {run->out.substr(nl + 1), run->out.substr(0, nl)};
}

}  // namespace mivra::testing

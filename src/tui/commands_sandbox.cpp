// The sandbox switch: native, off, or a Docker container whose image is
// pulled in the background with a ticking progress line that Esc cancels.

#include "base/text.h"
#include "tools/sandbox.h"
#include "tools/sandbox_docker.h"
#include "tui/commands.h"
#include "tui/commands_events.h"
#include "tui/meta.h"
#include "tui/session_text.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

constexpr auto kPullTick = std::chrono::milliseconds(400);
constexpr std::string_view kSandboxRows[] = {"native", "off", "docker"};

// Delivers a single tick. The progress line keeps moving only because onDockerPullMsg asks for the
// next tick while a pull is running.
term::Cmd dockerPullTickCmd() { return term::After(kPullTick, dockerPullTickMsg{}); }

// Reached when the image is already present and again when a pull has succeeded, so the mode and
// the preferences change only once the image can be used.
void activateDockerSandbox(model& m, const std::string& image) {
  tools::SetSandboxMode(tools::kSandboxDocker);
  metaUpdate([&image](meta& prefs) {
    prefs.Sandbox = "docker";
    prefs.SandboxDockerImage = image;
  });
  m.appendChat("assistant", fillText(T("sandbox.switched_docker"), {image}));
  broadcastText(m, "sandbox", "docker");
}

// Writes only the mode to the preferences; the Docker image remembered there is left as it was.
void switchPlain(model& m, std::string_view mode, std::string_view key) {
  tools::SetSandboxMode(mode);
  metaUpdate([mode](meta& prefs) { prefs.Sandbox = std::string(mode); });
  m.appendChat("assistant", T(key));
  broadcastText(m, "sandbox", std::string(mode));
}

term::Cmd startPull(model& m, const std::string& image) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  m.dockerPullCancel = std::move(cancel);
  m.dockerPulling = true;
  // Kept in the model because the done message carries only a status, and the image is needed
  // again to activate the sandbox.
  m.dockerPullImage = image;
  m.dockerPullDots = 0;
  m.refreshViewport();
  auto result = tools::PullImage(ctx, image);
  term::Cmd wait([result]() -> term::Msg {
    // Recv blocks, which is why it runs inside the command. A channel that closes without a value
    // is turned into an error, so a done message still arrives and the pulling flag can be
    // cleared.
    std::optional<base::Status> st = result->Recv();
    if (!st) return dockerPullDoneMsg{base::Error("docker pull: ended without a result")};
    return dockerPullDoneMsg{std::move(*st)};
  });
  return term::Batch({wait, dockerPullTickCmd()});
}

// The tests run from cheap refusal to long work: no Docker ends with a message, a present image
// switches at once, and only a missing one starts a pull.
term::Cmd switchDocker(model& m) {
  if (auto st = tools::DockerAvailable(); !st.ok()) {
    m.appendChat("System", fillText(T("sandbox.docker_unavailable"), {st.error().Message()}));
    return {};
  }
  const std::string image = tools::SandboxDockerImage();
  if (tools::ImagePresent(image)) {
    activateDockerSandbox(m, image);
    return {};
  }
  // A second request during a pull starts nothing; the running one goes on with the image in
  // dockerPullImage.
  if (m.dockerPulling) return {};
  return startPull(m, image);
}

}  // namespace

term::Cmd handleSandboxCommand(model& m, const std::string& text) {
  const std::string_view trimmed = base::TrimSpace(text);
  const size_t gap = trimmed.find_first_of(" \t");
  const std::vector<std::string> words =
      gap == std::string_view::npos ? std::vector<std::string>{} : base::Fields(trimmed.substr(gap + 1));
  if (words.empty()) {
    openSandboxModal(m);
    return {};
  }
  // Only the mode word is lowered. An image name in words[1] keeps its case: "/sandbox Docker
  // Repo:Tag" gives "docker" and "Repo:Tag".
  const std::string first = base::ToLower(words[0]);
  if (first == "off" || first == "native") return applySandboxMode(m, first);
  if (first == "docker") {
    // Stored before any Docker test, and kept when the switch fails.
    if (words.size() > 1) tools::SetSandboxDockerImage(words[1]);
    return applySandboxMode(m, "docker");
  }
  m.appendChat("assistant", fillText(T("sandbox.unknown"), {words[0]}));
  return {};
}

void openSandboxModal(model& m) {
  const std::string current = tools::CurrentSandboxMode();
  m.sandboxModalIdx = 0;
  for (size_t i = 0; i < std::size(kSandboxRows); ++i) {
    if (current == kSandboxRows[i]) m.sandboxModalIdx = static_cast<int64_t>(i);
  }
  m.showSandboxModal = true;
  m.input.Blur();
}

// Only docker can return a command with work in it, since the other two finish here. An unknown
// mode changes nothing.
term::Cmd applySandboxMode(model& m, const std::string& mode) {
  if (mode == "off") switchPlain(m, tools::kSandboxOff, "sandbox.switched_off");
  else if (mode == "native") switchPlain(m, tools::kSandboxNative, "sandbox.switched_native_soft");
  else if (mode == "docker") return switchDocker(m);
  return {};
}

// The dots cycle through one, two and three: counts 0, 1, 2 and 3 draw 1, 2, 3 and 1 dots.
std::string dockerPullText(const std::string& image, int64_t dots) {
  std::string d;
  for (int64_t i = 0; i < dots % 3 + 1; ++i) d += "·";
  return "🐳 " + T("sandbox.pulling") + " " + image + " " + d;
}

// An empty command means the message was handled with nothing more to run; nullopt means it
// belongs to someone else.
std::optional<term::Cmd> onDockerPullMsg(model& m, const term::Msg& msg) {
  if (std::any_cast<dockerPullTickMsg>(&msg)) {
    // A tick that arrives after the pull has ended is not renewed, which ends the chain.
    if (!m.dockerPulling) return term::Cmd();
    ++m.dockerPullDots;
    m.refreshViewport();
    return dockerPullTickCmd();
  }
  if (const auto* done = std::any_cast<dockerPullDoneMsg>(&msg)) {
    if (!m.dockerPulling) return term::Cmd();  // cancelled meanwhile
    m.dockerPulling = false;
    m.dockerPullCancel.reset();
    if (!done->err.ok()) {
      m.appendChat("System", fillText(T("sandbox.pull_failed"), {done->err.error().Message()}));
    } else {
      activateDockerSandbox(m, m.dockerPullImage);
    }
    m.refreshViewport();
    return term::Cmd();
  }
  return std::nullopt;
}

// Returns true only when a pull was running, so the caller can tell whether the key was used up.
// Lowering the flag also makes onDockerPullMsg ignore a tick or result that arrives while it is
// down.
bool cancelDockerPull(model& m) {
  if (!m.dockerPulling) return false;
  if (m.dockerPullCancel) (*m.dockerPullCancel)();
  m.dockerPullCancel.reset();
  m.dockerPulling = false;
  m.appendChat("System", T("sandbox.pull_canceled"));
  return true;
}

}  // namespace mivra::tui

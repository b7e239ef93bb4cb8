#pragma once
// Runs the built mivra binary (path from MIVRA_BINARY, which the test build
// sets for every test) as a child process and collects what it wrote.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mivra::testing {

struct RunOptions {
  std::vector<std::string> args;
  // Set on top of this process's environment (HOME of a TempHome included).
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset_env;
  std::string stdin_text;  // written, then standard input is closed
  std::optional<std::string> cwd;
  // The child's process group is killed after this long.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;   // -1 when ended by a signal
  int term_signal = 0;  // the signal that ended it, or 0
  bool timed_out = false;
  std::string spawn_error;  // why it could not start; empty when it ran
};

// The path in MIVRA_BINARY, or "" when the variable is unset.
std::string MivraBinary();

RunResult RunMivra(const RunOptions& opts);
RunResult RunMivra(std::vector<std::string> args);

// Writes home/.mivra/model.yaml with a Flash model at base_url (the scripted
// endpoint); false when the directory or the file cannot be written.
bool WriteFlashConfig(const std::filesystem::path& home, const std::string& base_url);

}  // namespace mivra::testing

/*
 * Applies a process-wide mode to shell commands and file writes. A command is matched against deny
 * patterns in native mode, and separately turned into spawn options for the plain shell or the
 * container; sandboxCmd does not run the check itself, so SandboxCheck is a call of its own. A
 * path to be written is compared with the workspace root after links are resolved. Mode, root and
 * image are independent shared values, so reading several of them gives no joint snapshot.
 */
#include "tools/sandbox.h"

#include <re2/re2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/crypto.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/path_separator.h"
#include "platform/shell.h"
#include "tools/sandbox_docker.h"
#include "tools/sandbox_paths.h"

namespace mivra::tools {
namespace {

enum class Mode : unsigned char { Native, Docker, Off };

// Readers never lock: the mode is read on every command and every write.
std::atomic<Mode> g_mode{Mode::Native};

// A text read and replaced whole under a reader/writer lock.
class AtomicString {
 public:
  void Store(std::string v) {
    std::unique_lock lock(mu_);
    v_ = std::move(v);
  }
  // Returns a copy made under the lock, so the caller's text is unaffected by a later Store.
  std::string Load() const {
    std::shared_lock lock(mu_);
    return v_;
  }

 private:
  mutable std::shared_mutex mu_;
  std::string v_;
};

AtomicString& workspaceRoot() {
  static AtomicString s;
  return s;
}

AtomicString& dockerImage() {
  static AtomicString s;
  return s;
}

// RE2 objects can be neither copied nor moved, so the rule holds its pattern by pointer to be
// storable in a vector.
struct DenyRule {
  std::unique_ptr<RE2> re;
  const char* reason;
};

// Order matters: the first match gives the reason.
const std::vector<DenyRule>& denyList() {
  // Compiled once, on first use; initialisation of a local static is thread-safe, and a const RE2
  // can be matched from several threads at once.
  static const std::vector<DenyRule> rules = [] {
    // Rules are searched for anywhere in the command, so each pattern carries its own word
    // boundaries: "a;sudo ls" matches the first one, while "mysudo ls" does not.
    const std::pair<const char*, const char*> src[] = {
        {R"((?i)(^|[\s;&|(])sudo(\s|$))", "提权(sudo)"},
        {R"((?i)(^|[\s;&|(])su(\s|$))", "切换用户(su)"},
        {R"((?i)\brm\s+-[a-z]*[rf][a-z]*\s+(/|~|\$HOME)(\s|/|\*|$))", "删除根/家目录(rm -rf /|~)"},
        {R"((?i)\bmkfs\b)", "格式化文件系统(mkfs)"},
        {R"((?i)\bdd\b[^\n]*\bof=/dev/)", "写裸设备(dd of=/dev/…)"},
        {R"((?i)>\s*/dev/(sd|nvme|hd|disk))", "重定向到磁盘设备"},
        {R"((?i)(^|[\s;&|])(shutdown|reboot|halt|poweroff)(\s|$))", "关机/重启"},
        {R"((?i)(curl|wget)\b[^\n|]*\|\s*(sudo\s+)?(ba|z|da|c|k)?sh(\s|$))",
         "远程管道进 shell(供应链风险:curl … | sh)"},
        {R"(:\s*\(\s*\)\s*\{[^}]*:\s*\|\s*:)", "fork 炸弹"},
        {R"((?i)\bchmod\s+-[a-z]*r[a-z]*\s+777\s+/(\s|$))", "递归 777 根目录"},
        {R"((?i)\bformat\s+[a-z]:)", "格式化磁盘(format)"},
        {R"((?i)\b(del|erase)\b[^\n]*\s/[sq][^\n]*\s+[a-z]:\\)", "递归强删盘根(del /s /q)"},
        {R"((?i)\b(rd|rmdir)\b[^\n]*\s/s[^\n]*\s+[a-z]:\\)", "递归删目录(rd /s)"},
    };
    std::vector<DenyRule> out;
    for (const auto& [pattern, reason] : src) {
      RE2::Options opts;
      opts.set_log_errors(false);
      out.push_back({std::make_unique<RE2>(pattern, opts), reason});
    }
    return out;
  }();
  return rules;
}

// target relative to root when target is root itself or lies below it
// ("..name" is a name inside); nullopt when it lies outside.
std::optional<std::string> relInside(std::string_view root, std::string_view target) {
  // For root /w, the target /w/a gives "a" and is inside, while /w2 gives "../w2" and is outside,
  // although its text begins with the root's.
  auto rel = base::paths::Rel(root, target);
  if (!rel.ok() || *rel == ".." || rel->starts_with("../")) return std::nullopt;
  return *std::move(rel);
}

}  // namespace

SandboxMode CurrentSandboxMode() {
  switch (g_mode.load(std::memory_order_acquire)) {
    case Mode::Docker:
      return SandboxMode(kSandboxDocker);
    case Mode::Off:
      return SandboxMode(kSandboxOff);
    // Listed without a default case, so that a compiler can warn when a new Mode is not handled
    // here.
    case Mode::Native:
      break;
  }
  return SandboxMode(kSandboxNative);
}

void SetSandboxMode(std::string_view mode) {
  Mode m = Mode::Native;
  if (mode == kSandboxDocker) m = Mode::Docker;
  if (mode == kSandboxOff) m = Mode::Off;
  g_mode.store(m, std::memory_order_release);
}

void SetSandboxWorkspace(std::string_view dir) {
  // Empty means no root and must not go through Abs. Without a root, confineToWorkspace lets every
  // absolute path through and containerWorkdir gives the default directory.
  if (dir.empty()) {
    workspaceRoot().Store("");
    return;
  }
  auto abs = base::paths::Abs(dir);
  workspaceRoot().Store(abs.ok() ? *abs : std::string(dir));
}

std::string SandboxWorkspace() { return workspaceRoot().Load(); }

void SetSandboxDockerImage(std::string_view image) { dockerImage().Store(std::string(base::TrimSpace(image))); }

std::string SandboxDockerImage() {
  std::string image = dockerImage().Load();
  return image.empty() ? std::string(kDefaultSandboxImage) : image;
}

base::Status nativePolicyCheck(std::string_view command) {
  const re2::StringPiece text(command.data(), command.size());
  // "sudo mkfs" fits both the sudo and the mkfs rule; the loop returns at the earlier one, so the
  // message names sudo.
  for (const DenyRule& rule : denyList()) {
    if (RE2::PartialMatch(text, *rule.re)) {
      return base::Error(std::string("native 沙箱拒绝执行 —— ") + rule.reason +
                         "。如确需运行不可信命令,请切到 docker 沙箱(/sandbox docker)");
    }
  }
  return base::Ok();
}

base::Status SandboxCheck(std::string_view command) {
  if (g_mode.load(std::memory_order_acquire) != Mode::Native) return base::Ok();
  return nativePolicyCheck(command);
}

base::Result<std::string> confineToWorkspace(std::string_view path) {
  auto abs = base::paths::Abs(path);
  if (!abs.ok()) return base::Error("路径错误: " + abs.error().Message());
  const std::string root = SandboxWorkspace();
  // Docker mode is confined just as native mode is; mode Off or a missing root skips the test.
  if (g_mode.load(std::memory_order_acquire) == Mode::Off || root.empty()) return *abs;

  // Compare where the write would really land, and where the root really is.
  auto real_root = sandbox_paths::ResolveExisting(root);
  auto real_path = sandbox_paths::ResolveExisting(*abs);
  // A path that cannot be resolved is refused like one outside. With root /w and /w/out a link to
  // /etc, /w/out/f resolves to /etc/f, whose relative form starts with "../", so it is refused.
  if (!real_root.ok() || !real_path.ok() || !relInside(*real_root, *real_path)) {
    return base::Error("拒绝写入 workspace 外的文件:" + *abs + "(沙箱只允许修改 workspace 内的文件)");
  }
  return *abs;
}

std::string containerWorkdir(std::string_view dir) {
  const std::string root = SandboxWorkspace();
  const std::string fallback(kContainerWorkspace);
  if (dir.empty() || root.empty()) return fallback;
  auto abs = base::paths::Abs(dir);
  if (!abs.ok()) return fallback;
  // With root /w, /w/a/b gives "a/b" and ends as /workspace/a/b; the root itself gives "." and an
  // outside directory gives nullopt, both ending as /workspace. Unlike confineToWorkspace, this
  // does not call ResolveExisting.
  std::optional<std::string> rel = relInside(root, *abs);
  if (!rel || *rel == ".") return fallback;
  std::string sub = std::move(*rel);
  // Only native separators become the container's "/": elsewhere a backslash
  // is an ordinary character of a folder's name.
  if constexpr (platform::kPathSeparator != '/') {
    for (char& c : sub) {
      if (c == platform::kPathSeparator) c = '/';
    }
  }
  return fallback + "/" + sub;
}

// The name depends on nothing but the root's bytes, so a later run with the same root finds the
// same container, while another spelling of the path gives another name.
std::string sandboxContainerName(std::string_view root) {
  return std::string(kContainerPrefix) + base::Sha1Hex(root).substr(0, 12);
}

bool ValidImageName(std::string_view image) {
  // The reference grammar of the Docker client: an optional registry host
  // (with port), lower-case path components, an optional tag and digest.
  static const RE2 re(
      R"(((?:[a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9-]*[a-zA-Z0-9])(?:\.(?:[a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9-]*[a-zA-Z0-9]))*(?::[0-9]+)?/)?)"
      R"([a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*(?:/[a-z0-9]+(?:(?:[._]|__|-+)[a-z0-9]+)*)*)"
      R"((?::[\w][\w.-]{0,127})?)"
      R"((?:@[A-Za-z][A-Za-z0-9]*(?:[-_+.][A-Za-z][A-Za-z0-9]*)*:[0-9a-fA-F]{32,})?)");
  if (image.empty() || image.size() > 512) return false;
  // The whole text must fit: "ubuntu:24.04" passes as path and tag, "Ubuntu:24.04" fails because
  // path components are lower case, and "-v" fails because a component starts with a letter or
  // digit.
  return RE2::FullMatch(re2::StringPiece(image.data(), image.size()), re);
}

base::SpawnOptions plainShellCmd(std::string_view command, std::string_view cwd) {
  return platform::ShellCommand(command, std::string(cwd));
}

// In Docker mode this may first start or create the container, so it can block for minutes and can
// return an error; the plain branch just builds options.
base::Result<base::SpawnOptions> sandboxCmd(std::string_view command, std::string_view cwd) {
  if (g_mode.load(std::memory_order_acquire) == Mode::Docker) return dockerExecCmd(command, cwd);
  return plainShellCmd(command, cwd);
}

}  // namespace mivra::tools

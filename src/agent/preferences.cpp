/*
 * Assembles the system prompt and maintains the two AGENTS.md files that feed it. Preferences flow
 * from disk through loadPreferences into one shared in-memory text, and BuildSystemPrompt reads
 * that text without touching the files. An item written by saveMemory therefore shows up in
 * prompts only after the next RefreshPreferences. Reading treats an unreadable file as empty,
 * while failures in saving are returned to the caller.
 */
#include "agent/preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "agent/json_fields.h"
#include "agent/system_prompt_text.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace mivra::agent {

namespace {

// The preferences text, replaced whole; readers keep the copy they took.
class PrefsText {
 public:
  std::shared_ptr<const std::string> get() const {
    std::lock_guard lock(mu_);
    return text_;
  }
  void set(std::string text) {
    // The new string is allocated before the lock is taken, so that work never delays a reader in
    // get.
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(mu_);
    text_ = std::move(next);
  }

 private:
  mutable std::mutex mu_;
  // Starts as an empty string, not a null pointer, so get's result can be dereferenced before the
  // first refresh.
  std::shared_ptr<const std::string> text_ = std::make_shared<const std::string>();
};

PrefsText& prefs() {
  static PrefsText p;
  return p;
}

std::string globalMemoryPath(const std::string& home) { return base::paths::Join({home, ".mivra", "AGENTS.md"}); }

// Appends data to an existing file (never creates it).
base::Status appendToFile(const std::string& path, std::string_view data) {
  // O_APPEND places every write at the file's current end, even if something else has lengthened
  // the file since it was opened.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return base::ErrnoError("open " + path, errno);
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data; done marks where the next round resumes. An
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return base::ErrnoError("write " + path, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return base::ErrnoError("close " + path, errno);
  return base::Ok();
}

// Compares whole trimmed lines, with or without the list dash: for the item "use tabs", both "-
// use tabs" and "use tabs" match, but "- use tabs always" does not.
bool holdsItem(const std::string& text, std::string_view item) {
  for (const std::string& line : base::Split(text, "\n")) {
    std::string_view t = base::TrimSpace(line);
    if (t.starts_with("- ")) t = base::TrimSpace(t.substr(2));
    if (t == item) return true;
  }
  return false;
}

}  // namespace

std::string coreSystemPrompt(std::string_view workspace) {
  return std::string(prompt_text::kCore) + std::string(workspace);
}

// Empty optional parts add neither their text nor their intro. The checkpoint goes last, so a new
// one leaves all the text before it unchanged.
std::string BuildSystemPrompt(std::string_view workspace, std::string_view skillCatalog, std::string_view checkpoint) {
  std::string out = coreSystemPrompt(workspace);
  if (!skillCatalog.empty()) {
    out += prompt_text::kSkillsIntro;
    out += skillCatalog;
  }
  out += prompt_text::kTopicSection;
  // One snapshot serves both the test and the append, so a refresh in between cannot mix two
  // versions.
  const auto p = prefs().get();
  if (!p->empty()) {
    out += prompt_text::kPrefsIntro;
    out += *p;
  }
  if (!checkpoint.empty()) {
    out += prompt_text::kCheckpointIntro;
    out += checkpoint;
  }
  return out;
}

std::string currentPrefs() { return *prefs().get(); }

void RefreshPreferences(std::string_view workspace) { prefs().set(loadPreferences(workspace)); }

std::string readTrim(const std::string& path) {
  auto text = base::ReadOwnFile(path, base::kInstructionFileLimit);
  return text.ok() ? std::string(base::TrimSpace(*text)) : std::string();
}

// Global preferences come before the project's, and a missing home directory skips only the global
// part. When both files yield nothing the result is empty, which makes BuildSystemPrompt leave out
// the whole section.
std::string loadPreferences(std::string_view workspace) {
  std::string out;
  if (auto home = base::paths::HomeDir(); home.ok()) {
    const std::string global = readTrim(globalMemoryPath(*home));
    if (!global.empty()) out += "## 全局偏好(适用于所有项目)\n" + global + "\n\n";
  }
  if (!workspace.empty()) {
    const std::string project = readTrim(base::paths::Join({workspace, "AGENTS.md"}));
    if (!project.empty()) out += "## 本项目约定\n" + project + "\n";
  }
  return std::string(base::TrimSpace(out));
}

base::Result<MemoryFile> prefPath(std::string_view scope, std::string_view workspace) {
  if (scope == "project") {
    if (base::TrimSpace(workspace).empty()) return base::Error("当前无工作区,无法记项目偏好");
    return MemoryFile{base::paths::Join({workspace, "AGENTS.md"}), std::string(prompt_text::kProjectHeader) + "\n\n"};
  }
  const std::string home = MIVRA_TRY(base::paths::HomeDir());
  return MemoryFile{globalMemoryPath(home), std::string(prompt_text::kGlobalHeader) + "\n\n"};
}

base::Result<std::string> saveMemory(std::string_view scope, std::string_view rawContent, std::string_view workspace) {
  const std::string content(base::TrimSpace(rawContent));
  if (content.empty()) return base::Error("content 为空");
  const MemoryFile file = MIVRA_TRY(prefPath(scope, workspace));
  const std::string old = readTrim(file.path);
  // A repeated item counts as success: the path is returned and the file stays untouched.
  if (holdsItem(old, content)) return file.path;
  MIVRA_TRY(base::MkdirAll(base::paths::Dir(file.path), 0755));
  const std::string item = "- " + content + "\n";
  if (old.empty()) {
    MIVRA_TRY(base::WriteFile(file.path, file.header + item, 0644));
    return file.path;
  }
  // A hand-edited file may lack its last line end; the item must not be glued
  // onto that line.
  const auto raw = base::ReadFile(file.path);
  // The file is read again because old has been trimmed and cannot show how the file ends. If it
  // ends in "- a" without a line end, "\n- b\n" is appended.
  const bool needsBreak = raw.ok() && !raw->empty() && raw->back() != '\n';
  MIVRA_TRY(appendToFile(file.path, needsBreak ? "\n" + item : item));
  return file.path;
}

base::Result<RememberArgs> parseRememberArgs(std::string_view json) {
  RememberArgs a = MIVRA_TRY(decodeWith<RememberArgs>(
      json, "Remember 参数解析失败: ", [](fieldReader& r, const nlohmann::json& root) {
        return RememberArgs{r.text(root, "scope", "scope"), r.text(root, "content", "content")};
      }));
  a.scope = std::string(base::TrimSpace(a.scope));
  // The comparison is case-sensitive and follows the trim: " global " is accepted as global, but
  // "Global" becomes "project".
  if (a.scope != "global" && a.scope != "project") a.scope = "project";
  a.content = std::string(base::TrimSpace(a.content));
  if (a.content.empty()) return base::Error("content 不能为空");
  return a;
}

}  // namespace mivra::agent

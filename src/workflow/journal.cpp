#include "workflow/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto.h"
#include "base/fd.h"
#include "base/files.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/text.h"

namespace mivra::workflow {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;
// The most a journal is read to when a run resumes: beyond it the run starts
// afresh rather than hold the whole file.
constexpr size_t kJournalReadLimit = size_t{64} << 20;

std::string journalDir(const std::string& home) {
  if (home.empty()) return base::paths::Join({".mivra", "workflows", ".journal"});
  return base::paths::Join({home, ".mivra", "workflows", ".journal"});
}

std::string entryLine(int64_t seq, const std::string& text) {
  base::JsonWriter w;
  w.BeginObject().Key("seq").Int(seq).Key("result").String(text).EndObject();
  return w.Take() + "\n";
}

// The header's script hash, or "" when the line is no such header.
std::string headerHash(std::string_view line) {
  if (!base::CheckOutsideJson(line).ok()) return "";
  nlohmann::json v = nlohmann::json::parse(line, nullptr, false);
  if (!v.is_object()) return "";
  auto it = v.find("script_hash");
  return it != v.end() && it->is_string() ? it->get<std::string>() : "";
}

// Opens the journal file only when it is a regular file: something else at
// its path (a FIFO, a device) would block the workflow or feed it endlessly.
base::UniqueFd openRegular(const std::string& path, int flags) {
  base::UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, kFileMode));
  struct stat st {};
  if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return base::UniqueFd();
  // Reads and appends of a regular file never block anyway; the flag only
  // served the open.
  (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_ACCMODE & ~O_CREAT);
  return fd;
}

}  // namespace

std::string hashHex(std::string_view text, int n) {
  std::string hex = base::Sha256Hex(text);
  if (n > 0 && n < 64) hex.resize(static_cast<size_t>(n));
  return hex;
}

std::string argsJSONText(const std::optional<nlohmann::json>& args) {
  return args ? base::ToJson(*args) : std::string("null");
}

struct journalLoader {
  // Takes the matching file's results and tells how many it holds; none
  // when the file is not this script's (or cannot be read).
  static std::optional<int64_t> readInto(workflowJournal& j, const std::string& wantHash) {
    base::Result<std::string> text = base::ReadOwnFile(j.path_, kJournalReadLimit);
    if (!text.ok()) return std::nullopt;
    std::vector<std::string> lines = base::Split(*text, "\n");
    if (lines.empty() || headerHash(lines[0]) != wantHash) return std::nullopt;
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string_view line = base::TrimSpace(lines[i]);
      if (line.empty() || !base::CheckOutsideJson(line).ok()) continue;
      nlohmann::json v = nlohmann::json::parse(line, nullptr, false);
      if (!v.is_object()) continue;
      auto seq = v.find("seq");
      auto result = v.find("result");
      if (seq == v.end() || !seq->is_number_integer() || result == v.end() || !result->is_string()) continue;
      j.m_[seq->get<int64_t>()] = result->get<std::string>();
    }
    return static_cast<int64_t>(j.m_.size());
  }
};

OpenedJournal loadWorkflowJournal(const std::string& home, const std::string& name, std::string_view source,
                                  std::string_view argsJSON, const std::string& salt) {
  const std::string dir = journalDir(home);
  std::string file = name + "." + hashHex(argsJSON, 8);
  if (!salt.empty()) file += "." + salt;
  file += ".jsonl";
  const std::string scriptHash = hashHex(source, 16);
  OpenedJournal out;
  out.journal = std::make_shared<workflowJournal>(base::paths::Join({dir, file}));
  if (std::optional<int64_t> count = journalLoader::readInto(*out.journal, scriptHash)) {
    out.count = *count;
    out.usable = true;
    return out;
  }
  // No file, or another script's: start it anew, header only.
  const std::string header = "{\"script_hash\":\"" + scriptHash + "\"}\n";
  out.usable = base::MkdirAll(dir, kDirMode).ok() &&
               base::ReplaceFile(out.journal->path(), header, kFileMode).ok();
  return out;
}

OpenedJournal openWorkflowJournal(const Script& script, const std::optional<nlohmann::json>& args,
                                  const std::string& salt) {
  base::Result<std::string> home = base::paths::HomeDir();
  return loadWorkflowJournal(home.ok() ? *home : std::string(), script.Name, script.Source, argsJSONText(args), salt);
}

std::optional<std::string> workflowJournal::Get(int64_t seq) {
  std::lock_guard lock(mu_);
  auto it = m_.find(seq);
  if (it == m_.end()) return std::nullopt;
  return it->second;
}

void workflowJournal::Put(int64_t seq, const std::string& text) {
  std::lock_guard lock(mu_);
  m_[seq] = text;
  base::UniqueFd fd = openRegular(path_, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd) return;
  (void)base::WriteAll(fd.Get(), entryLine(seq, text));
}

void workflowJournal::Discard() {
  std::lock_guard lock(mu_);
  (void)::unlink(path_.c_str());
}

}  // namespace mivra::workflow

#include "session/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/fd.h"
#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace mivra::session {

using base::Status;
using nlohmann::json;

namespace {

constexpr std::string_view kSuffix = ".jsonl";
constexpr size_t kReadChunk = 64 * 1024;

std::optional<Entry> decodeEntry(std::string_view line) {
  if (!base::CheckOutsideJson(line).ok()) return std::nullopt;
  json v = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) return std::nullopt;
  Entry e;
  if (auto it = v.find("ts"); it != v.end()) {
    if (!it->is_string()) return std::nullopt;
    auto ts = ParseTimestamp(it->get_ref<const std::string&>());
    if (!ts) return std::nullopt;
    e.Ts = *ts;
  }
  for (auto [key, field] : {std::pair{"role", &e.Role}, std::pair{"content", &e.Content}}) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  return e;
}

// Feeds complete lines of fd to emit; stops at the first line that would not
// fit into kMaxJournalLine bytes (its line end included). A last line without
// a line end still counts.
template <typename Emit>
void forEachLine(int fd, Emit&& emit) {
  std::string buf;
  size_t start = 0;  // first byte of the current line in buf
  bool eof = false;
  while (true) {
    const size_t nl = buf.find('\n', start);
    if (nl != std::string::npos) {
      if (nl - start + 1 > kMaxJournalLine) return;
      std::string_view line(buf.data() + start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      emit(line);
      start = nl + 1;
      continue;
    }
    if (buf.size() - start >= kMaxJournalLine) return;
    if (eof) {
      if (start < buf.size()) emit(std::string_view(buf).substr(start));
      return;
    }
    buf.erase(0, start);
    start = 0;
    const size_t old = buf.size();
    buf.resize(old + kReadChunk);
    // A read error ends the file like its end does.
    const size_t got = base::ReadSome(fd, buf.data() + old, kReadChunk).value_or(0);
    buf.resize(old + got);
    if (got == 0) eof = true;
  }
}

// True when the file's last line has no line end: a write cut short by a
// crash or a full disk. The next line must not be glued onto it, or that line
// would be lost with it.
bool endsTorn(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

}  // namespace

std::string EncodeEntry(const Entry& e) {
  std::string out = "{\"ts\":";
  base::AppendJsonString(out, FormatTimestamp(e.Ts));
  out += ",\"role\":";
  base::AppendJsonString(out, e.Role);
  out += ",\"content\":";
  base::AppendJsonString(out, e.Content);
  out += "}\n";
  return out;
}

std::vector<Entry> ReadJSONL(const std::string& path) {
  std::vector<Entry> out;
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return out;
  forEachLine(fd.Get(), [&](std::string_view line) {
    if (auto e = decodeEntry(line)) out.push_back(std::move(*e));
  });
  return out;
}

bool MatchKeywords(std::string_view content, const std::vector<std::string>& keywords, std::string_view mode) {
  const std::string text = base::ToLower(content);
  const bool any = mode == "or";
  for (const auto& k : keywords) {
    const bool found = text.find(base::ToLower(k)) != std::string::npos;
    if (any && found) return true;
    if (!any && !found) return false;
  }
  return !any;
}

std::string Journal::todayPath(TimePoint now) const { return root_ + "/" + LocalDateText(now) + std::string(kSuffix); }

std::vector<std::string> Journal::filesNewestFirst() const {
  std::vector<std::string> names;
  DIR* d = ::opendir(root_.c_str());
  if (d == nullptr) return names;
  while (const dirent* ent = ::readdir(d)) {
    std::string_view name(ent->d_name);
    if (name.ends_with(kSuffix)) names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

Status Journal::Append(std::string_view role, std::string_view content) const {
  if (role != "user" && role != "assistant") return base::Ok();
  if (base::TrimSpace(content).empty()) return base::Ok();
  const TimePoint now = clock_();
  const std::string path = todayPath(now);
  // The journal holds everything the user typed: owner-only.
  // Read access only to look at the last byte (see endsTorn).
  const base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return base::ErrnoError("open " + path, errno);
  std::string line = EncodeEntry(Entry{LocalTimestamp(now), std::string(role), std::string(content)});
  if (endsTorn(fd.Get())) line.insert(0, "\n");
  // One write per line: concurrent readers see whole lines or a torn tail.
  const ssize_t n = ::write(fd.Get(), line.data(), line.size());
  if (n < 0) return base::ErrnoError("write " + path, errno);
  if (static_cast<size_t>(n) != line.size()) return base::Error("write " + path + ": short write");
  return base::Ok();
}

std::vector<Entry> Journal::LoadRecentTurns(int n) const {
  std::vector<Entry> out;
  if (n <= 0) return out;
  int users = 0;
  for (const auto& name : filesNewestFirst()) {
    std::vector<Entry> entries = ReadJSONL(root_ + "/" + name);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      out.push_back(std::move(*it));
      if (out.back().Role == "user" && ++users == n) {
        std::reverse(out.begin(), out.end());
        return out;
      }
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<SearchHit> Journal::Search(const std::vector<std::string>& keywords, std::string_view mode,
                                       int limit) const {
  std::vector<SearchHit> hits;
  if (keywords.empty()) return hits;
  if (mode.empty()) mode = "and";
  if (limit <= 0) limit = 20;
  for (const auto& name : filesNewestFirst()) {
    const std::string date = name.substr(0, name.size() - kSuffix.size());
    for (auto& e : ReadJSONL(root_ + "/" + name)) {
      if (!MatchKeywords(e.Content, keywords, mode)) continue;
      hits.push_back(SearchHit{date, std::move(e)});
      if (static_cast<int>(hits.size()) >= limit) return hits;
    }
  }
  return hits;
}

}  // namespace mivra::session

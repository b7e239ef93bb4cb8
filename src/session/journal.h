#pragma once
// The daily journal of a workspace: one JSON line per user input and per
// model answer, one file per local calendar day ("2006-01-02.jsonl") in the
// session root, kept across all conversations and never pruned.
//
// Threads: a Journal is an immutable value (the root path and a clock).
// Append runs on the event-loop thread; LoadRecentTurns and Search may run on
// any thread at the same time. That is safe because every line is appended
// with a single write(2) to a file opened with O_APPEND, and a reader that
// meets a half-written last line skips it as undecodable.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "session/clock.h"

namespace mivra::session {

// One journal line.
struct Entry {
  Timestamp Ts;
  std::string Role;  // "user" or "assistant"
  std::string Content;
};

struct SearchHit {
  std::string Date;  // the journal file's name without ".jsonl"
  session::Entry Entry;
};

// Lines longer than this end the reading of their file.
inline constexpr size_t kMaxJournalLine = 1 << 20;

class Journal {
 public:
  explicit Journal(std::string root, Clock clock = SystemClock()) : root_(std::move(root)), clock_(std::move(clock)) {}

  // Appends one line to today's file. Roles other than "user" and
  // "assistant", and content that is blank, are dropped without an error.
  base::Status Append(std::string_view role, std::string_view content) const;

  // The newest lines back to and including the n-th newest "user" line,
  // oldest first.
  std::vector<Entry> LoadRecentTurns(int n) const;

  // Entries whose content holds the keywords (case-insensitive): all of them,
  // or any with mode "or". Newest day first, within a day in file order; at
  // most limit hits (20 when limit <= 0).
  std::vector<SearchHit> Search(const std::vector<std::string>& keywords, std::string_view mode, int limit) const;

  const std::string& Root() const { return root_; }

 private:
  // The file of now's local day. Append passes the instant it stamps the
  // line with, so a line written at midnight lands in the day it names.
  std::string todayPath(TimePoint now) const;
  std::vector<std::string> filesNewestFirst() const;

  std::string root_;
  Clock clock_;
};

// Internal pieces, exposed for tests.
std::vector<Entry> ReadJSONL(const std::string& path);
bool MatchKeywords(std::string_view content, const std::vector<std::string>& keywords, std::string_view mode);
std::string EncodeEntry(const Entry& e);

}  // namespace mivra::session

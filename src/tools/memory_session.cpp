/*
 * Connects the session journal's search to the Memory tool by registering a closure that owns the
 * journal and turns its hits into the tool's own type, with times cut to hour and minute.
 */
#include "tools/memory_session.h"

#include <cstdio>

#include "tools/service_tools.h"

namespace mivra::tools {

std::string clockText(const session::Timestamp& t) {
  constexpr int64_t kDay = 86400;
  int64_t in_day = (t.unix_seconds + t.offset_seconds) % kDay;
  // The remainder keeps the sign of a negative sum: -3600 becomes 82800, which prints as 23:00.
  if (in_day < 0) in_day += kDay;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(in_day / 3600), static_cast<int>(in_day % 3600 / 60));
  return buf;
}

void SetMemorySession(const std::shared_ptr<session::Manager>& manager) {
  if (!manager) {
    SetMemorySearch(nullptr);
    return;
  }
  SetMemorySearch([journal = manager->GetJournal()](const std::vector<std::string>& keywords, std::string_view mode,
                                                    int limit) {
    std::vector<MemoryHit> hits;
    for (session::SearchHit& h : journal.Search(keywords, mode, limit)) {
      hits.push_back({std::move(h.Date), clockText(h.Entry.Ts), std::move(h.Entry.Role), std::move(h.Entry.Content)});
    }
    return hits;
  });
}

}  // namespace mivra::tools

// Searching the registry: one request per source, then one detail request
// per hit for its statistics.

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/text.h"
#include "skill/registry.h"
#include "skill/registry_client.h"
#include "skill/url_escape.h"

namespace mivra::skill {

namespace {

// Detail requests in flight at once for one search.
constexpr size_t kDetailWorkers = 8;

// Runs task(0..n-1) on at most limit threads and returns when all have ended.
void runBounded(size_t n, size_t limit, const std::function<void(size_t)>& task) {
  // The shared counter hands out indexes, so a slow task holds up only its own thread: with n = 20
  // and limit = 8, eight threads share twenty tasks, each taken once. next is declared before
  // workers because the jthreads join when workers is destroyed, and next must outlive them. task
  // must not throw, since an exception leaving a thread ends the program.
  std::atomic<size_t> next{0};
  std::vector<std::jthread> workers;
  for (size_t w = 0; w < std::min(n, limit); ++w) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < n; i = next++) task(i);
    });
  }
}

// Turns parse exceptions into errors. addDetail calls this on a worker thread, which no exception
// may leave.
base::Result<nlohmann::json> decode(std::string_view body) {
  MIVRA_TRY(base::CheckOutsideJson(body));
  try {
    return nlohmann::json::parse(base::ReplaceInvalidJsonText(body));
  } catch (const nlohmann::json::exception& e) {
    return base::Error(e.what());
  }
}

// The object at key; a missing key or null gives an empty object, any other
// type fails.
bool readObject(const nlohmann::json& obj, const char* key, nlohmann::json& out) {
  // Reset first, so that out never keeps an earlier value. Reading an absent object as empty lets
  // lookups be chained: without "skill", the lookup of "stats" in it gives an empty object too.
  out = nlohmann::json::object();
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  out = *it;
  return true;
}

base::Result<RemoteSkillInfo> readHit(const nlohmann::json& r, const SkillSource& source,
                                      const RegistrySettings& settings) {
  RemoteSkillInfo hit;
  std::string owner;
  if (!r.is_object() || !base::ReadJsonText(r, "slug", hit.RemoteRef) ||
      !base::ReadJsonText(r, "displayName", hit.Name) || !base::ReadJsonText(r, "summary", hit.Description) ||
      !base::ReadJsonText(r, "version", hit.Version) || !base::ReadJsonText(r, "ownerHandle", owner)) {
    return base::Error("a search result of the wrong shape");
  }
  hit.SourceID = source.ID;
  // The handle stands in until addDetail finds a display name.
  hit.Author = owner;
  // A hit without an owner gets no URL. A site root of "site/", owner "ann" and slug "pdf" give
  // "site/ann/pdf".
  if (!owner.empty()) {
    std::string site = settings.SiteRoot;
    while (site.ends_with("/")) site.pop_back();
    hit.URL = site + "/" + owner + "/" + hit.RemoteRef;
  }
  return hit;
}

base::Result<std::vector<RemoteSkillInfo>> readSearch(std::string_view body, const SkillSource& source,
                                                      const RegistrySettings& settings) {
  const nlohmann::json doc = MIVRA_TRY(decode(body));
  if (!doc.is_object()) return base::Error("the search response is not an object");
  std::vector<RemoteSkillInfo> hits;
  const auto results = doc.find("results");
  // No results is an empty list, not an error.
  if (results == doc.end() || results->is_null()) return hits;
  if (!results->is_array()) return base::Error("results is not a list");
  // One malformed result fails the whole search of this source.
  for (const nlohmann::json& r : *results) hits.push_back(MIVRA_TRY(readHit(r, source, settings)));
  return hits;
}

// Completes hit from its detail; a detail that fails to arrive or to decode
// leaves it as it is.
void addDetail(const base::Context& ctx, const std::string& base, RemoteSkillInfo& hit) {
  // Escaping keeps the slug one path segment: "a/b" is asked for as "a%2Fb".
  auto body = httpGet(ctx, base + "/api/v1/skills/" + PathEscape(hit.RemoteRef), "application/json");
  if (!body.ok()) return;
  auto doc = decode(*body);
  if (!doc.ok() || !doc->is_object()) return;
  nlohmann::json skill, stats, owner, latest;
  std::string version, displayName;
  int64_t downloads = 0, stars = 0;
  // Everything is read into locals before hit is touched, so a detail with one field of the wrong
  // type changes nothing.
  if (!readObject(*doc, "skill", skill) || !readObject(skill, "stats", stats) ||
      !readObject(*doc, "owner", owner) || !readObject(*doc, "latestVersion", latest) ||
      !base::ReadJsonInt(stats, "downloads", downloads) || !base::ReadJsonInt(stats, "stars", stars) ||
      !base::ReadJsonText(owner, "displayName", displayName) || !base::ReadJsonText(latest, "version", version)) {
    return;
  }
  // The version from the search result takes precedence; the detail only fills a gap.
  if (hit.Version.empty()) hit.Version = version;
  if (!displayName.empty()) hit.Author = displayName;
  hit.Downloads = downloads;
  hit.Stars = stars;
}

}  // namespace

base::Result<std::vector<RemoteSkillInfo>> clawhubSearch(const base::Context& ctx, std::string_view query,
                                                         const SkillSource& source,
                                                         const RegistrySettings& settings) {
  const std::string base = apiBase(source, settings);
  // A blank query searches for "skill"; any other is sent as typed, outer spaces included.
  const std::string q = base::TrimSpace(query).empty() ? std::string("skill") : std::string(query);
  const std::string body = MIVRA_TRY(httpGet(ctx, base + "/api/v1/search?q=" + QueryEscape(q), "application/json"));
  auto read = readSearch(body, source, settings);
  if (!read.ok()) return base::Wrap("Clawhub 搜索响应", read.error());
  std::vector<RemoteSkillInfo> hits = std::move(read).value();
  // The threads need no lock: each writes only its own hit, and hits does not change size
  // meanwhile. The sort below needs the downloads, so it must wait until runBounded has returned.
  runBounded(hits.size(), kDetailWorkers, [&](size_t i) { addDetail(ctx, base, hits[i]); });
  // Stable, so equal counts keep the registry's order: downloads of 5, 9, 5 become 9 and then the
  // two 5s as they came.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const RemoteSkillInfo& a, const RemoteSkillInfo& b) { return a.Downloads > b.Downloads; });
  return hits;
}

// A source whose search fails adds nothing to the list and its error is dropped, so one
// unreachable registry does not hide the hits of the others. An ID that matches no enabled source
// gives an empty list.
base::Result<std::vector<RemoteSkillInfo>> SearchSkills(const base::Context& ctx, std::string_view query,
                                                        std::string_view sourceID,
                                                        const RegistrySettings& settings) {
  std::vector<SkillSource> selected;
  for (SkillSource& s : SkillSources(settings)) {
    if (s.Enabled && (sourceID.empty() || s.ID == sourceID)) selected.push_back(std::move(s));
  }
  // One slot per source, each written by one thread, keeps the output in source order whichever
  // search ends first.
  std::vector<std::vector<RemoteSkillInfo>> slots(selected.size());
  // Each source gets its own thread, and each search starts up to kDetailWorkers more: three
  // sources can have 24 detail requests running at once.
  runBounded(selected.size(), selected.size(), [&](size_t i) {
    if (selected[i].Type != kSourceTypeClawhub) return;
    slots[i] = clawhubSearch(ctx, query, selected[i], settings).value_or({});
  });
  // The slots are joined without another sort, so the order by downloads holds within a source,
  // not across sources.
  std::vector<RemoteSkillInfo> out;
  for (auto& slot : slots) out.insert(out.end(), std::make_move_iterator(slot.begin()), std::make_move_iterator(slot.end()));
  return out;
}

}  // namespace mivra::skill

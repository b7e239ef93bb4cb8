/*
 * Runs the skill search against a local HTTP server that plays the registry. A search sends one
 * query to /api/v1/search and then asks /api/v1/skills/<slug> for the details of the hits, up to
 * eight at a time, before it sorts the result by downloads. The tests set up the answers first,
 * search, and compare both the hits and the recorded requests. Failures are checked at two levels:
 * clawhubSearch reports them, whereas SearchSkills turns them into an empty result.
 */
#include <gtest/gtest.h>

#include <thread>

#include "skill/registry.h"
#include "tests/support/http_server.h"

namespace mivra::skill {
namespace {

using testing::Answer;

class SkillRegistryTest : public ::testing::Test {
 protected:
  RegistrySettings settings() const { return {server_.Url(""), "https://site.test/"}; }

  void detail(const std::string& slug, const std::string& json) {
    server_.Route("/api/v1/skills/" + slug, Answer::Text(json).Header("Content-Type", "application/json"));
  }

  std::vector<RemoteSkillInfo> search(const std::string& query) {
    // The empty source id does not restrict the search, unlike an unknown id, which finds nothing.
    auto r = SearchSkills(base::Context::Background(), query, "", settings());
    EXPECT_TRUE(r.ok());
    return r.value_or({});
  }

  // Detail requests run in parallel and arrive in no fixed order, so requests are picked by path
  // rather than by position.
  std::vector<testing::RecordedRequest> requestsTo(const std::string& path) const {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : server_.Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  testing::TestHttpServer server_;
};

// Downloads of 5, 9, none and 5 come out as 9, 5, 5, 0, and the two fives keep the order of the
// search answer. The hit whose detail request fails stays in the list with zero counts.
TEST_F(SkillRegistryTest, HitsCompletedFromDetailsAndSortedByDownloads) {
  server_.Route("/api/v1/search", Answer::Text(R"({"results":[
    {"slug":"five-a","displayName":"Five A","summary":"first five","version":null,"ownerHandle":"ann"},
    {"slug":"nine","displayName":"Nine","summary":"s","version":"2.0.0","ownerHandle":"bob"},
    {"slug":"broken","displayName":"Broken","summary":"s","version":"0.1.0","ownerHandle":""},
    {"slug":"five-b","displayName":"Five B","summary":"s","version":"1.0.0","ownerHandle":"cy"}]})"));
  detail("five-a", R"({"skill":{"stats":{"downloads":5,"stars":1}},"owner":{"handle":"ann","displayName":"Ann"},
                       "latestVersion":{"version":"3.1.0"}})");
  // The version from the search wins when there is one, so 2.0.0 stays and 9.9.9 is ignored. The
  // empty display name falls back to the owner handle "bob".
  detail("nine", R"({"skill":{"stats":{"downloads":9,"stars":4}},"owner":{"displayName":""},
                     "latestVersion":{"version":"9.9.9"}})");
  server_.Route("/api/v1/skills/broken", Answer::Text("oops", 500));
  detail("five-b", R"({"skill":{"stats":{"downloads":5}}})");

  const auto hits = search("pdf tools");
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0], (RemoteSkillInfo{"Nine", "s", "2.0.0", "clawhub", "nine", "bob",
                                      "https://site.test/bob/nine", 9, 4}));
  // The null version is filled from the details. The owner is shown as "Ann", but the page address
  // is built from the handle "ann".
  EXPECT_EQ(hits[1], (RemoteSkillInfo{"Five A", "first five", "3.1.0", "clawhub", "five-a", "Ann",
                                      "https://site.test/ann/five-a", 5, 1}));
  EXPECT_EQ(hits[2].RemoteRef, "five-b");
  EXPECT_EQ(hits[2].Stars, 0);
  // Without an owner handle no page address can be formed, so it stays empty.
  EXPECT_EQ(hits[3], (RemoteSkillInfo{"Broken", "s", "0.1.0", "clawhub", "broken", "", "", 0, 0}));

  const auto sent = requestsTo("/api/v1/search");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "q=pdf+tools");
  EXPECT_EQ(sent[0].Header("User-Agent").value_or(""), "mivra-skill-client");
  EXPECT_EQ(sent[0].Header("Accept").value_or(""), "application/json");
  EXPECT_EQ(requestsTo("/api/v1/skills/nine").at(0).Header("Accept").value_or(""), "application/json");
}

// A detail nested 200000 deep used to crash the program when it was copied
// out of the answer; it is refused and the hit keeps what the search said.
TEST_F(SkillRegistryTest, ADeeplyNestedDetailLeavesTheHitAsItIs) {
  server_.Route("/api/v1/search", Answer::Text(
      R"({"results":[{"slug":"deep","displayName":"Deep","summary":"s","version":"1.0.0","ownerHandle":"dan"}]})"));
  std::string deep = R"({"skill":{"stats":)";
  for (int i = 0; i < 200000; i++) deep += R"({"a":)";
  // The braces balance: 200000 for the loop and two for "skill" and the outer object. The text is
  // valid JSON, so its depth is the reason for the refusal.
  deep += "1" + std::string(200000, '}') + "}}";
  detail("deep", deep);
  const auto hits = search("deep");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (RemoteSkillInfo{"Deep", "s", "1.0.0", "clawhub", "deep", "dan", "https://site.test/dan/deep", 0, 0}));
}

TEST_F(SkillRegistryTest, QueryIsSentUntrimmedAndBlankSearchesSkill) {
  server_.Route("/api/v1/search", Answer::Text(R"({"results":[]})"));
  // Two blanks are replaced by "skill". In the second query the outer blanks survive as "+", while
  // "&" and "/" are escaped so they cannot split the query; the third is sent as its six UTF-8
  // bytes.
  for (const std::string q : {"  ", " a&b/c ", "技能"}) EXPECT_TRUE(search(q).empty());
  const auto sent = requestsTo("/api/v1/search");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].query, "q=skill");
  EXPECT_EQ(sent[1].query, "q=+a%26b%2Fc+");
  EXPECT_EQ(sent[2].query, "q=%E6%8A%80%E8%83%BD");
}

TEST_F(SkillRegistryTest, DetailSlugIsOnePathSegment) {
  // Left unescaped, this slug could be resolved to /api/v1/skills/b c and fetch another skill's
  // details.
  server_.Route("/api/v1/search", Answer::Text(R"({"results":[{"slug":"a/../b c"}]})"));
  ASSERT_EQ(search("x").size(), 1u);
  const auto all = server_.Requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].path, "/api/v1/skills/a/../b c");  // as the server decodes it: one escaped segment
}

// A search with many hits must not start a thread and a connection per hit.
TEST_F(SkillRegistryTest, DetailRequestsRunEightAtATime) {
  std::string results;
  for (int i = 0; i < 20; ++i) results += std::string(i ? "," : "") + R"({"slug":"s)" + std::to_string(i) + R"("})";
  server_.Route("/api/v1/search", Answer::Text(R"({"results":[)" + results + "]}"));
  // The gate holds back the detail answers, so requests in flight pile up to the limit and can be
  // counted.
  auto gate = std::make_shared<testing::Gate>();
  for (int i = 0; i < 20; ++i) {
    server_.Route("/api/v1/skills/s" + std::to_string(i),
                  Answer::Events({testing::Step::Await(gate), testing::Step::Send(R"({"skill":{"stats":{"downloads":1}}})")}));
  }
  std::vector<RemoteSkillInfo> hits;
  // The search blocks until its details arrive, so it needs its own thread. hits may be read once
  // join has returned.
  std::thread searcher([&] { hits = search("x"); });
  ASSERT_TRUE(server_.WaitForRequests(1 + 8));
  // The wait above proves that at least nine requests came. The pause gives a tenth time to show
  // up before the exact count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server_.Requests().size(), 1u + 8u);
  gate->Open();
  searcher.join();
  ASSERT_EQ(hits.size(), 20u);
  for (const auto& h : hits) EXPECT_EQ(h.Downloads, 1) << h.RemoteRef;
}

TEST_F(SkillRegistryTest, FailingRegistryGivesNoHits) {
  const SkillSource src = SkillSources(settings()).at(0);
  // Blanks are legal between JSON tokens, so the full body would parse; cutting it off at the
  // limit is what makes it invalid.
  const std::string big(5 * 1024 * 1024 + 10, ' ');
  const struct {
    std::string name;
    Answer answer;
    std::string error;
    bool whole;  // the error is this text, not just its start
  } cases[] = {
      {"status 500", Answer::Text(std::string(300, 'e'), 500), "HTTP 500: " + std::string(200, 'e'), true},
      {"not json", Answer::Text("<html>"), "Clawhub 搜索响应: ", false},
      {"cut at 5 MiB", Answer::Text(R"({"results":[)" + big + "]}"), "Clawhub 搜索响应: ", false},
  };
  for (const auto& c : cases) {
    // Two answers are queued because the case is searched twice, once through clawhubSearch and
    // once through SearchSkills.
    server_.Enqueue("/api/v1/search", c.answer);
    server_.Enqueue("/api/v1/search", c.answer);
    auto one = clawhubSearch(base::Context::Background(), "q", src, settings());
    ASSERT_FALSE(one.ok()) << c.name;
    const std::string& msg = one.error().Message();
    EXPECT_EQ(c.whole ? msg : msg.substr(0, c.error.size()), c.error) << c.name;
    EXPECT_TRUE(search("q").empty()) << c.name;
  }
}

// A search in an unknown source succeeds with no hits, whereas InstallFromSource reports the same
// id as an error.
TEST_F(SkillRegistryTest, UnknownSourceSearchesNothing) {
  auto r = SearchSkills(base::Context::Background(), "x", "elsewhere", settings());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace mivra::skill

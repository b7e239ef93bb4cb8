// The release check: version order, the cache rules with a chosen clock, the
// host chosen by the source file, and the fetch against a local fake host.

#include "tui/release_check.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/http_server.h"
#include "tui/lang.h"

namespace mivra::tui {
namespace {

using namespace std::chrono;
using testing::Answer;
using testing::TestHttpServer;

TEST(VersionOrderTest, NewerTruthTable) {
  struct Case {
    const char* candidate;
    const char* running;
    bool newer;
  };
  // Most pairs appear in both directions or next to an equal pair, so a comparison that mixes up
  // its arguments fails here. For rc2 against rc10 the third byte decides: '2' sorts after '1', so
  // rc2 counts as newer.
  const Case cases[] = {
      {"0.2.108", "0.2.107", true},
      {"0.2.107", "0.2.108", false},
      {"0.2.107", "0.2.107", false},
      {"0.2.107", "0.2.107-rc1", true},
      {"0.2.107-rc1", "0.2.107", false},
      {"0.3", "0.2.999", true},
      {"1.2", "1.2.0", false},
      {"1.2.0", "1.2", false},
      {"1.2.3.9", "1.2.3.1", false},
      {"0.2.107-rc2", "0.2.107-rc10", true},  // suffixes compare byte by byte
      {"0.2.107-rc10", "0.2.107-rc2", false},
      {"1.2.3+build5", "1.2.3", false},
      {"1.2.3+build5", "1.2.3+build4", true},
      {"9.9.9", "dev", false},
      {"", "0.2.107", false},
      {"0.2.107", "", false},
      {"V1.0.0", "0.0.1", false},  // a capital V is no prefix: the piece counts as 0
      {"0.0.1", "V1.0.0", true},
      {"10.0.0", "9.99.99", true},  // numbers, not text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versionNewer(c.candidate, c.running), c.newer) << c.candidate << " over " << c.running;
  }
}

// The text is cut at the first '-' or '+', and what stands before it is split at the dots. A piece
// that is no number becomes 0 instead of failing the whole, so "1..x.07" gives 1, 0, 0, 7. The
// list is neither padded nor shortened here: "1.2+b-c" keeps two parts, and evening out lengths is
// left to the comparison. Even empty text yields one part, 0.
TEST(VersionOrderTest, SplitKeepsSuffixAfterFirstMarkAndZeroesJunk) {
  struct Case {
    const char* text;
    std::vector<int64_t> parts;
    const char* suffix;
  };
  const Case cases[] = {
      {"0.2.107", {0, 2, 107}, ""},
      {"1.4.0-rc.1", {1, 4, 0}, "rc.1"},
      {"1.2+b-c", {1, 2}, "b-c"},
      {"", {0}, ""},
      {"-rc", {0}, "rc"},
      {"1..x.07", {1, 0, 0, 7}, ""},
      {"V1.0.0", {0, 0, 0}, ""},
      {"99999999999999999999.1", {0, 1}, ""},  // out of range is no number
  };
  for (const auto& c : cases) {
    const VersionSplit v = splitVersion(c.text);
    EXPECT_EQ(v.Parts, c.parts) << c.text;
    EXPECT_EQ(v.Suffix, c.suffix) << c.text;
  }
}

// The file's text is trimmed and then compared with case, so surrounding blanks are accepted while
// "Gitee" and "gitee.com" are not. Whatever does not match falls back to github, including a
// missing file and an empty home.
TEST(UpgradeSourceTest, OnlyExactlyGiteeSelectsGitee) {
  auto dir = base::TempDir::Create();
  ASSERT_TRUE(dir.ok());
  const std::string home = dir->path();
  EXPECT_EQ(upgradeSource(home), "github");  // no file
  EXPECT_EQ(upgradeSource(""), "github");    // no home
  // The directory is created after the checks above, so the first of them meets a home with no
  // .mivra in it at all.
  ASSERT_TRUE(base::MkdirAll(home + "/.mivra", 0755).ok());
  struct Case {
    const char* content;
    const char* source;
  };
  const Case cases[] = {{"gitee", "gitee"}, {"  gitee\n", "gitee"}, {"Gitee", "github"},
                        {"gitee.com", "github"}, {"", "github"}};
  for (const auto& c : cases) {
    // Each case overwrites the same file under the same home. The expected answers therefore hold
    // only if upgradeSource reads the file anew on each call.
    ASSERT_TRUE(base::WriteFile(home + "/.mivra/.upgrade_source", c.content, 0644).ok());
    EXPECT_EQ(upgradeSource(home), c.source) << '"' << c.content << '"';
  }
}

// The cache rules: a store in a fresh home, a fixed clock, and a fetch that counts its calls.
class UpgradeCacheTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so the tests can dereference
  // store_ without checking it again.
  void SetUp() override {
    auto dir = base::TempDir::Create();
    ASSERT_TRUE(dir.ok());
    dir_.emplace(std::move(dir).value());
    store_.emplace(dir_->path());
  }

  // Runs checkForUpgrade with a canned answer in place of the network and now_ in place of the
  // system clock. fetches_ tells a cached answer from a fetched one, which the returned result
  // alone cannot always do. Both lambdas capture by reference and are valid only until this call
  // returns.
  upgradeCheckResult check(std::string_view running, base::Result<LatestRelease> answer) {
    return checkForUpgrade(
        running, *store_,
        [&]() -> base::Result<LatestRelease> {
          ++fetches_;
          return answer;
        },
        [&] { return now_; });
  }

  // Writes the stored check directly, as if it had been made the given time before now_. The
  // address contains "cached" and the version, so a test can see from a result's URL whether it
  // came from the store or from the fetch.
  void cache(const std::string& version, system_clock::duration age) {
    store_->Update([&](meta& m) {
      m.UpgradeCheckedAt = now_ - age;
      m.LatestVersion = version;
      m.UpgradeURL = "https://cached/" + version;
    });
  }

  // One constant serves both the stored stamp and the clock handed to the check, so ages are
  // exact. With a running clock the case of exactly six hours could not be tested.
  const system_clock::time_point now_ = system_clock::time_point(seconds(1'800'000'000));
  // Declared before store_, so the store is destroyed first and the directory it was opened on
  // afterwards.
  std::optional<base::TempDir> dir_;
  std::optional<MetaStore> store_;
  int fetches_ = 0;
};

// A stored version is reused while it is newer than the running one and at most six hours old. The
// fetch would offer 0.4.0 each time, so getting 0.3.0 shows that the store answered.
TEST_F(UpgradeCacheTest, NewerCachedVersionAnswersForSixHours) {
  cache("0.3.0", hours(5));
  upgradeCheckResult r = check("0.2.107", LatestRelease{"0.4.0", "https://fresh"});
  EXPECT_EQ(fetches_, 0);
  EXPECT_EQ(r.LatestVersion, "0.3.0");
  EXPECT_EQ(r.URL, "https://cached/0.3.0");

  cache("0.3.0", hours(6));  // exactly six hours is not more than six
  check("0.2.107", LatestRelease{"0.4.0", "https://fresh"});
  EXPECT_EQ(fetches_, 0);

  // One hour past the limit the fetch runs, and its version, address and the current time replace
  // all three stored fields.
  cache("0.3.0", hours(7));
  r = check("0.2.107", LatestRelease{"0.4.0", "https://fresh"});
  EXPECT_EQ(fetches_, 1);
  EXPECT_EQ(r.LatestVersion, "0.4.0");
  const meta m = store_->Get();
  EXPECT_EQ(m.UpgradeCheckedAt, now_);
  EXPECT_EQ(m.LatestVersion, "0.4.0");
  EXPECT_EQ(m.UpgradeURL, "https://fresh");
}

// Age alone does not make the store usable. A stored version equal to the running one is asked
// about again after one minute, and again right after the first fetch, so a release published in
// between is noticed at once.
TEST_F(UpgradeCacheTest, CacheThatOffersNothingNewerIsAskedAgainEveryTime) {
  cache("0.2.107", minutes(1));
  check("0.2.107", LatestRelease{"0.2.107", "u"});
  check("0.2.107", LatestRelease{"0.2.107", "u"});
  EXPECT_EQ(fetches_, 2);

  store_->Update([](meta& m) { m = meta{}; });  // never checked
  check("0.2.107", LatestRelease{"0.2.107", "u"});
  EXPECT_EQ(fetches_, 3);
}

// The cache is seven hours old to force the fetch. The stale 0.3.0 is not used as a fallback: the
// result carries the error and an empty version, and applyUpgradeCheck turns that into no value.
TEST_F(UpgradeCacheTest, FailedFetchReportsAndLeavesCacheAlone) {
  cache("0.3.0", hours(7));
  const meta before = store_->Get();
  const upgradeCheckResult r = check("0.2.107", base::Error("github api status 500"));
  ASSERT_TRUE(r.Err.has_value());
  EXPECT_EQ(r.Err->Message(), "github api status 500");
  EXPECT_TRUE(r.LatestVersion.empty());
  // The whole record is compared, so the time of the last check must not move either. A failure
  // that refreshed it would make the old version count as recent.
  EXPECT_EQ(store_->Get(), before);
  EXPECT_FALSE(applyUpgradeCheck(r, "0.2.107").has_value());
}

// An answer without a tag is a success, unlike a failed fetch, so the time of the check is stored.
// With no version to show, applyUpgradeCheck still gives no value.
TEST_F(UpgradeCacheTest, ReleaseWithoutTagIsCachedButShowsNothing) {
  const upgradeCheckResult r = check("0.2.107", LatestRelease{"", "https://page"});
  EXPECT_FALSE(r.Err.has_value());
  EXPECT_EQ(store_->Get().UpgradeCheckedAt, now_);
  EXPECT_FALSE(applyUpgradeCheck(r, "0.2.107").has_value());
}

// A usable result always gives a value here, and Available tells whether it is an upgrade. For an
// equal version the notice stays empty but LatestVersion is still filled in, so a caller must test
// Available and not just the presence of a value.
TEST(UpgradeNoticeTest, OnlyNewerVersionAddsTheLine) {
  MetaStore prefs("");
  // The notice takes no language argument and follows the last SetLang, so the language is set
  // before each expected text.
  SetLang("en", prefs);
  const auto newer = applyUpgradeCheck({"0.3.0", "https://page", std::nullopt}, "0.2.107");
  ASSERT_TRUE(newer.has_value());
  EXPECT_TRUE(newer->Available);
  EXPECT_EQ(newer->URL, "https://page");
  EXPECT_EQ(newer->Notice, "**New version available**: `v0.2.107` → `v0.3.0`\n```\nmivra upgrade\n```");

  const auto same = applyUpgradeCheck({"0.2.107", "https://page", std::nullopt}, "0.2.107");
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(same->Available);
  EXPECT_EQ(same->Notice, "");
  EXPECT_EQ(same->LatestVersion, "0.2.107");

  SetLang("zh", prefs);
  // An empty running version is shown as "dev". The notice puts the "v" in front itself, so
  // versions are passed without it.
  EXPECT_EQ(upgradeNotice("", "0.3.0"), "**新版本可用**: `vdev` → `v0.3.0`\n```\nmivra upgrade\n```");
}

// The fetch against a fake code host on loopback.
class ReleaseFetchTest : public ::testing::Test {
 protected:
  // All the addresses lead to the local server, so both the GitHub and the Gitee fetch stay on
  // this machine.
  ReleaseRepo repo() const {
    return ReleaseRepo{"acme", "tool", server_.Url(""), server_.Url("/raw"), server_.Url("")};
  }
  // No deadline is passed in, so the time limit seen in the slow host test is the fetch's own.
  base::Result<LatestRelease> github() { return fetchLatestReleaseGitHub(base::Context::Background(), repo()); }

  TestHttpServer server_;
  const std::string githubPath_ = "/repos/acme/tool/releases/latest";
};

// The leading "v" is dropped from the tag, the page address is taken as sent, and fields such as
// assets are ignored. The request carries no Authorization header.
TEST_F(ReleaseFetchTest, GitHubAnswerGivesVersionAndPage) {
  server_.Route(githubPath_, Answer::Text(R"({"tag_name":"v1.0.0","html_url":"https://example.test/r/v1.0.0",)"
                                          R"("assets":[{"name":"x"}]})"));
  auto r = github();
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Version, "1.0.0");
  EXPECT_EQ(r->URL, "https://example.test/r/v1.0.0");
  const auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "mivra-upgrade-check");
  EXPECT_FALSE(reqs[0].Header("Authorization").has_value());
}

TEST_F(ReleaseFetchTest, AnswersThatAreNotAReleaseFailOrGiveNoVersion) {
  struct Case {
    const char* name;
    Answer answer;
    const char* error;  // "" for success
    const char* version;
  };
  // The tag comes first and is valid, but the 70000-byte body exceeds 65536 bytes. Cut there, the
  // JSON lacks its closing quote and brace, so the answer fails as a whole and the tag is not
  // used.
  const std::string big = R"({"tag_name":"v9.0.0","body":")" + std::string(70000, 'x') + R"("})";
  // Escape sequences are removed before the tag is checked, which is why the third-party title
  // text vanishes and 1.2.3 passes. A missing tag is a success with an empty version, whereas a
  // tag that is present but malformed is an error.
  const Case cases[] = {
      {"not found", Answer::Text(R"({"message":"Not Found"})", 404), "github api status 404", ""},
      {"no tag", Answer::Text(R"({"html_url":"https://p"})"), "", ""},
      {"capital V kept", Answer::Text(R"({"tag_name":"V1.0.0"})"), "", "V1.0.0"},
      {"control sequences", Answer::Text(R"({"tag_name":"v1.2\u001b]0;pwned\u0007.3\u001b[2J"})"), "", "1.2.3"},
      {"over 64 KiB", Answer::Text(big), "decode release: invalid JSON", ""},
      {"not JSON", Answer::Text("<html>"), "decode release: invalid JSON", ""},
      {"tag not text", Answer::Text(R"({"tag_name":7})"), "decode release: value of the wrong type", ""},
      {"pre-release", Answer::Text(R"({"tag_name":"v1.4.0-rc.1+b7"})"), "", "1.4.0-rc.1+b7"},
      // A tag is shown in the notice and the status panel and built into
      // an address: anything but a plain version is refused.
      {"line feeds", Answer::Text(R"({"tag_name":"v1.2.3\n\n**run this**"})"),
       R"(decode release: tag is not a version: "v1.2.3\n\n**run this**")", ""},
      {"path", Answer::Text(R"({"tag_name":"1.0/../../x"})"), R"(decode release: tag is not a version: "1.0/../../x")",
       ""},
      {"words", Answer::Text(R"({"tag_name":"latest"})"), R"(decode release: tag is not a version: "latest")", ""},
      {"dangling suffix", Answer::Text(R"({"tag_name":"1.2-"})"), R"(decode release: tag is not a version: "1.2-")", ""},
  };
  for (const auto& c : cases) {
    // One answer is queued for one request, which keeps the answers in step with the cases.
    server_.Enqueue(githubPath_, c.answer);
    auto r = github();
    if (*c.error != '\0') {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().Message(), c.error) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().Message();
      EXPECT_EQ(r->Version, c.version) << c.name;
    }
  }
}

TEST_F(ReleaseFetchTest, SlowHostIsGivenUpAfterThreeSeconds) {
  Answer slow = Answer::Text(R"({"tag_name":"v1.0.0"})");
  // The delay is before the headers, so the limit has to cover waiting for the first byte of an
  // answer and not just reading a body.
  slow.header_delay = seconds(60);
  server_.Route(githubPath_, slow);
  const auto start = steady_clock::now();
  auto r = github();
  const auto took = steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  // The lower bound leaves 100 ms below three seconds for timer inaccuracy.
  EXPECT_GE(took, milliseconds(2900));
  EXPECT_LT(took, seconds(30));  // a stall bound: the answer comes after 60 s
}

// html_url is an object here, which would be a type error if it were read, so success shows that
// it is not. The page is built with the tag "v2.0.0" as sent, while Version loses the "v";
// building it from Version would name a different tag.
TEST_F(ReleaseFetchTest, GiteeBuildsThePageFromTheTagAsReceived) {
  const std::string path = "/api/v5/repos/acme/tool/releases/latest";
  server_.Route(path, Answer::Text(R"({"tag_name":"v2.0.0","html_url":{"not":"read"}})"));
  auto r = fetchLatestRelease(base::Context::Background(), "gitee", repo());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Version, "2.0.0");
  EXPECT_EQ(r->URL, server_.Url("/acme/tool/releases/tag/v2.0.0"));
  const auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, path);
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "mivra-upgrade-check");

  // The queued answer goes ahead of the standing route for the same path. Its body is empty, so
  // the message about status 403 shows that the status is checked before decoding.
  server_.Enqueue(path, Answer::Text("", 403));
  auto denied = fetchLatestReleaseGitee(base::Context::Background(), repo());
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().Message(), "gitee api status 403");
}

}  // namespace
}  // namespace mivra::tui

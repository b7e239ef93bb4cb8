// The preferences file: exact bytes, strict reading, the legacy language file
// and the cache that is read once.

#include "tui/meta.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/scoped_env.h"

namespace mivra::tui {
namespace {

using namespace std::chrono;

// Fields at their default are left out, which is why the files expected further down hold only
// what was set.
TEST(MetaEncodeTest, EmptyRecordIsAnEmptyObject) { EXPECT_EQ(EncodeMeta(meta{}), "{}"); }

// The time is written in the local zone; a POSIX zone string needs no database.
class LocalZone {
 public:
  // The C library keeps its own copy of the zone, so tzset has to run after TZ changes.
  explicit LocalZone(const char* tz) : env_(std::in_place, "TZ", tz) { tzset(); }
  // The variable must be restored before tzset reads it again. A plain member would be destroyed
  // only after this body, too late, hence the optional that can be reset here.
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<testing::ScopedEnv> env_;
};

TEST(MetaEncodeTest, FullRecordInKeyOrderWithSortedCapsAndNoFinalNewline) {
  // POSIX zone strings count west as positive, so -08:00 means eight hours ahead of UTC.
  LocalZone zone("CST-08:00");
  meta m;
  m.Lang = "en";
  // The seconds are 15:04:05 UTC, written as 23:04:05 with +08:00; the 500 milliseconds become .5
  // without trailing zeros.
  m.UpgradeCheckedAt = system_clock::time_point{seconds(1136214245) + milliseconds(500)};
  m.LatestVersion = "0.3.0";
  m.UpgradeURL = "https://example.com/a?b=1&c=<2>";
  // Inserted in the opposite order to the expected text: the keys sort by byte, so capital M comes
  // before m. Inside an entry a false vision is still written, unlike the false flags of the
  // record itself.
  m.ModelCaps["m@https://z"] = {true};
  m.ModelCaps["M@https://a"] = {false};
  m.ModelPin = "pro";
  m.HideStatus = true;
  m.ShowThinking = true;
  m.MousePassthrough = true;
  m.Sandbox = "docker";
  m.SandboxDockerImage = "img:1";
  m.WebDisabled = true;
  m.WebHost = "0.0.0.0";
  m.WebPort = 8080;
  const std::string want = R"({
  "lang": "en",
  "upgrade_checked_at": "2006-01-02T23:04:05.5+08:00",
  "latest_version": "0.3.0",
  "upgrade_url": "https://example.com/a?b=1\u0026c=\u003c2\u003e",
  "model_caps": {
    "M@https://a": {
      "vision": false
    },
    "m@https://z": {
      "vision": true
    }
  },
  "model_pin": "pro",
  "hide_status": true,
  "show_thinking": true,
  "mouse_passthrough": true,
  "sandbox": "docker",
  "sandbox_docker_image": "img:1",
  "web_disabled": true,
  "web_host": "0.0.0.0",
  "web_port": 8080
})";
  EXPECT_EQ(EncodeMeta(m), want);
  // Reading the text back must give an equal record, with the half second and the escaped
  // characters intact.
  auto back = DecodeMeta(want);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, m);
}

TEST(MetaDecodeTest, AnyMismatchFailsTheWholeRecord) {
  // One bad value is enough, even after a valid lang. A port must be written as a plain integer:
  // 1e3 is refused although its value is whole, and 9223372036854775808 is one more than a signed
  // 64-bit number holds. The last text needs its length given, 13 + 1 + 5 = 19 bytes, because a
  // view made from the bare literal would end at the NUL.
  const std::string_view bad[] = {
      R"({"lang":"en","web_port":"8080"})",
      R"({"lang":"en","web_port":80.5})",
      R"({"web_port":1e3})",
      R"({"web_port":9223372036854775808})",
      R"({"hide_status":"true"})",
      R"({"lang":1})",
      R"({"model_caps":[]})",
      R"({"model_caps":{"a":true}})",
      R"({"model_caps":{"a":{"vision":1}}})",
      R"({"upgrade_checked_at":"yesterday"})",
      R"({"lang":"en"} x)",
      R"([])",
      R"({"lang":"en")",
      "",
      // The JSON reader would stop at a NUL and take the rest as absent.
      std::string_view("{\"lang\":\"en\"}\0 junk", 19),
  };
  for (std::string_view text : bad) EXPECT_FALSE(DecodeMeta(text).ok()) << text;
}

TEST(MetaDecodeTest, UnknownKeysAndNullsAreIgnored) {
  // web_port appears twice: the null changes nothing and the later -1 is taken, as decoding
  // doesn't check the range. A null entry in model_caps still creates the key, with vision false,
  // and the time in year 1 is read as no time at all.
  auto m = DecodeMeta(R"({"future":{"x":[1]},"lang":"en","web_port":null,"model_caps":{"a":null},
                         "upgrade_checked_at":"0001-01-01T00:00:00Z","web_port":-1})");
  ASSERT_TRUE(m.ok()) << m.error().Message();
  EXPECT_EQ(m->Lang, "en");
  EXPECT_EQ(m->WebPort, -1);
  EXPECT_FALSE(m->UpgradeCheckedAt.has_value());
  EXPECT_EQ(m->ModelCaps.at("a"), modelCaps{false});
  EXPECT_TRUE(DecodeMeta("null").ok());
  // Broken UTF-8 inside a text does not cost the other preferences.
  auto broken = DecodeMeta("{\"web_host\":\"a\xff\",\"hide_status\":true}");
  ASSERT_TRUE(broken.ok());
  // The invalid byte is replaced by U+FFFD, three bytes in UTF-8.
  EXPECT_EQ(broken->WebHost, "a\xEF\xBF\xBD");
  EXPECT_TRUE(broken->HideStatus);
}

TEST(MetaDefaultsTest, WebHostAndModelPin) {
  struct Case {
    const char* pin;
    const char* want;
  };
  // The pin is trimmed and lowercased before it is compared, so " PRO " counts as "pro"; an
  // unknown or empty one becomes "auto".
  for (const Case& c : {Case{" PRO ", "pro"}, Case{"flash", "flash"}, Case{"Auto", "auto"},
                        Case{"fast", "auto"}, Case{"", "auto"}}) {
    meta m;
    m.ModelPin = c.pin;
    EXPECT_EQ(modelPinDefault(m), c.want) << c.pin;
  }
  meta m;
  // Trimming comes before the test for empty, so blanks alone give the loopback address.
  m.WebHost = "   ";
  EXPECT_EQ(webHost(m), "127.0.0.1");
  m.WebHost = " 0.0.0.0\t";
  EXPECT_EQ(webHost(m), "0.0.0.0");
}

class MetaStoreTest : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return base::paths::Join({home_.path(), ".mivra", name}); }
  // Writes past the store, the way another process or an editor would.
  void put(const char* name, std::string_view content) const {
    ASSERT_TRUE(base::MkdirAll(base::paths::Join({home_.path(), ".mivra"}), 0755).ok());
    ASSERT_TRUE(base::WriteFile(file(name), content, 0644).ok());
  }
  std::string read(const char* name) const { return base::ReadFile(file(name)).value_or("<missing>"); }

  base::TempDir home_ = std::move(base::TempDir::Create()).value();
};

TEST_F(MetaStoreTest, LegacyLanguageLivesInTheCacheUntilTheNextUpdate) {
  put("lang", "en\n");
  MetaStore store(home_.path());
  // Without a meta.json the first Get takes the language from the legacy file, less its newline,
  // and saves nothing.
  EXPECT_EQ(store.Get().Lang, "en");
  EXPECT_FALSE(base::Exists(file("meta.json")));
  // Update writes the whole cached record, so the legacy language reaches meta.json along with the
  // changed flag.
  store.Update([](meta& m) { m.HideStatus = true; });
  EXPECT_EQ(read("meta.json"), "{\n  \"lang\": \"en\",\n  \"hide_status\": true\n}");
  EXPECT_EQ(read("lang"), "en\n");  // only ever read
}

TEST_F(MetaStoreTest, LegacyLanguageAcceptsOnlyExactWords) {
  for (const char* content : {"EN", "english", "", " zh \n"}) {
    put("lang", content);
    // A store reads its files once, so each content needs a new one.
    MetaStore store(home_.path());
    // White space is trimmed but case must match. Rejected words give an empty language here, not
    // "zh"; that default is applied by the language lookup.
    EXPECT_EQ(store.Get().Lang, std::string(content) == " zh \n" ? "zh" : "") << content;
  }
}

TEST_F(MetaStoreTest, CorruptFileGivesDefaultsWithoutTheLegacyLanguageAndIsReplacedOnUpdate) {
  put("lang", "en");
  // The port given as a string fails the record, so the language and the flag next to it are lost
  // as well, and since the file exists the legacy "en" isn't used either.
  put("meta.json", R"({"lang":"en","hide_status":true,"web_port":"80"})");
  MetaStore store(home_.path());
  EXPECT_EQ(store.Get(), meta{});
  // The change is applied to the defaults, so the saved file has the port and nothing of the old
  // content.
  store.Update([](meta& m) { m.WebPort = 9000; });
  EXPECT_EQ(read("meta.json"), "{\n  \"web_port\": 9000\n}");
  EXPECT_FALSE(base::Exists(file("meta.json.tmp")));
}

TEST_F(MetaStoreTest, FileIsReadOnceAndCopiesDoNotSeeLaterChanges) {
  put("meta.json", R"({"model_caps":{"a@b":{"vision":true}}})");
  MetaStore store(home_.path());
  // This Get is what loads the file, so it has to come before the put below.
  meta copy = store.Get();
  put("meta.json", R"({"lang":"en"})");  // another process's write is not seen
  // The save writes the cached record over the file, so the "en" put there in between is gone from
  // disk too. The copy taken earlier has its own map and keeps true.
  store.Update([](meta& m) { m.ModelCaps["a@b"].Vision = false; });
  EXPECT_TRUE(copy.ModelCaps.at("a@b").Vision);
  EXPECT_EQ(store.Get().Lang, "");
  EXPECT_EQ(read("meta.json"), "{\n  \"model_caps\": {\n    \"a@b\": {\n      \"vision\": false\n    }\n  }\n}");
}

TEST_F(MetaStoreTest, RewriteKeepsTheModeTheUserGaveTheFile) {
  // A file that its owner may not write is replaced as well and stays 0444. That mode comes last,
  // so no later put has to write over a read-only file.
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}}) {
    put("meta.json", "{}");
    ASSERT_EQ(::chmod(file("meta.json").c_str(), mode), 0);
    MetaStore store(home_.path());
    store.Update([](meta& m) { m.WebPort = 9000; });
    struct stat st {};
    ASSERT_EQ(::stat(file("meta.json").c_str(), &st), 0);
    // The mask removes the file type bits that stat returns along with the mode.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read("meta.json"), "{\n  \"web_port\": 9000\n}");
  }
}

TEST_F(MetaStoreTest, TheProcessStoreFollowsHome) {
  base::TempDir other = std::move(base::TempDir::Create()).value();
  {
    // HOME is restored at the end of each block, and the process-wide functions must follow the
    // value in force at each call.
    testing::ScopedEnv home("HOME", home_.path());
    metaUpdate([](meta& m) { m.Lang = "en"; });
    EXPECT_EQ(metaPath(), file("meta.json"));
  }
  {
    testing::ScopedEnv home("HOME", other.path());
    // The other home has no files, so "en" showing up here would mean that the first home's cache
    // was used for it.
    EXPECT_EQ(metaGet().Lang, "");
    EXPECT_EQ(metaPath(), base::paths::Join({other.path(), ".mivra", "meta.json"}));
  }
  testing::ScopedEnv home("HOME", home_.path());
  EXPECT_EQ(metaGet().Lang, "en");
  EXPECT_EQ(read("meta.json"), "{\n  \"lang\": \"en\"\n}");
}

TEST(MetaStoreNoHomeTest, UnknownHomeKeepsChangesInMemoryOnly) {
  // An empty home gives an empty path: Update has nowhere to save but still changes the cache. The
  // language tests rely on this to reset the language.
  MetaStore store("");
  EXPECT_EQ(store.Path(), "");
  store.Update([](meta& m) { m.Lang = "en"; });
  EXPECT_EQ(store.Get().Lang, "en");
}

}  // namespace
}  // namespace mivra::tui

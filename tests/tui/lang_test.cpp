// The lookup's fallbacks, the language switch and the start-up language read
// from the preferences file.

#include "tui/lang.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/temp_home.h"
#include "tui/meta.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

// Writes ~/.mivra/<name> below home.
void putPref(const std::string& home, const char* name, const std::string& content) {
  // A failed ASSERT_ returns only from this helper: the failure is recorded, but the calling test
  // carries on.
  ASSERT_TRUE(base::MkdirAll(base::paths::Join({home, ".mivra"}), 0755).ok());
  ASSERT_TRUE(base::WriteFile(base::paths::Join({home, ".mivra", name}), content, 0644).ok());
}

// The language is process-wide: every test leaves it Chinese, without
// touching the real preferences file.
class LangTest : public ::testing::Test {
 protected:
  // The store has no home directory, so the switch back to Chinese is kept in memory and no file
  // is written.
  void TearDown() override {
    MetaStore scratch("");
    SetLang("zh", scratch);
  }

  // A file that can't be read gives a marker text, so a comparison fails with something readable
  // instead of ending the test.
  std::string read(const char* name) const {
    return base::ReadFile(base::paths::Join({home_.path(), ".mivra", name})).value_or("<missing>");
  }

  base::TempDir home_ = std::move(base::TempDir::Create()).value();
};

TEST_F(LangTest, LookupGivesTheKeyForUnknownKeysAndTextsWithVerbsAndPaddingAsWritten) {
  struct Case {
    const char* lang;
    const char* key;
    const char* want;
  };
  MetaStore prefs(home_.path());
  for (const Case& c : {
           Case{"zh", "no.such.key", "no.such.key"},
           Case{"en", "footer.idle", "footer.idle"},  // the idle status has no text
           Case{"en", "", ""},
           Case{"en", "lang.switched", "✓ Language switched: %s"},
           Case{"zh", "topic.shift",
                "会话主题已切换,建议 /new 开一段新对话 —— 旧话题的上下文对新问题只是噪音,还占着 "
                "%d%% 的窗口。"},
           Case{"en", "model.opt.flash", "flash  — pin flash (fast, cheap)"},
           Case{"zh", "review.no", "  [ NO  ]"},
           Case{"en", "misc.interrupted", "\n\n_Interrupted_\n\n"},
       }) {
    // The switch comes before the lookup because T has no language argument and reads the
    // process-wide one. What it returns is unformatted: %s and %d stay in place and %% is still
    // two signs, so filling them in is left to the caller.
    SetLang(c.lang, prefs);
    EXPECT_EQ(T(c.key), c.want) << c.lang << " " << c.key;
  }
}

TEST_F(LangTest, OnlyExactlyEnSelectsEnglishAndTheNormalisedChoiceIsSaved) {
  struct Case {
    const char* lang;
    const char* want;
    const char* copied;
  };
  // "EN" and the empty string each come right after an "en" row, so Chinese there has to come from
  // a real switch and not from the state left before.
  for (const Case& c : {Case{"en", "en", "✓ Copied"}, Case{"EN", "zh", "✓ 已复制"},
                        Case{"en", "en", "✓ Copied"}, Case{"", "zh", "✓ 已复制"},
                        Case{"english", "zh", "✓ 已复制"}, Case{"zh", "zh", "✓ 已复制"}}) {
    // A new store for each row starts from the file that the row before it saved, so each save
    // also has to replace an older choice.
    MetaStore prefs(home_.path());
    SetLang(c.lang, prefs);
    EXPECT_EQ(CurrentLang(), c.want) << c.lang;
    EXPECT_EQ(T("copy.done"), c.copied) << c.lang;
    // The file holds the normalised choice, not the argument: "EN" is saved as "zh".
    EXPECT_EQ(read("meta.json"), std::string("{\n  \"lang\": \"") + c.want + "\"\n}") << c.lang;
  }
}

TEST_F(LangTest, AFailedSaveStillSwitchesTheRunningProcess) {
  // A plain file where the directory should be makes it impossible to create meta.json below it,
  // whatever rights the test runs with.
  ASSERT_TRUE(base::WriteFile(base::paths::Join({home_.path(), ".mivra"}), "", 0644).ok());
  MetaStore prefs(home_.path());
  SetLang("en", prefs);
  EXPECT_EQ(T("copy.done"), "✓ Copied");
}

TEST_F(LangTest, StartUpLanguageIsEnglishOnlyForAnExactEnInThePreferencesOrTheLegacyFile) {
  struct Case {
    const char* name;
    const char* metaJson;  // nullptr: no file
    const char* legacy;    // nullptr: no file
    const char* want;
  };
  for (const Case& c : {
           Case{"en", R"({"lang":"en"})", nullptr, "en"},
           Case{"capitals", R"({"lang":"EN"})", nullptr, "zh"},
           Case{"longer word", R"({"lang":"english"})", nullptr, "zh"},
           Case{"empty value", R"({"lang":""})", nullptr, "zh"},
           Case{"no files", nullptr, nullptr, "zh"},
           Case{"legacy en with white space", nullptr, " en\n", "en"},
           Case{"legacy file beside preferences", "{}", "en", "zh"},
           Case{"corrupt preferences", R"({"lang":"en","web_port":"80"})", nullptr, "zh"},
       }) {
    // Each row gets its own home, so a file written for one row can't decide the next.
    base::TempDir home = std::move(base::TempDir::Create()).value();
    // Once meta.json exists the legacy file no longer counts: "{}" beside a legacy "en" gives
    // Chinese. In the corrupt row the port is a string, which fails the whole record, and the
    // valid "en" next to it is lost too.
    if (c.metaJson) putPref(home.path(), "meta.json", c.metaJson);
    if (c.legacy) putPref(home.path(), "lang", c.legacy);
    MetaStore prefs(home.path());
    EXPECT_EQ(loadLangFromDisk(prefs), c.want) << c.name;
  }
}

// Runs in a fresh process, so the language has never been set and the
// preferences are first read from this test's HOME.
TEST(LangStartUpDeathTest, ChineseUntilStartUpThenTheSavedLanguage) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so
  // nothing that earlier tests set in this process reaches it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempHome home;
  // The exit code tells which half failed: 1 for the state before start-up, 2 for the text after
  // InitLang. The file has to be written before InitLang, which is what reads it.
  EXPECT_EXIT(
      {
        if (CurrentLang() != "zh" || T("copy.done") != "✓ 已复制") std::exit(1);
        putPref(home.Path().string(), "meta.json", R"({"lang":"en"})");
        InitLang();
        std::exit(T("copy.done") == "✓ Copied" ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivra::tui

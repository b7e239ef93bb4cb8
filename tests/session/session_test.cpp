/*
 * Exercises the session store through real directories in a temporary home, comparing file bytes,
 * modes and error texts with what was asked of a Manager. A workspace path is folded to lower case
 * and hashed into a root directory; the default conversation lives in that root and the others
 * under conversations/, with a current file naming the one to reopen. Several tests open more than
 * one handle on a workspace to check what is kept on disk and what one handle holds against
 * another. History and state follow the conversation a handle is on, so the order of new, switch
 * and save calls decides where data lands.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/crypto.h"
#include "base/files.h"
#include "base/text.h"
#include "tests/session/temp_home.h"

namespace mivra::session {
namespace {

namespace fs = std::filesystem;
using testing::TempHomeTest;

class SessionTest : public TempHomeTest {
 protected:
  // The base SetUp comes first because workspace_ is built from home_. The capitals in Work/Proj
  // matter: they make the path differ from its folded form, which the tests on case and on the
  // legacy root need.
  void SetUp() override {
    TempHomeTest::SetUp();
    workspace_ = home_ + "/Work/Proj";
    fs::create_directories(workspace_);
  }
  // Opens workspace_ unless another path is given, with the shared test clock. An empty
  // TokenSource leaves token making to the Manager's own source. When opening fails, the test is
  // marked as failed and the caller gets a null pointer.
  std::shared_ptr<Manager> open(std::string_view ws = {}, TokenSource tokens = {}) {
    auto m = Manager::New(ws.empty() ? workspace_ : ws, ManagerOptions{clock(), std::move(tokens)});
    EXPECT_TRUE(m.ok()) << m.error().Message();
    return m.ok() ? *m : nullptr;
  }
  std::string sessions() const { return home_ + "/.mivra/sessions"; }

  std::string workspace_;
};

TEST_F(SessionTest, OpenMakesAPrivateRootNamedByTheFoldedPath) {
  auto m = open();
  const std::string want_id = SessionIDFor(base::ToLower(workspace_));
  EXPECT_EQ(m->SessionID(), want_id);
  EXPECT_EQ(m->RootDir(), sessions() + "/" + want_id);
  // The default conversation has no directory of its own; its files sit straight in the session
  // root.
  EXPECT_EQ(m->ConvDir(), m->RootDir());
  EXPECT_EQ(mode(m->RootDir()), 0700u);

  const std::string meta = readFile(m->RootDir() + "/meta.json");
  EXPECT_EQ(meta, "{\n  \"workspace\": \"" + workspace_ +
                      "\",\n  \"created_at\": \"2024-03-09T15:04:05.123456789+08:00\",\n"
                      "  \"last_seen_at\": \"2024-03-09T15:04:05.123456789+08:00\"\n}");
  EXPECT_EQ(mode(m->RootDir() + "/meta.json"), 0600u);

  // Reopening keeps created_at, moves last_seen_at; case variants and
  // unclean spellings of the path share the store.
  advance(std::chrono::hours(1));
  // The directory x is not created, so the last spelling needs ".." to be resolved on the text of
  // the path rather than by the file system.
  for (const std::string& ws : {home_ + "/WORK/proj", home_ + "/Work/./Proj/", home_ + "/work/x/../proj"}) {
    SCOPED_TRACE(ws);
    EXPECT_EQ(open(ws)->RootDir(), m->RootDir());
  }
  const MetaFile after = ParseMeta(readFile(m->RootDir() + "/meta.json"));
  EXPECT_EQ(FormatTimestamp(after.created_at), "2024-03-09T15:04:05.123456789+08:00");
  EXPECT_EQ(FormatTimestamp(after.last_seen_at), "2024-03-09T16:04:05.123456789+08:00");
  EXPECT_EQ(after.workspace, home_ + "/work/proj");  // the last opener's spelling
}

TEST_F(SessionTest, LegacyRootMovesOnlyWhenTheNewOneIsAbsent) {
  // The legacy name hashes the path with its capitals kept, the folded one hashes the lower-cased
  // path. If both gave the same name, the move below would prove nothing, hence the ASSERT_NE.
  const std::string legacy = sessions() + "/" + base::Sha1Hex(workspace_).substr(0, 16);
  const std::string folded = sessions() + "/" + SessionIDFor(workspace_);
  ASSERT_NE(legacy, folded);

  fs::create_directories(legacy);
  writeFile(legacy + "/summary", "old summary");
  EXPECT_EQ(open()->LoadSummary(), "old summary");
  EXPECT_FALSE(fs::exists(legacy));

  // Both present: the legacy one stays where it is.
  fs::create_directories(legacy);
  writeFile(legacy + "/summary", "older still");
  // The summary must still be the one moved over by the first open; taking the legacy root again
  // would overwrite the store in use.
  EXPECT_EQ(open()->LoadSummary(), "old summary");
  EXPECT_TRUE(fs::exists(legacy + "/summary"));
}

TEST_F(SessionTest, OpenFailsWhenTheRootCannotBeMade) {
  fs::create_directories(home_ + "/.mivra");
  writeFile(sessions(), "a file in the way");
  // Calls Manager::New directly, since open() would record the wanted failure as a test failure.
  // The rfind at position 0 compares the prefix of the message and leaves the rest of the text
  // open.
  auto m = Manager::New(workspace_, ManagerOptions{clock(), {}});
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().Message().rfind("mkdir session: ", 0), 0u) << m.error().Message();
}

TEST_F(SessionTest, CurrentFileIsTrimmed) {
  auto m = open();
  const struct {
    const char* content;
    const char* want;
  } cases[] = {{" \n default \r\n", "default"}, {"  \n\t", "default"}, {"", "default"},
               {"\n20240309-150405 \n", "20240309-150405"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The file is rewritten under an open handle, so CurrentConversation has to look at it again.
    // This handle has not held a conversation; one that has keeps its own, as a later test shows.
    // The last id has no directory and is returned all the same.
    writeFile(m->RootDir() + "/current", c.content);
    EXPECT_EQ(m->CurrentConversation(), c.want);
  }
}

TEST_F(SessionTest, NewConversationsInOneSecondGetDistinctIds) {
  auto m = open();
  std::vector<std::string> ids;
  // The clock stands still during the loop, so the second and third ids collide with the first and
  // take the suffixes -1 and -2. A new conversation also becomes the current one, which leaves the
  // last id in the current file, without a line end.
  for (int i = 0; i < 3; ++i) {
    auto id = m->NewConversation();
    ASSERT_TRUE(id.ok()) << id.error().Message();
    ids.push_back(*id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"20240309-150405", "20240309-150405-1", "20240309-150405-2"}));
  EXPECT_EQ(m->CurrentConversation(), "20240309-150405-2");
  EXPECT_EQ(readFile(m->RootDir() + "/current"), "20240309-150405-2");
  const std::string dir = m->RootDir() + "/conversations/20240309-150405-2";
  EXPECT_EQ(m->ConvDir(), dir);
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(readFile(dir + "/conv.json"),
            "{\n  \"created_at\": \"2024-03-09T15:04:05.123456789+08:00\",\n"
            "  \"last_seen_at\": \"2024-03-09T15:04:05.123456789+08:00\"\n}");

  // A new handle resumes the current conversation.
  EXPECT_EQ(open()->ConvDir(), dir);
}

TEST_F(SessionTest, SwitchingConversations) {
  auto m = open();
  const std::string id = *m->NewConversation();
  fs::create_directories(m->RootDir() + "/conversations");
  writeFile(m->RootDir() + "/conversations/20240101-000000", "a plain file");

  ASSERT_TRUE(m->SwitchConversation("").ok());
  EXPECT_EQ(m->ConvDir(), m->RootDir());
  EXPECT_EQ(readFile(m->RootDir() + "/current"), "default");
  EXPECT_TRUE(m->OnDefaultConversation());

  ASSERT_TRUE(m->SwitchConversation(id).ok());
  EXPECT_EQ(m->CurrentConversation(), id);

  // The name has a valid form and exists on disk; being a plain file is what rules it out. The
  // refused switch must leave both the current id and the conversation directory as they were.
  auto st = m->SwitchConversation("20240101-000000");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "conversation \"20240101-000000\" not found");
  EXPECT_EQ(m->CurrentConversation(), id);
  EXPECT_EQ(m->ConvDir(), m->RootDir() + "/conversations/" + id);

  ASSERT_TRUE(m->SwitchConversation("default").ok());
  EXPECT_TRUE(m->OnDefaultConversation());
}

TEST_F(SessionTest, IdsFromOutsideNeverLeaveTheStore) {
  auto m = open();
  const std::string id = *m->NewConversation();
  // Targets an attacker would like to reach: the root, the home, a sibling.
  fs::create_directories(home_ + "/victim");
  writeFile(home_ + "/victim/keep", "x");
  const std::string convs = m->RootDir() + "/conversations/";
  fs::create_directory_symlink(home_ + "/victim", convs + "20240101-000000");
  // Directories that exist but cannot stand for a conversation: hidden ones,
  // and names that would not survive the trimmed "current" file.
  for (const char* dir : {".hidden", " padded", "x"}) fs::create_directories(convs + dir);

  // Read relative to conversations/, ".." is the session root, "../.." the sessions directory, and
  // "../../../../victim" climbs past .mivra to the home and into victim. "20240309-150405/.."
  // passes through a conversation that does exist and lands on conversations/ itself.
  const std::string bad[] = {"..",
                       "../..",
                       "../../..",
                       "../../../../victim",
                       "/tmp",
                       "20240309-150405/../..",
                       "20240309-150405/..",
                       ".",
                       ".hidden",
                       " padded",
                       std::string("x\0y", 3),  // would be cut to "x"
                       "20240101-000000",       // a link out of the store
                       "default/..",
                       "20240309-150405\n",
                       "x/"};
  for (const std::string& b : bad) {
    SCOPED_TRACE(b);
    // The three operations share one message, so a malformed name reads the same as a missing one.
    // base::Quote builds the expected text because some names hold a newline or a NUL byte.
    const std::string want = "conversation " + base::Quote(b) + " not found";
    auto sw = m->SwitchConversation(b);
    ASSERT_FALSE(sw.ok());
    EXPECT_EQ(sw.error().Message(), want);
    auto rn = m->RenameConversation(b, "pwned");
    ASSERT_FALSE(rn.ok());
    EXPECT_EQ(rn.error().Message(), want);
    auto del = m->DeleteConversation(b);
    ASSERT_FALSE(del.ok());
    EXPECT_EQ(del.error().Message(), want);
  }
  EXPECT_EQ(m->CurrentConversation(), id);
  EXPECT_TRUE(fs::exists(home_ + "/victim/keep"));
  // A rename that followed the link would have left a conv.json in victim. The directory x has to
  // survive because "x\0y" cut at the NUL, or "x/" without its slash, would name it.
  EXPECT_FALSE(fs::exists(home_ + "/victim/conv.json"));
  EXPECT_TRUE(fs::exists(convs + "x"));
  EXPECT_TRUE(fs::exists(convs + ".hidden"));
  EXPECT_TRUE(fs::exists(m->RootDir() + "/meta.json"));
  EXPECT_TRUE(fs::exists(workspace_));
}

// A directory under conversations/ made by hand or by another tool is a
// conversation too, whatever its name.
TEST_F(SessionTest, ConversationDirectoriesOfAnyName) {
  auto m = open();
  const std::string convs = m->RootDir() + "/conversations/";
  std::vector<std::string> names = {"notes", "my chat", "代码审查", "a..b", "-x", "x\\y", "20240309-150405-abc"};
  for (const auto& n : names) fs::create_directories(convs + n);
  fs::create_directories(convs + ".hidden");
  std::vector<std::string> listed;
  for (const auto& c : m->ListConversations()) listed.push_back(c.ID);
  std::sort(listed.begin(), listed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listed, names);

  for (const auto& n : names) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(m->SwitchConversation(n).ok());
    EXPECT_EQ(m->ConvDir(), convs + n);
    EXPECT_EQ(open()->ConvDir(), convs + n);  // resumed by the next start
    // These directories start without a conv.json, so renaming has to create it. Deleting the
    // conversation the handle is on then drops the handle back to the default one, where the next
    // round starts.
    ASSERT_TRUE(m->RenameConversation(n, "title").ok());
    EXPECT_EQ(ReadConvMeta(convs + n).title, "title");
    ASSERT_TRUE(m->DeleteConversation(n).ok());
    EXPECT_FALSE(fs::exists(convs + n));
    EXPECT_TRUE(m->OnDefaultConversation());
  }
}

TEST_F(SessionTest, DeletingConversations) {
  auto m = open();
  const std::string a = *m->NewConversation();
  advance(std::chrono::seconds(1));
  const std::string b = *m->NewConversation();
  // Puts a history file into b, so the later delete has to remove a directory that is not empty.
  ASSERT_TRUE(m->SaveGob("history.gob", {StoredMessage{}}).ok());

  for (const char* id : {"", "default"}) {
    auto st = m->DeleteConversation(id);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Message(), "default conversation cannot be deleted");
  }
  EXPECT_EQ(m->CurrentConversation(), b);

  // Another conversation: the current one stays.
  ASSERT_TRUE(m->DeleteConversation(a).ok());
  EXPECT_FALSE(fs::exists(m->RootDir() + "/conversations/" + a));
  EXPECT_EQ(m->CurrentConversation(), b);

  // The current one: default first, then the directory goes.
  ASSERT_TRUE(m->DeleteConversation(b).ok());
  EXPECT_FALSE(fs::exists(m->RootDir() + "/conversations/" + b));
  EXPECT_EQ(readFile(m->RootDir() + "/current"), "default");
  EXPECT_EQ(m->ConvDir(), m->RootDir());

  auto again = m->DeleteConversation(b);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Message(), "conversation \"" + b + "\" not found");
}

TEST_F(SessionTest, TitlesAndTimes) {
  auto m = open();
  const std::string id = *m->NewConversation();
  advance(std::chrono::minutes(5));
  // Renaming trims the title and leaves last_seen_at alone, even though five minutes have passed.
  // SetConvTitle below differs on both counts: it keeps the spaces and moves last_seen_at to
  // 15:09:05.
  ASSERT_TRUE(m->RenameConversation(id, "  修复 <登录>  \n").ok());
  ConvMeta meta = ReadConvMeta(m->ConvDir());
  EXPECT_EQ(meta.title, "修复 <登录>");
  EXPECT_EQ(FormatTimestamp(meta.last_seen_at), "2024-03-09T15:04:05.123456789+08:00");
  EXPECT_NE(readFile(m->ConvDir() + "/conv.json").find("\\u003c"), std::string::npos);

  ASSERT_TRUE(m->SetConvTitle("  raw title ").ok());
  EXPECT_EQ(m->ConvTitle(), "  raw title ");
  meta = ReadConvMeta(m->ConvDir());
  EXPECT_EQ(FormatTimestamp(meta.created_at), "2024-03-09T15:04:05.123456789+08:00");
  EXPECT_EQ(FormatTimestamp(meta.last_seen_at), "2024-03-09T15:09:05.123456789+08:00");

  // Renaming the default conversation without a conv.json: created now, last
  // seen stays the zero time and is written as such.
  ASSERT_TRUE(m->RenameConversation("default", "home").ok());
  meta = ReadConvMeta(m->RootDir());
  EXPECT_EQ(meta.title, "home");
  EXPECT_EQ(FormatTimestamp(meta.created_at), "2024-03-09T15:09:05.123456789+08:00");
  EXPECT_TRUE(meta.last_seen_at.IsZero());
  EXPECT_NE(readFile(m->RootDir() + "/conv.json").find("\"0001-01-01T00:00:00Z\""), std::string::npos);
}

TEST_F(SessionTest, ListingConversations) {
  auto m = open();
  const std::string a = *m->NewConversation();
  advance(std::chrono::seconds(10));
  const std::string b = *m->NewConversation();
  ASSERT_TRUE(m->SwitchConversation(a).ok());
  advance(std::chrono::seconds(10));
  // The clock stands at 15:04:25 now. Since a was created at 15:04:05 and b at 15:04:15, a comes
  // first through its last-seen time and not through its creation time.
  m->TouchConv();

  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& c : m->ListConversations()) out.push_back(c.ID + (c.Active ? "*" : ""));
    return out;
  };
  // No default entry without its history file; newest last-seen first.
  EXPECT_EQ(ids(), (std::vector<std::string>{a + "*", b}));

  ASSERT_TRUE(m->SwitchConversation("default").ok());
  ASSERT_TRUE(m->SaveGob("history.gob", {}).ok());
  // A conversation without conv.json takes its history file's times; the
  // default one (no conv.json either) too.
  fs::remove(m->RootDir() + "/conversations/" + b + "/conv.json");
  const auto list = m->ListConversations();
  ASSERT_EQ(list.size(), 3u);
  for (const auto& c : list) {
    EXPECT_FALSE(c.LastSeenAt.IsZero()) << c.ID;
    EXPECT_FALSE(c.CreatedAt.IsZero()) << c.ID;
    EXPECT_EQ(c.Active, c.ID == "default");
  }
  // Real file times are "now" on the wall clock, far after the test clock.
  EXPECT_EQ(list[2].ID, a);
}

TEST_F(SessionTest, StateFieldsAndSideFiles) {
  auto m = open();
  EXPECT_EQ(m->LoadSummary(), "");
  EXPECT_EQ(m->LoadShadow(), (std::pair<std::string, int64_t>{"", 0}));
  EXPECT_FALSE(m->LoadUsage().has_value());
  EXPECT_FALSE(m->PrefixSnapshotTime().has_value());

  m->SaveUsage(1000, 200, 800, 200);
  m->SaveWorkingMode("code");
  m->SaveModelPin("pro");
  m->SaveShadow("prepared", 12);
  m->SavePrefixSnapshot("sig", "deepseek", "system prompt", "[tools]");
  EXPECT_EQ(m->LoadUsage(), (UsageSnapshot{1000, 200, 800, 200}));
  EXPECT_EQ(m->LoadWorkingMode(), "code");
  EXPECT_EQ(m->LoadModelPin(), "pro");
  EXPECT_EQ(m->LoadShadow(), (std::pair<std::string, int64_t>{"prepared", 12}));
  const PrefixSnapshot snap = m->LoadPrefixSnapshot();
  EXPECT_EQ(snap.signature, "sig");
  EXPECT_EQ(snap.model, "deepseek");
  EXPECT_EQ(snap.system_prompt, "system prompt");
  EXPECT_EQ(snap.tools_json, "[tools]");
  EXPECT_TRUE(m->PrefixSnapshotTime().has_value());
  // The shadow text, the system prompt and the tools JSON read back above but are absent here, so
  // they are kept outside state.json. The shadow leaves just its number, 12, in this file.
  EXPECT_EQ(readFile(m->RootDir() + "/state.json"),
            "{\n  \"last_usage\": {\n    \"prompt_tokens\": 1000,\n    \"completion_tokens\": 200,\n"
            "    \"prompt_cache_hit_tokens\": 800,\n    \"prompt_cache_miss_tokens\": 200\n  },\n"
            "  \"prefix_sig\": \"sig\",\n  \"prefix_model\": \"deepseek\",\n  \"working_mode\": \"code\",\n"
            "  \"model_pin\": \"pro\",\n  \"shadow_cut\": 12\n}");

  // Clearing empties the shadow file rather than removing it, and takes the shadow_cut key out of
  // the state instead of writing a 0.
  m->ClearShadow();
  EXPECT_TRUE(fs::exists(m->RootDir() + "/shadow"));
  EXPECT_EQ(readFile(m->RootDir() + "/shadow"), "");
  EXPECT_EQ(readFile(m->RootDir() + "/state.json").find("shadow_cut"), std::string::npos);
  EXPECT_EQ(m->LoadShadow(), (std::pair<std::string, int64_t>{"", 0}));

  // State is per conversation.
  ASSERT_TRUE(m->NewConversation().ok());
  EXPECT_EQ(m->LoadWorkingMode(), "");
  EXPECT_FALSE(m->LoadUsage().has_value());
}

TEST_F(SessionTest, LegacySummaryAndDamagedState) {
  auto m = open();
  writeFile(m->RootDir() + "/state.json", R"({"summary":"legacy","model_pin":"flash","unknown":[1]})");
  EXPECT_EQ(m->LoadSummary(), "legacy");
  // Saving an empty summary does not mask the summary key in state.json: loading falls back to
  // that key until a non-empty summary is saved.
  ASSERT_TRUE(m->SaveSummary("").ok());
  EXPECT_EQ(m->LoadSummary(), "legacy");
  ASSERT_TRUE(m->SaveSummary("fresh").ok());
  EXPECT_EQ(m->LoadSummary(), "fresh");

  // A setter keeps every other key, the legacy summary included.
  m->SaveWorkingMode("write");
  EXPECT_EQ(ParseState(readFile(m->RootDir() + "/state.json")).summary, "legacy");
  EXPECT_EQ(m->LoadModelPin(), "flash");

  // A damaged file reads as empty and the next setter replaces it.
  using namespace std::string_literals;
  // The s suffix keeps the full length of a literal; without it the junk after the NUL would be
  // lost. 18446744073709551615 is 2^64 - 1, too large for the signed 64-bit shadow value, and that
  // one bad number makes the valid model_pin beside it read as empty too.
  for (const std::string& damaged : {"{\"model_pin\": \"pro\""s, "{\"model_pin\": 5}"s, "[]"s, ""s,
                                     "{\"model_pin\": \"pro\", \"shadow_cut\": 18446744073709551615}"s,
                                     "{\"model_pin\": \"pro\"}\0junk"s}) {
    SCOPED_TRACE(damaged);
    writeFile(m->RootDir() + "/state.json", damaged);
    EXPECT_EQ(m->LoadModelPin(), "");
    EXPECT_EQ(m->LoadShadow().second, 0);
    m->SaveWorkingMode("plan");
    EXPECT_EQ(readFile(m->RootDir() + "/state.json"), "{\n  \"working_mode\": \"plan\"\n}");
  }
}

TEST_F(SessionTest, WebTokenIsMadeOnceAndNeverFaked) {
  int calls = 0;
  // The lambda counts its calls: opening does not ask for a token here, the first WebToken does.
  // After the failure no key is written, so a later handle can still make a token.
  auto failing = open({}, [&]() -> base::Result<std::string> {
    ++calls;
    return base::Error("entropy unavailable");
  });
  EXPECT_EQ(failing->WebToken(), "");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(readFile(failing->RootDir() + "/meta.json").find("web_token"), std::string::npos);

  auto m = open();
  const std::string token = m->WebToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(m->WebToken(), token);
  EXPECT_EQ(open()->WebToken(), token);  // kept across reopening
  EXPECT_EQ(ParseMeta(readFile(m->RootDir() + "/meta.json")).web_token, token);
  EXPECT_EQ(mode(m->RootDir() + "/meta.json"), 0600u);
  // Once stored, even a failing source gets the stored token.
  EXPECT_EQ(open({}, [] { return base::Result<std::string>(base::Error("x")); })->WebToken(), token);
}

// Opened for a session with the panel, the store makes its token as it opens
// and writes meta.json once, when WriteMeta is called; the token WebToken
// gives before that write is the one written and kept.
TEST_F(SessionTest, WebTokenMadeWhileOpeningIsTheOneWrittenAndKept) {
  // Builds a handle that leaves meta.json unwritten at open. makeToken decides whether the token
  // source is asked while opening or first by WebToken.
  auto forSession = [&](bool makeToken, TokenSource tokens) {
    ManagerOptions opts{clock(), std::move(tokens)};
    opts.make_web_token = makeToken;
    opts.defer_meta_write = true;
    auto m = Manager::New(workspace_, std::move(opts));
    EXPECT_TRUE(m.ok());
    return *m;
  };
  // The returned source holds calls by reference, so the counter has to outlive the managers that
  // own the source.
  auto failing = [](int& calls) {
    return [&calls]() -> base::Result<std::string> {
      ++calls;
      return base::Error("entropy unavailable");
    };
  };
  int calls = 0;
  auto none = forSession(true, failing(calls));
  EXPECT_EQ(none->WebToken(), "");
  none->WriteMeta();
  EXPECT_EQ(calls, 2);  // at open and in WebToken
  EXPECT_EQ(readFile(none->RootDir() + "/meta.json").find("web_token"), std::string::npos);
  // Removes the file just written, so the next handle finds no stored data and the checks that
  // meta.json is absent mean something.
  std::filesystem::remove(none->RootDir() + "/meta.json");

  auto m = forSession(true, {});
  EXPECT_FALSE(std::filesystem::exists(m->RootDir() + "/meta.json"));
  const std::string token = m->WebToken();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_FALSE(std::filesystem::exists(m->RootDir() + "/meta.json"));
  m->WriteMeta();
  MetaFile stored = ParseMeta(readFile(m->RootDir() + "/meta.json"));
  EXPECT_EQ(stored.web_token, token);
  EXPECT_EQ(stored.workspace, m->Workspace());
  EXPECT_EQ(forSession(true, failing(calls))->WebToken(), token);
  EXPECT_EQ(open()->WebToken(), token);

  // Without the token made at open, WebToken's token joins the pending write.
  std::filesystem::remove(m->RootDir() + "/meta.json");
  auto late = forSession(false, {});
  // The token is not on disk at this point: asking for it must not trigger the deferred write.
  const std::string lateToken = late->WebToken();
  EXPECT_FALSE(std::filesystem::exists(late->RootDir() + "/meta.json"));
  late->WriteMeta();
  EXPECT_EQ(ParseMeta(readFile(late->RootDir() + "/meta.json")).web_token, lateToken);
}

TEST_F(SessionTest, HistoryFollowsTheCurrentConversation) {
  auto m = open();
  StoredMessage msg;
  msg.Role = "user";
  msg.Content = "hi";
  ASSERT_TRUE(m->SaveGob("history.gob", {msg}).ok());
  EXPECT_EQ(mode(m->RootDir() + "/history.gob"), 0600u);
  ASSERT_TRUE(m->NewConversation().ok());
  // A conversation without history gives an error that IsNotExist recognises, not an empty list,
  // so a caller can tell a missing history file from a saved history with no messages.
  auto none = m->LoadGob("history.gob");
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::IsNotExist(none.error()));
  ASSERT_TRUE(m->SwitchConversation("default").ok());
  auto back = m->LoadGob("history.gob");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, std::vector<StoredMessage>{msg});
}

TEST(SessionIdTest, FoldsCaseCodePointByCodePoint) {
  // First 16 hex digits of the SHA-1 of the lower-cased path.
  EXPECT_EQ(SessionIDFor("/Users/Me/Proj"), "3153d5d22c200f56");
  EXPECT_EQ(SessionIDFor("/users/me/proj"), "3153d5d22c200f56");
  // Σ stands at the end of its word, where a lower-casing that looks at context gives ς. Going one
  // code point at a time gives σ, and thus a different hash.
  EXPECT_EQ(SessionIDFor("/home/ÄÖΣ/项目"), "3413c48ee8cb35fd");
}

TEST(ConversationIdTest, Format) {
  // The form of the id alone is judged, with no directory looked up. A leading dot is refused,
  // which covers "." and "..", while dots and spaces inside a name are accepted. The id is a
  // std::string so that one case can carry a NUL.
  const struct {
    std::string id;
    bool ok;
  } cases[] = {{"", true},
               {"default", true},
               {"20240309-150405", true},
               {"20240309-150405-12", true},
               {"my notes", true},
               {"a..b", true},
               {".", false},
               {"..", false},
               {".git", false},
               {"a/b", false},
               {"/tmp", false},
               {std::string("a\0b", 3), false},
               {" a", false},
               {"a\t", false}};
  for (const auto& c : cases) EXPECT_EQ(ValidConversationID(c.id), c.ok) << c.id;
}

// Two sessions of one workspace never share a conversation: each saves its
// own history there, and the later save would drop the other's turns.
TEST_F(SessionTest, AHeldConversationIsNeverOpenedByASecondHandle) {
  auto first = open();
  ASSERT_TRUE(first->HoldConversation());
  auto second = open();
  // Both handles start on the default conversation, and the first already has it. The second moves
  // on with NewConversation, which also takes hold of what it makes: the delete through the first
  // handle is refused further down.
  EXPECT_FALSE(second->HoldConversation());
  const std::string mine = *second->NewConversation();
  // The first keeps its conversation, whatever the "current" file now says.
  EXPECT_EQ(first->CurrentConversation(), "default");
  EXPECT_EQ(first->ConvDir(), first->RootDir());
  EXPECT_EQ(second->CurrentConversation(), mine);

  const std::string taken = "conversation \"default\" is open in another session";
  auto sw = second->SwitchConversation("default");
  ASSERT_FALSE(sw.ok());
  EXPECT_EQ(sw.error().Message(), taken);
  EXPECT_EQ(second->CurrentConversation(), mine);
  auto del = first->DeleteConversation(mine);
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().Message(), "conversation \"" + mine + "\" is open in another session");
  EXPECT_TRUE(fs::exists(first->RootDir() + "/conversations/" + mine));

  // A third handle finds both held; deleting its own conversation while the
  // default one is held moves it to a fresh one.
  auto third = open();
  EXPECT_FALSE(third->HoldConversation());
  advance(std::chrono::seconds(1));
  const std::string own = *third->NewConversation();
  ASSERT_TRUE(third->DeleteConversation(own).ok());
  EXPECT_NE(third->CurrentConversation(), own);
  EXPECT_NE(third->CurrentConversation(), "default");
  EXPECT_NE(third->CurrentConversation(), mine);

  // Once the first handle goes, its conversation is free again.
  first.reset();
  ASSERT_TRUE(second->SwitchConversation("default").ok());
  EXPECT_EQ(second->ConvDir(), second->RootDir());
}

// What a start resumes: the conversation whose history was saved last among
// those that got a message and that no other session holds; a conversation
// that never got one (a second session opened and closed without typing) is
// never it, wherever "current" points.
TEST_F(SessionTest, AStartResumesTheLastUsedConversationWithMessagesThatIsFree) {
  const std::vector<StoredMessage> said = {{.Role = "user", .Content = "hi"}};
  // History times are real file times, which advance() does not move, so age is made by setting
  // the file back.
  auto setMTime = [](const std::string& path, int minutesAgo) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  };
  auto worked = open();
  ASSERT_TRUE(worked->ResumeConversation());
  ASSERT_TRUE(worked->SaveGob("history.gob", said).ok());
  auto idle = open();
  EXPECT_FALSE(idle->ResumeConversation()) << "the only conversation with messages is held";
  // Leaves current pointing at a conversation whose history file exists and is the newest, yet
  // holds no message. Both handles are then released, so a hold cannot be what decides the next
  // resume.
  const std::string empty = *idle->NewConversation();
  ASSERT_TRUE(idle->SaveGob("history.gob", {}).ok());
  idle.reset();
  worked.reset();

  auto next = open();
  ASSERT_TRUE(next->ResumeConversation());
  EXPECT_EQ(next->CurrentConversation(), "default");
  EXPECT_EQ(next->ConvDir(), next->RootDir());
  // Resuming also rewrites current, which named the empty conversation until now.
  EXPECT_EQ(base::TrimSpace(*base::ReadFile(sessions() + "/" + next->SessionID() + "/current")), "default");

  // A conversation used after it comes back instead, unless another session
  // has it open.
  advance(std::chrono::minutes(1));
  ASSERT_TRUE(next->NewConversation().ok());
  ASSERT_TRUE(next->SaveGob("history.gob", said).ok());
  const std::string later = next->CurrentConversation();
  // Sets the default conversation's history ten minutes back. The two histories were saved within
  // moments of each other, and their file times alone might not tell them apart.
  setMTime(next->RootDir() + "/history.gob", 10);
  next.reset();
  auto again = open();
  ASSERT_TRUE(again->ResumeConversation());
  EXPECT_EQ(again->CurrentConversation(), later);
  auto beside = open();
  // The handle again still holds the later conversation, so the choice falls to the older default
  // one. The empty conversation is passed over even though its history file is newer.
  ASSERT_TRUE(beside->ResumeConversation());
  EXPECT_EQ(beside->CurrentConversation(), "default");
  EXPECT_NE(beside->CurrentConversation(), empty);
}

}  // namespace
}  // namespace mivra::session

/*
 * Checks the day-by-day chat journal through real files in a temporary home: what an append puts
 * on disk, and what the readers return from hand-written files. The fixture hands out Journal
 * objects that share the home directory and an adjustable clock, so a test steers file names and
 * timestamps by moving that clock. Reader tests write raw lines first and then compare the content
 * strings in order. The last test uses the real clock and runs a writer thread against a searching
 * main thread.
 */
#include "session/journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/session/temp_home.h"

namespace mivra::session {
namespace {

using testing::TempHomeTest;

class JournalTest : public TempHomeTest {
 protected:
  Journal journal() const { return Journal(home_, clock()); }
  // Joins the JSON by hand with no escaping, so the arguments must not hold quotes, backslashes or
  // control characters. The trailing newline is part of the result; callers that need an
  // unfinished line cut it off with substr.
  std::string line(std::string_view ts, std::string_view role, std::string_view content) {
    return "{\"ts\":\"" + std::string(ts) + "\",\"role\":\"" + std::string(role) + "\",\"content\":\"" +
           std::string(content) + "\"}\n";
  }
  static std::vector<std::string> contents(const std::vector<Entry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.Content);
    return out;
  }
};

TEST_F(JournalTest, AppendWritesOneCompactLinePerMessage) {
  const Journal j = journal();
  // The outer spaces must survive in the file and on reading back, although content of nothing but
  // whitespace is dropped below.
  ASSERT_TRUE(j.Append("user", "  a<b> & c\u2028 ").ok());
  advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(j.Append("assistant", "好").ok());
  // Dropped without an error: other roles and blank content.
  ASSERT_TRUE(j.Append("system", "note").ok());
  ASSERT_TRUE(j.Append("User", "note").ok());
  ASSERT_TRUE(j.Append("user", " \n\t\r\n").ok());

  const std::string path = home_ + "/2024-03-09.jsonl";
  EXPECT_EQ(readFile(path),
            "{\"ts\":\"2024-03-09T15:04:05.123456789+08:00\",\"role\":\"user\","
            "\"content\":\"  a\\u003cb\\u003e \\u0026 c\\u2028 \"}\n"
            "{\"ts\":\"2024-03-09T15:04:05.623456789+08:00\",\"role\":\"assistant\",\"content\":\"好\"}\n");
  EXPECT_EQ(mode(path), 0600u);

  const auto entries = ReadJSONL(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Content, "  a<b> & c\u2028 ");
  EXPECT_EQ(entries[0].Ts.offset_seconds, 8 * 3600);
  EXPECT_EQ(FormatTimestamp(entries[1].Ts), "2024-03-09T15:04:05.623456789+08:00");
}

TEST_F(JournalTest, MidnightStartsANewFile) {
  *now_ = TimePoint(std::chrono::seconds(1709999999));  // 23:59:59 local
  const Journal j = journal();
  ASSERT_TRUE(j.Append("user", "before").ok());
  // The same Journal carries on past midnight, so the file has to be picked at append time. One
  // second after 1709999999 it is 00:00:00 on 10 March at +08:00 but 16:00 on 9 March in UTC: the
  // local date names the file.
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(j.Append("user", "after").ok());
  EXPECT_EQ(contents(ReadJSONL(home_ + "/2024-03-09.jsonl")), std::vector<std::string>{"before"});
  EXPECT_EQ(contents(ReadJSONL(home_ + "/2024-03-10.jsonl")), std::vector<std::string>{"after"});
  EXPECT_EQ(readFile(home_ + "/2024-03-10.jsonl").substr(0, 35), "{\"ts\":\"2024-03-10T00:00:00+08:00\",\"");
}

TEST_F(JournalTest, ReaderSkipsBadLinesAndStopsAtAHugeOne) {
  const std::string ts = "2024-03-09T10:00:00+08:00";
  writeFile(home_ + "/2024-03-09.jsonl",
            line(ts, "user", "one") + "\n" + "{torn\n" + "{\"ts\":5,\"role\":\"user\",\"content\":\"x\"}\n" +
                "{\"ts\":\"not a time\",\"role\":\"user\",\"content\":\"x\"}\n" +
                std::string("{\"role\":\"user\",\"content\":\"nul\"}\0 junk\n", 38) +
                line(ts, "assistant", "two").insert(0, "") + line(ts, "user", "three").substr(0, 40) + "\r\n" +
                "{\"ts\":\"" + ts + "\",\"role\":\"user\",\"content\":\"crlf\"}\r\n" + line(ts, "user", "last"));
  // The explicit length 38 above keeps the bytes after the NUL in the test data. The 40-character
  // cut of "three" ends right after its "role" key, so that line is broken JSON closed by a CRLF.
  EXPECT_EQ(contents(ReadJSONL(home_ + "/2024-03-09.jsonl")),
            (std::vector<std::string>{"one", "two", "crlf", "last"}));

  // A line over 1 MiB ends that file; the older file is still read.
  writeFile(home_ + "/2024-03-10.jsonl",
            line(ts, "user", "kept") + line(ts, "user", std::string(kMaxJournalLine + 10, 'x')) +
                line(ts, "user", "lost"));
  EXPECT_EQ(contents(ReadJSONL(home_ + "/2024-03-10.jsonl")), std::vector<std::string>{"kept"});
  // Fewer than 100 user lines exist, so the walk takes in both files and returns the older day
  // first. The 10 March file counts although the test clock still stands on 9 March.
  const auto all = journal().LoadRecentTurns(100);
  EXPECT_EQ(contents(all), (std::vector<std::string>{"one", "two", "crlf", "last", "kept"}));

  // A last line without a line end counts; a missing file reads as empty.
  writeFile(home_ + "/2024-03-11.jsonl", line(ts, "user", "tail").substr(0, line(ts, "user", "tail").size() - 1));
  EXPECT_EQ(contents(ReadJSONL(home_ + "/2024-03-11.jsonl")), std::vector<std::string>{"tail"});
  EXPECT_TRUE(ReadJSONL(home_ + "/2024-01-01.jsonl").empty());
}

TEST_F(JournalTest, AppendAfterATornLastLineKeepsItsOwnLine) {
  // A crash in the middle of a write leaves a line without its end; the next
  // line must not be glued onto it.
  const std::string path = home_ + "/2024-03-09.jsonl";
  writeFile(path, line("2024-03-09T10:00:00+08:00", "user", "whole") + "{\"ts\":\"2024-03-09T11:00:00+08:00\",\"ro");
  // Both appends go through a fresh Journal, so nothing remembered from an earlier call can help:
  // the torn end has to be noticed from the file itself.
  ASSERT_TRUE(journal().Append("user", "after").ok());
  ASSERT_TRUE(journal().Append("assistant", "reply").ok());
  EXPECT_EQ(contents(ReadJSONL(path)), (std::vector<std::string>{"whole", "after", "reply"}));
}

TEST_F(JournalTest, RecentTurnsWalkBackToTheNthUserLine) {
  const std::string ts = "2024-03-08T10:00:00+08:00";
  writeFile(home_ + "/2024-03-08.jsonl", line(ts, "user", "u1") + line(ts, "assistant", "a1"));
  writeFile(home_ + "/2024-03-09.jsonl",
            line(ts, "user", "u2") + line(ts, "assistant", "a2") + line(ts, "user", "u3") +
                line(ts, "assistant", "a3a") + line(ts, "assistant", "a3b"));
  writeFile(home_ + "/notes.txt", line(ts, "user", "ignored"));
  const Journal j = journal();
  struct Case {
    int n;
    std::vector<std::string> want;
  };
  // Counting runs backwards over user lines, and the answers after them come along: n = 2 passes
  // u3, stops at u2 and returns five entries. n = 3 has to cross into the 8 March file, and 10
  // runs out of lines.
  const Case cases[] = {
      {0, {}},
      {-1, {}},
      {1, {"u3", "a3a", "a3b"}},
      {2, {"u2", "a2", "u3", "a3a", "a3b"}},
      {3, {"u1", "a1", "u2", "a2", "u3", "a3a", "a3b"}},
      {10, {"u1", "a1", "u2", "a2", "u3", "a3a", "a3b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(contents(j.LoadRecentTurns(c.n)), c.want);
  }
}

TEST_F(JournalTest, SearchOrderLimitsCaseAndModes) {
  // The same timestamp goes into all three files, so the 2024-03-09 dates expected below can only
  // come from the file name, not from the line's ts.
  const std::string ts = "2024-03-08T10:00:00+08:00";
  writeFile(home_ + "/2024-03-08.jsonl",
            line(ts, "user", "old Docker note") + line(ts, "assistant", "the docker sandbox"));
  writeFile(home_ + "/2024-03-09.jsonl",
            line(ts, "user", "DOCKER image pull") + line(ts, "assistant", "sandbox only") +
                line(ts, "user", "unrelated"));
  std::string many;
  for (int i = 0; i < 30; ++i) many += line(ts, "user", "bulk " + std::to_string(i));
  writeFile(home_ + "/2024-03-07.jsonl", many);
  const Journal j = journal();

  struct Case {
    const char* name;
    std::vector<std::string> keywords;
    const char* mode;
    int limit;
    std::vector<std::string> want;  // "date content"
  };
  const Case cases[] = {
      {"newest day first, file order within a day",
       {"docker"},
       "and",
       10,
       {"2024-03-09 DOCKER image pull", "2024-03-08 old Docker note", "2024-03-08 the docker sandbox"}},
      {"keyword in capitals", {"SANDBOX"}, "", 10, {"2024-03-09 sandbox only", "2024-03-08 the docker sandbox"}},
      {"and needs all", {"docker", "sandbox"}, "and", 10, {"2024-03-08 the docker sandbox"}},
      {"unknown mode means and", {"docker", "sandbox"}, "OR", 10, {"2024-03-08 the docker sandbox"}},
      {"or needs any",
       {"pull", "only"},
       "or",
       10,
       {"2024-03-09 DOCKER image pull", "2024-03-09 sandbox only"}},
      {"or without any hit", {"kubernetes", "helm"}, "or", 10, {}},
      {"limit", {"docker"}, "and", 1, {"2024-03-09 DOCKER image pull"}},
      {"role is not searched", {"assistant"}, "and", 10, {}},
      {"no keywords", {}, "and", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const auto& h : j.Search(c.keywords, c.mode, c.limit)) got.push_back(h.Date + " " + h.Entry.Content);
    EXPECT_EQ(got, c.want);
  }
  // A limit of 0 means 20; an empty keyword matches every line.
  EXPECT_EQ(j.Search({"bulk"}, "and", 0).size(), 20u);
  // 35 is the full count of lines: 30 bulk ones, 2 from 8 March and 3 from 9 March.
  EXPECT_EQ(j.Search({""}, "and", 50).size(), 35u);
}

TEST_F(JournalTest, SearchWhileAppendingSeesOnlyWholeLines) {
  const Journal j(home_);  // the real clock: every line lands in today's file
  constexpr int kLines = 300;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // EXPECT rather than ASSERT, because an early return from the lambda would skip done = true
    // and leave the main loop spinning.
    for (int i = 0; i < kLines; ++i) EXPECT_TRUE(j.Append("user", "needle " + std::string(3000, 'x')).ok());
    done = true;
  });
  size_t last = 0;
  while (!done) {
    const auto hits = j.Search({"needle"}, "and", 50);
    for (const auto& h : hits) ASSERT_EQ(h.Entry.Content.size(), 7u + 3000u);
    // The file holds user lines alone, so asking for kLines turns returns the full number written
    // so far. It may grow between rounds but must not drop.
    const size_t all = j.LoadRecentTurns(kLines).size();
    EXPECT_GE(all, last);
    last = all;
  }
  writer.join();
  EXPECT_EQ(j.LoadRecentTurns(kLines).size(), static_cast<size_t>(kLines));
}

}  // namespace
}  // namespace mivra::session

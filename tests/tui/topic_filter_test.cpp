// The topic filter: what a streamed reply shows, the same under any
// chunking, the topic and shift flag it keeps, and the end-of-turn hint.

#include "tui/topic_filter.h"

#include <random>

#include <gtest/gtest.h>

#include "tui/texts.h"

namespace mivra::tui {
namespace {

// Holds everything a caller can observe after a reply, so two ways of feeding the same text can be
// compared field by field.
struct Shown {
  std::string text;
  std::string topic;
  bool shift = false;
};

// Feeds the reply in pieces cut at the given offsets, then flushes.
Shown run(std::string_view reply, const std::vector<size_t>& cuts) {
  topicFilter f;
  Shown s;
  size_t at = 0;
  // Offsets must rise and stay within the reply, because c - at is unsigned and would wrap to a
  // huge length. With no offsets the loop is skipped and the reply goes in as one piece.
  for (size_t c : cuts) {
    s.text += f.feed(reply.substr(at, c - at));
    at = c;
  }
  s.text += f.feed(reply.substr(at));
  // feed holds back an ending that might belong to a tag, so the text is complete only after
  // flush, which has to come last.
  s.text += f.flush();
  s.topic = f.topic;
  s.shift = f.shift;
  return s;
}

Shown whole(std::string_view reply) { return run(reply, {}); }

// Starts at 1 so that no piece is empty, and returns no cuts for an empty or one-byte reply. The
// cuts also fall inside multi-byte characters.
std::vector<size_t> everyByte(std::string_view reply) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < reply.size(); ++i) cuts.push_back(i);
  return cuts;
}

// These replies are full of places where a cut could change the outcome: near misses, white space
// before a tag, tags that never close, several tags in a row and multi-byte text.
const char* const kReplies[] = {
    "Done.\n<topic shift=\"yes\">Fixing the parser</topic>",
    "Done.  \n\n<topic shift='no'>A</topic>  \n tail",
    "a <topi b <to c <topic>x</topic>\n\n<topic shift=yes> </topic>end",
    "<topic>first</topic><topic shift=\"true\">second</topic>  after",
    "unclosed  <topic shift=\"yes\">never closed",
    "half <topic shift=",
    "中文回答。\n<topic shift=\"no\">修复解析器</topic>",
    "trailing spaces only   \n\t",
    "<topical>x</topic> y",
    "",
};

// The unsplit reply is the reference. It is compared with single bytes and with 200 random
// splittings that cut at each offset with a chance of one in four. The fixed seed makes a failing
// splitting come up again on the next run.
TEST(TopicFilterTest, SameTextUnderAnyChunking) {
  std::mt19937 rng(20261217);
  for (std::string_view reply : kReplies) {
    const Shown want = whole(reply);
    const Shown bytes = run(reply, everyByte(reply));
    EXPECT_EQ(bytes.text, want.text) << reply;
    EXPECT_EQ(bytes.topic, want.topic) << reply;
    for (int round = 0; round < 200; ++round) {
      std::vector<size_t> cuts;
      for (size_t i = 1; i < reply.size(); ++i) {
        if (rng() % 4 == 0) cuts.push_back(i);
      }
      const Shown got = run(reply, cuts);
      ASSERT_EQ(got.text, want.text) << reply << " round " << round;
      ASSERT_EQ(got.topic, want.topic) << reply;
      ASSERT_EQ(got.shift, want.shift) << reply;
    }
  }
}

// White space on both sides of a complete tag is swallowed, so "a <topic>t</topic> \n b" shows as
// "ab". A blank body changes neither the topic nor the shift flag, which is why that row still
// ends with the flag of its first tag.
TEST(TopicFilterTest, Cases) {
  struct Case {
    const char* name;
    std::string reply;
    std::string text;
    std::string topic;
    bool shift;
  } cases[] = {
      {"tag at the end", "Done.\n<topic shift=\"yes\"> Fixing the parser </topic>", "Done.", "Fixing the parser",
       true},
      {"white space after a tag is dropped", "a <topic>t</topic> \n b", "ab", "t", false},
      {"blank body keeps the earlier topic", "<topic shift=yes>one</topic>x<topic shift=no>  </topic>", "x", "one",
       true},
      {"second body wins", "<topic shift=no>one</topic><topic shift=yes>two</topic>", "", "two", true},
      {"unclosed tag shown at flush", "hi  <topic>never", "hi  <topic>never", "", false},
      {"a longer word opens a tag", "x<topical>y</topic>z", "xz", "y", false},
      {"a near miss is text", "a <topi b", "a <topi b", "", false},
      {"case matters", "<TOPIC>x</TOPIC>", "<TOPIC>x</TOPIC>", "", false},
  };
  for (const auto& c : cases) {
    const Shown got = whole(c.reply);
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.topic, c.topic) << c.name;
    EXPECT_EQ(got.shift, c.shift) << c.name;
  }
}

// "<to" could still become a tag, so it waits together with the space before it, which would have
// to vanish with the tag. "day" settles the matter and releases all of it. Trailing white space
// waits in the same way until flush.
TEST(TopicFilterTest, PartialTagWaitsForTheNextPiece) {
  topicFilter f;
  EXPECT_EQ(f.feed("hello <to"), "hello");
  EXPECT_EQ(f.feed("day"), " <today");
  EXPECT_EQ(f.feed(" \n"), "");
  EXPECT_EQ(f.flush(), " \n");
}

// flush shows the unfinished tag as text and returns the state to 0, so the next feed starts
// outside a tag. Without that reset "<topic>b</topic>" would be read as the rest of the old one.
// The topic itself outlasts the flush.
TEST(TopicFilterTest, FlushKeepsTopicAndResetsTagState) {
  topicFilter f;
  f.feed("<topic>kept</topic>");
  EXPECT_EQ(f.feed("tool next <topic sh"), "tool next");
  EXPECT_EQ(f.flush(), " <topic sh");
  EXPECT_EQ(f.state, 0);
  EXPECT_EQ(f.topic, "kept");
  EXPECT_EQ(f.feed("<topic>b</topic>"), "");
  EXPECT_EQ(f.topic, "b");
}

// The result is the number of bytes at the end to hold back: a partial "<topic" and the white
// space before it. For "abc \n<top" that is 2 + 4 = 6. A complete "<topic" gives 0, since it is no
// longer a partial match.
TEST(TopicHoldBackTest, Cases) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {"abc", 0}, {"abc <", 2}, {"abc<topi", 5}, {"abc \n<top", 6}, {"abc  ", 2}, {"<topic", 0}, {"", 0}, {"  ", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(topicHoldBack(c.text), c.want) << c.text;
}

// Case, quotes and spaces around the equals sign do not matter, but the value must be the full
// "yes" or "true"; "y" is not enough.
TEST(TopicAttrYesTest, Cases) {
  struct Case {
    const char* attr;
    bool want;
  } cases[] = {
      {" shift=\"yes\"", true}, {" SHIFT = 'True'", true}, {" shift=yes", true}, {" Shift=\"YES\"", true},
      {" shift=\"no\"", false}, {" shift=y", false},       {"", false},          {" other=\"yes\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(topicAttrYes(c.attr), c.want) << c.attr;
}

// White space at the end is removed even when a tag never closes and stays as text. The streaming
// filter differs here, as its flush gives trailing white space back.
TEST(StripTopicTagsTest, StoredReplies) {
  EXPECT_EQ(stripTopicTags("Answer.\n\n<topic shift=\"no\">x</topic>\n"), "Answer.");
  EXPECT_EQ(stripTopicTags("Answer. <topic shift=\"no\">never closed  \n"), "Answer. <topic shift=\"no\">never closed");
}

// Tags in user and tool messages do not count, even in the very last message. An assistant reply
// without a tag does not clear the topic, so the search goes on to the one before it.
TEST(LastTopicOfTest, NewestAssistantTopic) {
  auto msg = [](std::string role, std::string content) {
    agent::ChatMessage m;
    m.Role = std::move(role);
    m.Content = std::move(content);
    return m;
  };
  std::vector<agent::ChatMessage> history = {
      msg("assistant", "a<topic>old</topic>"), msg("user", "<topic>user text</topic>"),
      msg("assistant", "b<topic>newer</topic>"), msg("assistant", "no tag"), msg("tool", "<topic>t</topic>")};
  EXPECT_EQ(lastTopicOf(history), "newer");
  EXPECT_EQ(lastTopicOf({}), "");
}

TEST(ApplyTurnTopicTest, HintOnlyForALargeFlaggedShift) {
  // The hint has a percentage filled in, so only the first ten bytes of its template are compared.
  const std::string hintPrefix = T("topic.shift").substr(0, 10);
  auto filter = [](std::string topic, bool shift) {
    topicFilter f;
    f.topic = std::move(topic);
    f.shift = shift;
    return f;
  };
  // The hint needs all of these at once: an earlier topic, a different new one, the shift flag, a
  // known window and a prompt at or above the threshold. Two rows one apart, 28427 and 28428, fix
  // the edge for a window of 65536.
  struct Case {
    const char* name;
    topicFilter f;
    std::string before;
    int64_t prompt;
    int64_t window;
    std::string after;
    bool hint;
  } cases[] = {
      {"no topic this turn keeps the old", filter("", true), "old", 60000, 65536, "old", false},
      {"first topic never hints", filter("new", true), "", 60000, 65536, "new", false},
      {"same topic never hints", filter("old", true), "old", 60000, 65536, "old", false},
      {"not flagged", filter("new", false), "old", 60000, 65536, "new", false},
      {"below the threshold", filter("new", true), "old", 28427, 65536, "new", false},
      {"at the threshold", filter("new", true), "old", 28428, 65536, "new", true},
      {"no window", filter("new", true), "old", 60000, 0, "new", false},
  };
  for (auto& c : cases) {
    // applyTurnTopic writes the new topic into its argument, so each row works on a copy. The
    // update happens whether or not a hint is returned.
    std::string topic = c.before;
    std::string hint = applyTurnTopic(c.f, topic, c.prompt, c.window);
    EXPECT_EQ(topic, c.after) << c.name;
    EXPECT_EQ(!hint.empty(), c.hint) << c.name;
    if (c.hint) {
      EXPECT_TRUE(hint.starts_with(hintPrefix)) << c.name;
    }
  }
  std::string topic = "old";
  const std::string hint = applyTurnTopic(filter("new", true), topic, 30000, 65536);
  EXPECT_NE(hint.find("45%"), std::string::npos) << hint;  // rounded down from 45.8
  // Neither the placeholder nor the doubled percent sign of the template may be left in the
  // finished text.
  EXPECT_EQ(hint.find("%d"), std::string::npos);
  EXPECT_EQ(hint.find("%%"), std::string::npos);
}

}  // namespace
}  // namespace mivra::tui

#include "agent/tokenizer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/compact.h"
#include "agent/o200k_split.h"
#include "agent/turn_messages.h"
#include "base/crypto.h"
#include "base/embed.h"
#include "base/text.h"
#include "embed/o200k_golden.h"

namespace mivra::agent {
namespace {

std::string_view golden(std::string_view name) {
  const base::EmbeddedFile* f = base::FindEmbedded(embed::o200k_golden(), name);
  EXPECT_NE(f, nullptr) << name;
  return f ? f->data : std::string_view();
}

// Lines "<field>\t<count>".
std::vector<std::pair<std::string, int64_t>> table(std::string_view name) {
  std::vector<std::pair<std::string, int64_t>> rows;
  for (const std::string& line : base::Split(golden(name), "\n")) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    rows.emplace_back(line.substr(0, tab), std::stoll(line.substr(tab + 1)));
  }
  return rows;
}

const O200kEncoder& encoder() {
  const O200kEncoder* enc = O200kEncoder::Shared();
  EXPECT_NE(enc, nullptr);
  return *enc;
}

// Counts made once by the reference encoder (see testdata/o200k/make_golden.js).
TEST(O200k, MatchesReferenceOnGoldenTexts) {
  const auto rows = table("counts.tsv");
  ASSERT_GE(rows.size(), 8u);
  for (const auto& [file, want] : rows) {
    EXPECT_EQ(encoder().Count(golden(file)), want) << file;
    EXPECT_EQ(EstTokens(golden(file)), want) << file;
  }
}

// Thousands of short random texts mixing every character class the split
// pattern tells apart: letters by case, marks, numbers, white space of all
// kinds, contractions, emoji and invalid bytes.
TEST(O200k, MatchesReferenceOnRandomTexts) {
  const auto rows = table("random.tsv");
  ASSERT_GE(rows.size(), 3000u);
  int failures = 0;
  for (const auto& [b64, want] : rows) {
    const auto text = base::Base64Decode(b64);
    ASSERT_TRUE(text.ok());
    const int64_t got = encoder().Count(*text);
    if (got != want && ++failures <= 20) ADD_FAILURE() << base::Quote(*text) << ": got " << got << ", want " << want;
  }
  EXPECT_EQ(failures, 0);
}

std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const size_t end = o200k::PieceEnd(text, i);
    out.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

TEST(O200k, SplitsLikeThePattern) {
  const struct {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"Hello world", {"Hello", " world"}},
      {"don't DON'T I'm", {"don't", " DON'T", " I'm"}},
      {"  hello", {" ", " hello"}},
      {"end   ", {"end", "   "}},
      {"x   \n\ny", {"x", "   \n\n", "y"}},
      {"a \n  b", {"a", " \n", " ", " b"}},
      {"1234567", {"123", "456", "7"}},
      {" !!!\n\n//x", {" !!!\n\n//", "x"}},
      {"\tfoo\nbar", {"\tfoo", "\n", "bar"}},
      {"HTTPServer", {"HTTPServer"}},
      {"ABC", {"ABC"}},
      {"中文,测试", {"中文", ",测试"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.text), c.want) << base::Quote(c.text);
}

TEST(O200k, RefusesAVocabularyWithAnotherPattern) {
  auto enc = O200kEncoder::FromVocabularyFile(R"({"pat_str":"\\s+","bpe_ranks":"! 0 YQ== Yg=="})");
  ASSERT_FALSE(enc.ok());
  EXPECT_EQ(enc.error().Message(), "vocabulary: unexpected split pattern");
}

// Lowest rank first, leftmost among equals; the same in short pieces and in
// pieces long enough for the heap.
TEST(O200k, MergesLowestRankFirstLeftmostAmongEquals) {
  const std::string json = R"({"pat_str":)" + nlohmann::json(std::string(o200k::kPattern)).dump() +
                           R"(,"bpe_ranks":"! 0 YQ== Yg== YWI= YWJhYg=="})";  // a b ab abab
  auto enc = O200kEncoder::FromVocabularyFile(json);
  ASSERT_TRUE(enc.ok()) << enc.error().Message();
  const auto repeat = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  EXPECT_EQ(enc->Count("ab"), 1);
  EXPECT_EQ(enc->Count("aab"), 2);                 // a + ab
  EXPECT_EQ(enc->Count("ababab"), 2);              // abab + ab, not ab + abab
  EXPECT_EQ(enc->Count(repeat("ab", 50)), 25);     // in place
  EXPECT_EQ(enc->Count(repeat("ab", 201)), 101);   // heap
  EXPECT_EQ(enc->Count(repeat("ab", 200) + "a"), 101);
}

// The table the program embeds is an image of the parsed one; read back it
// gives the same ranks, and an image of another layout or cut short is
// refused instead of read out of bounds.
TEST(BpeRanks, ImageRoundTripAndDamage) {
  auto parsed = BpeRanks::Parse("! 0 YQ== Yg== YWI= ! 10 YWJhYg==");  // a b ab, abab at 10
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message();
  const std::string image = parsed->Image();
  auto read = BpeRanks::FromImage(image, BpeRanks::ImageCheck::kFull);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  const auto rank = [](const BpeRanks& r, std::string_view s) {
    return r.Rank(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  for (std::string_view tok : {"a", "b", "ab", "abab", "ba", "abc"}) {
    EXPECT_EQ(rank(*read, tok), rank(*parsed, tok)) << tok;
  }
  EXPECT_EQ(rank(*read, "abab"), 10u);
  EXPECT_TRUE(read->Adjacent('a', 'b'));
  EXPECT_TRUE(read->Adjacent('b', 'a'));
  EXPECT_FALSE(read->Adjacent('b', 'b'));

  const std::string damaged[] = {image.substr(0, image.size() - 1), image.substr(0, 16), "x" + image.substr(1)};
  for (const std::string& d : damaged) {
    EXPECT_FALSE(BpeRanks::FromImage(d, BpeRanks::ImageCheck::kLayout).ok()) << d.size();
  }
}

// Tokens of three and four bytes live in their own table, keyed by their
// bytes zero-padded: a length must never be taken for another, and a token
// listed twice keeps its first rank there as in the big table.
TEST(BpeRanks, ShortTokensKeepLengthAndFirstRank) {
  // a b ab, "ab\0" at 3, abab at 4, "ab\0" again at 5, abc at 6, abcde at 7
  auto parsed = BpeRanks::Parse("! 0 YQ== Yg== YWI= YWIA YWJhYg== YWIA YWJj YWJjZGU=");
  ASSERT_TRUE(parsed.ok()) << parsed.error().Message();
  const std::string image = parsed->Image();
  auto read = BpeRanks::FromImage(image, BpeRanks::ImageCheck::kFull);
  ASSERT_TRUE(read.ok()) << read.error().Message();
  const struct {
    std::string_view text;
    uint32_t want;
  } cases[] = {
      {{"ab\0", 3}, 3},  {{"ab\0\0", 4}, BpeRanks::kNone}, {"abab", 4}, {"abc", 6},
      {{"abc\0", 4}, BpeRanks::kNone}, {"aba", BpeRanks::kNone}, {"abcde", 7}, {"abcd", BpeRanks::kNone},
  };
  for (const BpeRanks* r : {&*parsed, &*read}) {
    for (const auto& c : cases) {
      EXPECT_EQ(r->Rank(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()), c.want)
          << base::Quote(c.text);
    }
  }
  EXPECT_FALSE(BpeRanks::Parse("! 16777216 YWI=").ok());  // above the ranks a table can hold

  // A table of one short token has two slots, so a probe for the same bytes
  // one zero longer often starts on it.
  for (char c = 'a'; c <= 'p'; ++c) {
    const std::string token{c, c, '\0'}, longer{c, c, '\0', '\0'};
    auto one = BpeRanks::Parse("! 0 " + base::Base64Encode(token));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->Rank(reinterpret_cast<const unsigned char*>(token.data()), 3), 0u) << c;
    EXPECT_EQ(one->Rank(reinterpret_cast<const unsigned char*>(longer.data()), 4), BpeRanks::kNone) << c;
  }
}

// Runs of ASCII are checked for valid UTF-8 a word at a time: a bad or cut
// sequence anywhere after them, at any alignment, is still replaced. The
// text sits in a buffer of its exact size, so that a cut sequence taken for
// whole would be read past its end.
TEST(O200k, InvalidBytesAfterAsciiAreReplaced) {
  for (size_t lead = 0; lead < 20; ++lead) {
    for (std::string_view bad : {"\xff", "\xe4", "\xe4\xb8", "\xf0\x9f", "\xc3(", "\xed\xa0\x80"}) {
      for (size_t tail : {size_t{0}, lead % 9 + 1}) {
        const std::string text = std::string(lead, 'x') + std::string(bad) + std::string(tail, 'y');
        const auto exact = std::make_unique<char[]>(text.size());
        std::memcpy(exact.get(), text.data(), text.size());
        EXPECT_EQ(encoder().Count({exact.get(), text.size()}), encoder().Count(base::ToValidUTF8(text)))
            << base::Quote(text);
      }
    }
  }
}

ChatMessage countedMessage() {
  ChatMessage m;
  m.Role = "assistant";
  m.Content = "Reading the file now.";
  m.ReasoningContent = "The user wants the config.";
  m.ContentParts = {{.Type = "text", .Text = "part one"}};
  m.ToolCalls = {{.ID = "c1", .Type = "function", .Function = {"Read", R"({"path":"a.txt"})"}}};
  return m;
}

int64_t freshCount(ChatMessage m) {
  m.Tokens = TokenMemo{};
  return MsgTokens(m);
}

// A message's count is remembered and travels with its copies; a copy that
// was changed afterwards, in any counted field and even in place with the
// same length, must be counted again, never reported from the memo.
TEST(MsgTokens, RememberedCountNeverOutlivesAChange) {
  const struct {
    const char* name;
    void (*change)(ChatMessage&);
  } cases[] = {
      {"content replaced", [](ChatMessage& m) { m.Content = "A much longer content than before, with more words."; }},
      {"content byte in place", [](ChatMessage& m) { m.Content[3] = ' '; }},
      {"reasoning", [](ChatMessage& m) { m.ReasoningContent += " And more."; }},
      {"part text", [](ChatMessage& m) { m.ContentParts[0].Text = "part one, two, three and four"; }},
      {"part added", [](ChatMessage& m) { m.ContentParts.push_back({.Type = "text", .Text = "another part"}); }},
      {"call arguments", [](ChatMessage& m) { m.ToolCalls[0].Function.Arguments = R"({"path":"some/deeper/b.txt"})"; }},
      {"call name", [](ChatMessage& m) { m.ToolCalls[0].Function.Name = "ReadManyFilesAtOnce"; }},
      {"call removed", [](ChatMessage& m) { m.ToolCalls.clear(); }},
      {"text moved into a new part", [](ChatMessage& m) {
         m.ContentParts.push_back({.Type = "text", .Text = m.Content});
         m.Content.clear();
       }},
  };
  const ChatMessage original = countedMessage();
  const int64_t before = MsgTokens(original);
  for (const auto& c : cases) {
    ChatMessage copy = original;
    EXPECT_EQ(MsgTokens(copy), before) << c.name;
    c.change(copy);
    EXPECT_EQ(MsgTokens(copy), freshCount(copy)) << c.name;
  }
  EXPECT_EQ(MsgTokens(original), before);
}

// The memo is not part of the message's value: histories are compared, and
// stored and loaded again, whether they were counted or not.
TEST(MsgTokens, MemoDoesNotChangeEquality) {
  const ChatMessage counted = countedMessage();
  (void)MsgTokens(counted);
  EXPECT_EQ(counted, countedMessage());
}

// A shared history snapshot is const for everyone, and several threads
// estimate it at once while others copy it.
TEST(MsgTokens, SharedSnapshotCountedFromManyThreads) {
  std::vector<ChatMessage> history;
  for (int i = 0; i < 50; ++i) {
    ChatMessage m = countedMessage();
    m.Content += std::string(static_cast<size_t>(i) * 40, 'x') + " " + std::to_string(i);
    history.push_back(std::move(m));
  }
  int64_t want = 0;
  for (const ChatMessage& m : history) want += freshCount(m);
  const HistorySnapshot snap = Snapshot(history);
  std::vector<int64_t> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        const std::vector<ChatMessage> copy = *snap;
        got[t] = (t % 2 ? EstimateHistoryTokens(copy) : EstimateHistoryTokens(*snap));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int64_t g : got) EXPECT_EQ(g, want);
}

// The bound stands in for the count wherever a history is checked against a
// threshold, so it must never be below it: not for text whose tokens are
// single bytes, nor for invalid bytes, each counted as a replacement character.
TEST(HistoryTokensBound, NeverBelowTheCount) {
  const std::string cases[] = {
      "plain words in a sentence.",
      "a b c d e f g h i j k l m n o p",
      "中文的句子,标点也算。🙂👍🏽",
      "𠜎𠜱𠝹𠱓𠱸𠲖𠳏𪚥𪜀𪝋",  // rare characters of several tokens each
      std::string(40, '\xff'),
      "ok \xc3( \xe2\x82 \xf0\x9f\x98 half sequences",
      std::string(1, '\x80') + "\x80\x80\x80\x80",
  };
  for (const std::string& text : cases) {
    ChatMessage m;
    m.Content = text;
    m.ReasoningContent = text;
    m.ContentParts = {{.Type = "text", .Text = text}};
    m.ToolCalls = {{.ID = "c1", .Type = "function", .Index = 0, .Function = {.Name = "Read", .Arguments = text}}};
    const std::vector<ChatMessage> history = {m, m};
    EXPECT_GE(HistoryTokensBound(history), EstimateHistoryTokens(history)) << ::testing::PrintToString(text);
  }
  ChatMessage valid;
  valid.Content = "0123456789";
  EXPECT_EQ(HistoryTokensBound({valid}), 10);
}

TEST(EstTokens, EmptyAndFallback) {
  EXPECT_EQ(EstTokens(""), 0);
  EXPECT_EQ(FallbackTokens("0123456789"), 4);
  EXPECT_EQ(FallbackTokens("中文中文中"), 2);
  EXPECT_EQ(FallbackTokens("\xff\xfe"), 0);
}

}  // namespace
}  // namespace mivra::agent

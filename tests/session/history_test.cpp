#include "session/history.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "session/cbor.h"
#include "tests/session/temp_home.h"

namespace mivra::session {
namespace {

using testing::TempHomeTest;

StoredToolCall call(std::string id, int64_t index, std::string name, std::string args) {
  StoredToolCall c;
  c.ID = std::move(id);
  c.Type = "function";
  c.Index = index;
  c.Function = {std::move(name), std::move(args)};
  return c;
}

std::vector<StoredMessage> sampleHistory() {
  std::vector<StoredMessage> h(5);
  h[0].Role = "system";
  h[0].Content = "你是助手 <rules> & more";
  h[1].Role = "user";
  h[1].Content = "看这张图 [Image #1]";
  h[1].ContentParts.resize(2);
  h[1].ContentParts[0].Type = "text";
  h[1].ContentParts[0].Text = "看这张图";
  h[1].ContentParts[1].Type = "image_url";
  h[1].ContentParts[1].ImageURL = StoredImageURL{"data:image/png;base64,iVBOR"};
  h[1].ImagePaths = {"/home/u/.mivra/ocr/cache/a.png"};
  h[1].WorkingMode = "code";
  h[2].Role = "assistant";
  h[2].ReasoningContent = "thinking about it";
  h[2].ToolCalls = {call("call_1", 0, "Read", R"({"path":"a"})"), call("call_2", 2, "Bash", "{}")};
  h[3].Role = "tool";
  h[3].Content = "bytes \xff\xfe not utf-8";
  h[3].ToolCallID = "call_1";
  h[3].Name = "Read";
  h[4].Role = "tool";  // empty output, no reasoning
  h[4].ToolCallID = "call_2";
  h[4].Name = "Bash";
  return h;
}

class HistoryTest : public TempHomeTest {
 protected:
  std::string path() const { return home_ + "/history.gob"; }
};

TEST_F(HistoryTest, RoundTripKeepsEveryField) {
  const auto history = sampleHistory();
  ASSERT_TRUE(WriteHistoryFile(path(), history).ok());
  auto loaded = ReadHistoryFile(path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  EXPECT_EQ(*loaded, history);

  EXPECT_EQ(readFile(path()).substr(0, 4), "MVR1");
  EXPECT_EQ(mode(path()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));

  // An empty list is a valid history too.
  ASSERT_TRUE(WriteHistoryFile(path(), {}).ok());
  auto none = ReadHistoryFile(path());
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(HistoryTest, UnknownFieldsAreSkippedAndMissingOnesStayEmpty) {
  // A file written by a later version: an extra field of every kind on the
  // message, an extra field in a tool call, a tag, and fields left out.
  nlohmann::json msg = {{"Role", "assistant"},
                        {"Content", "ok"},
                        {"Future", {{"nested", {1, 2, 3}}, {"flag", true}}},
                        {"Score", 0.5},
                        {"ToolCalls", {{{"ID", "c"}, {"Function", {{"Name", "Read"}}}, {"Extra", nullptr}}}}};
  std::vector<uint8_t> body = nlohmann::json::to_cbor(nlohmann::json::array({msg}));
  std::string file = "MVR1" + std::string(body.begin(), body.end());
  writeFile(path(), file);

  auto loaded = ReadHistoryFile(path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  ASSERT_EQ(loaded->size(), 1u);
  const StoredMessage& m = (*loaded)[0];
  EXPECT_EQ(m.Role, "assistant");
  EXPECT_EQ(m.Content, "ok");
  EXPECT_TRUE(m.ReasoningContent.empty());
  ASSERT_EQ(m.ToolCalls.size(), 1u);
  EXPECT_EQ(m.ToolCalls[0].Function.Name, "Read");
  EXPECT_TRUE(m.ToolCalls[0].Function.Arguments.empty());
}

TEST_F(HistoryTest, SkipsUnknownItemsOfEveryCborForm) {
  // [ { "Role": "user", "X": {_ "a": 1 }, "B": h'0102', "T": 1(1700000001),
  //     "S": (_ "ab" "c"), "Content": 24("hi") } ]
  const std::string body =
      "\x81\xa6"
      "\x64Role\x64user"
      "\x61X\xbf\x61\x61\x01\xff"
      "\x61" "B\x42\x01\x02"
      "\x61T\xc1\x1a\x65\x53\xf1\x01"
      "\x61S\x7f\x62\x61\x62\x61\x63\xff"
      "\x67" "Content\xd8\x18\x62hi";
  auto loaded = DecodeHistory(body);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].Role, "user");
  EXPECT_EQ((*loaded)[0].Content, "hi");
}

TEST_F(HistoryTest, BadFilesGiveTheirErrors) {
  const std::string good = "MVR1" + EncodeHistory(sampleHistory());
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", "EOF"},
      {"one byte", "M", "unexpected EOF"},
      {"three bytes", "MVR", "unexpected EOF"},
      {"wrong magic", "GOB1rest", "invalid history magic: 474f4231"},
      {"truncated body", good.substr(0, good.size() / 2), "decode history: unexpected EOF"},
      {"not a list", "MVR1" + std::string("\xa0", 1), "decode history: want a list of messages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path(), c.bytes);
    auto loaded = ReadHistoryFile(path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().Message(), c.want);
  }
  writeFile(path(), "");
  EXPECT_TRUE(ReadHistoryFile(path()).error().Is(ErrEOF()));
  writeFile(path(), good.substr(0, good.size() - 1));
  EXPECT_TRUE(ReadHistoryFile(path()).error().Is(ErrUnexpectedEOF()));

  auto missing = ReadHistoryFile(home_ + "/nope.gob");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::IsNotExist(missing.error()));
}

TEST_F(HistoryTest, KnownFieldOfTheWrongKindIsAnError) {
  nlohmann::json msg = {{"Role", 7}};
  std::vector<uint8_t> body = nlohmann::json::to_cbor(nlohmann::json::array({msg}));
  writeFile(path(), "MVR1" + std::string(body.begin(), body.end()));
  auto loaded = ReadHistoryFile(path());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().Message(), "decode history: field Role: malformed CBOR: want text");
}

// A list of n copies of item: the message list itself when key is empty,
// else the list under key in the one message of the list.
std::string repeated(std::string_view key, size_t n, std::string_view item) {
  std::string out;
  cbor::Writer w(out);
  if (!key.empty()) {
    w.Head(cbor::kArray, 1);
    w.Head(cbor::kMap, 1);
    w.Text(key);
  }
  w.Head(cbor::kArray, n);
  for (size_t i = 0; i < n; ++i) out.append(item);
  return out;
}

// One byte of a damaged file must not turn into hundreds of bytes of memory.
TEST_F(HistoryTest, DecodedSizeIsBoundedByTheFileSize) {
  constexpr size_t kN = 1 << 20;
  const struct {
    const char* name;
    std::string body;
  } amplifying[] = {
      {"empty messages", repeated("", kN, "\xa0")},
      {"empty tool calls", repeated("ToolCalls", kN, "\xa0")},
      {"empty content parts", repeated("ContentParts", kN, "\xa0")},
  };
  for (const auto& c : amplifying) {
    SCOPED_TRACE(c.name);
    auto loaded = DecodeHistory(c.body);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().Message(), "decode history: decoded size exceeds 32 times the file size");
  }

  // Real histories stay far below the bound, even many short messages; and a
  // tiny file may hold a few empty records.
  StoredMessage ok;
  ok.Role = "user";
  ok.Content = "ok";
  const std::vector<StoredMessage> chatty(20000, ok);
  auto loaded = DecodeHistory(EncodeHistory(chatty));
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  EXPECT_EQ(*loaded, chatty);
  const std::vector<StoredMessage> blanks(3);
  EXPECT_EQ(DecodeHistory(EncodeHistory(blanks)).value_or(std::vector<StoredMessage>{}), blanks);
}

// Files cannot grow while it lives; a write past the limit fails with EFBIG
// instead of raising SIGXFSZ.
class NoFileGrowth {
 public:
  NoFileGrowth() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileGrowth() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }
  NoFileGrowth(const NoFileGrowth&) = delete;
  NoFileGrowth& operator=(const NoFileGrowth&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_ = SIG_DFL;
};

TEST_F(HistoryTest, FailedSaveLeavesTheOldFile) {
  ASSERT_TRUE(WriteHistoryFile(path(), sampleHistory()).ok());
  {
    // No byte may be written (root included): the save fails mid-write.
    const NoFileGrowth limit;
    EXPECT_FALSE(WriteHistoryFile(path(), {}).ok());
  }
  auto loaded = ReadHistoryFile(path());
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, sampleHistory());
}

}  // namespace
}  // namespace mivra::session

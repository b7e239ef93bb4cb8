/*
 * Checks how the server list in .mivra/mcp.json is read, changed and validated. Each test has a
 * temporary home, so LoadConfig, AddServer and DeleteServer work on a file of its own, which the
 * test writes by hand and reads back as raw text. One rule runs through the tests: a change that
 * is refused or has nothing to do leaves the file byte for byte as it was, or uncreated.
 */
#include "mcp/server_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_home.h"

namespace mivra::mcp {
namespace {

class ServerListFile : public mivra::testing::TempHomeTest {
 protected:
  std::string path() const { return (home_.Path() / ".mivra" / "mcp.json").string(); }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const std::string& text) const {
    std::filesystem::create_directories(home_.Path() / ".mivra");
    std::ofstream(path(), std::ios::binary) << text;
  }
  mode_t mode() const {
    struct stat st {};
    // EXPECT and not ASSERT, which can only be used in functions returning void.
    EXPECT_EQ(::stat(path().c_str(), &st), 0);
    // Drops the file type bits and keeps the nine permission bits.
    return st.st_mode & 0777;
  }
  static std::vector<std::string> names(const std::vector<ServerConfig>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.Name);
    return out;
  }
};

TEST_F(ServerListFile, FirstAddCreatesThePrivateFileWithOnlyTheKeysInUse) {
  ASSERT_TRUE(LoadConfig()->empty());
  ASSERT_TRUE(AddServer({"fs", "npx", {"-y", "server"}, {}, "", {{"X", "unused"}}}).ok());
  ASSERT_TRUE(AddServer({"web", "", {}, {}, "https://h/mcp?a=1&b=<2>", {}}).ok());
  EXPECT_EQ(read(),
            "{\n  \"servers\": [\n    {\n      \"name\": \"fs\",\n      \"command\": \"npx\",\n"
            "      \"args\": [\n        \"-y\",\n        \"server\"\n      ],\n"
            "      \"headers\": {\n        \"X\": \"unused\"\n      }\n    },\n"
            "    {\n      \"name\": \"web\",\n      \"url\": \"https://h/mcp?a=1\\u0026b=\\u003c2\\u003e\"\n"
            "    }\n  ]\n}");
  EXPECT_EQ(mode(), 0600u);
  auto list = LoadConfig();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->at(1).URL, "https://h/mcp?a=1&b=<2>");
}

TEST_F(ServerListFile, AddReplacesTheFirstOfTheNameInPlaceAndDeleteRemovesEveryOne) {
  write(R"({"servers":[{"name":"a","command":"x","env":{"K":"V"}},{"name":"b"},{"name":"a","command":"y"}],"extra":1})");
  ASSERT_TRUE(AddServer({"a", "z", {}, {}, "", {}}).ok());
  ASSERT_TRUE(AddServer({"c", "w", {}, {}, "", {}}).ok());
  auto list = LoadConfig();
  ASSERT_TRUE(list.ok());
  // The new "a" takes the place of the first one, the second "a" stays as it was, and the unknown
  // "c" goes to the end.
  EXPECT_EQ(names(*list), (std::vector<std::string>{"a", "b", "a", "c"}));
  EXPECT_EQ(list->at(0), (ServerConfig{"a", "z", {}, {}, "", {}}));  // not merged with the old env
  EXPECT_EQ(list->at(2).Command, "y");

  auto found = DeleteServer("a");
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(*found);
  EXPECT_EQ(names(*LoadConfig()), (std::vector<std::string>{"b", "c"}));
}

TEST_F(ServerListFile, DeletingAnAbsentNameWritesNothing) {
  // The compact layout and the extra key would not survive a save, so finding the same text again
  // proves that none took place.
  const std::string text = R"({"servers":[{"name":"b","junk":true}]})";
  write(text);
  ::chmod(path().c_str(), 0644);
  auto found = DeleteServer("a");
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(*found);
  EXPECT_EQ(read(), text);
  ASSERT_TRUE(DeleteServer("b").ok());
  // Removing the last server leaves an empty list, not a missing file.
  EXPECT_EQ(read(), "{\n  \"servers\": []\n}");
  EXPECT_EQ(mode(), 0600u);  // a save narrows a wider hand-made file
}

TEST_F(ServerListFile, EmptyFormsLoadAsNoServersAndBrokenOnesFailClearly) {
  for (const char* empty : {"{}", R"({"servers":null})", "null"}) {
    write(empty);
    auto list = LoadConfig();
    ASSERT_TRUE(list.ok()) << empty;
    EXPECT_TRUE(list->empty()) << empty;
  }
  // In turn: cut-off JSON, a list that is an object, a name that is a number, and arguments that
  // are a string.
  for (const char* broken : {"{", R"({"servers":{}})", R"({"servers":[{"name":1}]})", R"({"servers":[{"args":"x"}]})"}) {
    write(broken);
    auto list = LoadConfig();
    ASSERT_FALSE(list.ok()) << broken;
    EXPECT_EQ(list.error().Message().rfind("mcp.json 解析失败: ", 0), 0u) << list.error().Message();
    // Nothing is written over a file that could not be read.
    EXPECT_FALSE(AddServer({"n", "c", {}, {}, "", {}}).ok());
    EXPECT_EQ(read(), broken);
  }
}

TEST_F(ServerListFile, NamesThatCannotBecomeFunctionNamesAreRefused) {
  // A published name is "mcp__", the server, "__" and the tool. With 56 letters that is 5 + 56 + 2
  // = 63, which leaves one character for the tool within the limit of 64; 57 would leave none.
  const std::string longest(56, 'a');
  for (const std::string& ok : {std::string("fs"), std::string("My-server_2"), longest}) {
    EXPECT_TRUE(ValidateServerName(ok).ok()) << ok;
  }
  for (const std::string& bad : {std::string(""), std::string("a b"), std::string("a.b"), std::string("a/b"),
                                 std::string("名字"), longest + "a"}) {
    EXPECT_FALSE(ValidateServerName(bad).ok()) << bad;
    EXPECT_FALSE(AddServer({bad, "cmd", {}, {}, "", {}}).ok()) << bad;
  }
  // The names were checked before anything was written, so not even an empty list exists.
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(ServerListFile, HeadersThatCouldSplitTheRequestAreRefused) {
  // A tab is a control character too, but is allowed inside a value.
  const std::map<std::string, std::string> good = {{"Authorization", "Bearer a\tb"}, {"X-Api-Key", "k=1; q"}};
  EXPECT_TRUE(ValidateHeaders(good).ok());
  // The first four break the value: line breaks, a NUL (built with its length, or the string would
  // end there) and DEL. The last three break the name: a space, a colon, and no name at all.
  const std::map<std::string, std::string> bad[] = {
      {{"X-Token", "t\r\nX-Evil: 1"}}, {{"X-Token", "a\nb"}}, {{"X-Token", std::string("a\0b", 3)}},
      {{"X-Token", "a\x7f"}},         {{"X Token", "v"}},      {{"X-Token:", "v"}},
      {{"", "v"}},
  };
  for (const auto& headers : bad) {
    auto st = ValidateHeaders(headers);
    ASSERT_FALSE(st.ok()) << headers.begin()->first;
    EXPECT_EQ(st.error().Message().rfind("MCP header ", 0), 0u) << st.error().Message();
    // The same check guards saving, so such a header does not get into the file this way.
    EXPECT_FALSE(AddServer({"web", "", {}, {}, "http://h/mcp", headers}).ok()) << headers.begin()->first;
  }
  EXPECT_FALSE(std::filesystem::exists(path()));
}

}  // namespace
}  // namespace mivra::mcp

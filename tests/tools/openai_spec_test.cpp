/*
 * Checks how tool definitions become the JSON of a request and how that JSON is read back. The
 * write limit and the MCP tool list are settings that outlive a single test, so tests set the
 * values they depend on before building specs, and those that install other values put the
 * defaults back at the end. The built-in list is compared byte for byte with a stored file; the
 * other tests pin single rules of the format.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "tools/openai_spec.h"
#include "tools/registry.h"

namespace mivra::tools {
namespace {

const std::string kGolden = std::string(MIVRA_TESTS_DIR) + "/tools/testdata/tools.golden.json";

// The whole built-in tool list exactly as a request carries it. Run with
// MIVRA_UPDATE_GOLDEN=1 to rewrite the file after an intended change, then
// review the diff.
TEST(ToolSpecs, BuiltinListMatchesGoldenBytes) {
  SetWriteContentLimit(0);
  SetMCPTools({});
  std::string got = ToolSpecsJSON(AllToolSpecs());
  EXPECT_EQ(ToolSpecsJSON(AllToolSpecs()), got);  // stable across calls
  // Setting the variable to any value, even an empty one, triggers the rewrite. The comparison
  // below then reads the file just written.
  if (std::getenv("MIVRA_UPDATE_GOLDEN")) {
    ASSERT_TRUE(base::WriteFile(kGolden, got + "\n", 0644).ok());
  }
  // The stored file ends in a newline that the JSON itself lacks, hence the added one on both the
  // write and the compare.
  auto want = base::ReadFile(kGolden);
  ASSERT_TRUE(want.ok()) << want.error().Message();
  EXPECT_EQ(got + "\n", *want);
}

TEST(ToolSpecs, WireRules) {
  SetWriteContentLimit(0);
  SetMCPTools({});
  std::string all = ToolSpecsJSON(AllToolSpecs());
  EXPECT_EQ(all.find_first_of("\n\t<>&"), std::string::npos);
  EXPECT_NE(all.find("\\u003cworkspace\\u003e"), std::string::npos);
  EXPECT_NE(all.find("\\u0026"), std::string::npos);

  auto specText = [&](std::string_view name) { return ToolSpecsJSON({ToOpenAISpec(*Find(name))}); };
  // A tool with no mandatory parameter omits the key altogether instead of sending an empty list.
  EXPECT_EQ(specText("Tree").find("\"required\""), std::string::npos);
  EXPECT_NE(specText("List").find(R"("required":["path"])"), std::string::npos);
  EXPECT_TRUE(specText("Tree").starts_with(R"([{"type":"function","function":{"name":"Tree","description":)"));
  EXPECT_NE(specText("Tree").find(R"("parameters":{"type":"object","properties":{"depth":{"type":"integer",)"),
            std::string::npos);
}

TEST(ToolSpecs, WriteLimitFillsThePlaceholder) {
  const Tool& write = *Find("Write");
  ASSERT_NE(write.Description.find("{{WRITE_LIMIT}}"), std::string::npos);
  SetWriteContentLimit(0);
  // A limit of 0 means the default, which shows up in the text as 16384.
  EXPECT_NE(ToOpenAISpec(write).Function.Description.find("最多 16384 字节"), std::string::npos);
  SetWriteContentLimit(40000);
  std::string d = ToOpenAISpec(write).Function.Description;
  EXPECT_NE(d.find("最多 40000 字节"), std::string::npos);
  EXPECT_EQ(d.find("{{WRITE_LIMIT}}"), std::string::npos);
  // A description without the placeholder passes through unchanged.
  EXPECT_EQ(ToOpenAISpec(*Find("Read")).Function.Description, Find("Read")->Description);
  SetWriteContentLimit(0);
}

TEST(ToolSpecs, MCPToolsFollowTheBuiltins) {
  Tool t;
  t.Name = "mcp__fs__read";
  t.Description = "[MCP:fs] read";
  SetMCPTools({t});
  auto specs = AllToolSpecs();
  // 24 built-in tools plus the one added here; the count changes whenever a built-in is added or
  // removed.
  ASSERT_EQ(specs.size(), 25u);
  EXPECT_EQ(specs.back().Function.Name, "mcp__fs__read");
  // A tool that declares no parameters still sends an empty object schema.
  EXPECT_NE(ToolSpecsJSON({specs.back()}).find(R"("parameters":{"type":"object","properties":{}})"),
            std::string::npos);
  SetMCPTools({});
}

TEST(ToolSpecs, ReadBackKeepsParameterBytes) {
  SetMCPTools({});
  std::string stored = ToolSpecsJSON(AllToolSpecs());
  auto specs = ParseToolSpecs(stored);
  ASSERT_TRUE(specs.ok()) << specs.error().Message();
  ASSERT_EQ(specs->size(), 24u);
  // Reading back fills only the raw text, not the structured properties, and writing reuses that
  // text so the bytes come out the same.
  EXPECT_TRUE((*specs)[0].Function.Parameters.Properties.empty());
  EXPECT_FALSE((*specs)[0].Function.RawParameters.empty());
  EXPECT_EQ(ToolSpecsJSON(*specs), stored);

  // Raw parameters are kept as written, key order and blanks included.
  const char* odd = R"({"name":"x","description":"d","parameters": {"b":1, "a":{"z":[1, 2]}} })";
  auto f = ParseFunctionSpec(odd);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->RawParameters, R"({"b":1, "a":{"z":[1, 2]}})");
  EXPECT_EQ(ToolSpecsJSON({{"function", *f}}),
            R"([{"type":"function","function":{"name":"x","description":"d","parameters":{"b":1, "a":{"z":[1, 2]}}}}])");

  EXPECT_FALSE(ParseFunctionSpec(R"({"name":1})").ok());
  EXPECT_FALSE(ParseFunctionSpec("{").ok());
  EXPECT_FALSE(ParseToolSpecs("[1]").ok());
  EXPECT_FALSE(ParseToolSpecs("{}").ok());
  // The JSON library would stop at the NUL and never see the tail.
  EXPECT_FALSE(ParseToolSpecs(std::string("[]\0[1]", 6)).ok());
  // Length 13 is the 12 bytes of the object plus the trailing NUL, which alone is enough for a
  // refusal.
  EXPECT_FALSE(ParseFunctionSpec(std::string("{\"name\":\"x\"}\0", 13)).ok());
}

}  // namespace
}  // namespace mivra::tools

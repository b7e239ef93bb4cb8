/*
 * Hands file tools a path with a NUL byte in the middle and checks that each refuses it and leaves
 * the disk alone. A table pairs each tool with its arguments, one loop runs them against the same
 * scratch files, and the contents are read back at the end.
 */
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/tools/tool_fixture.h"
#include "tools/read_tools.h"
#include "tools/search_tools.h"
#include "tools/write_tools.h"

namespace mivra::tools {
namespace {

// The system calls end a path at its first NUL byte, so without a check
// "a.txt\0.png" would read, search or overwrite "a.txt".
TEST(FileTools, RefuseAPathHoldingANulByte) {
  ScratchDir d;
  const std::string victim = d.file("a.txt", "precious\n");
  d.file("dir/inside.txt", "precious\n");
  // The explicit length 5 keeps the NUL and the tail; built from the bare literal, the suffix
  // would be empty.
  const std::string nulFile = victim + std::string("\0.png", 5);
  const std::string nulDir = d.path("dir") + std::string("\0/x", 3);
  struct Case {
    const char* name;
    FileResult (*tool)(const FileArgs&);
    FileArgs args;
  } cases[] = {
      {"Read", ReadFile, Args({{"path", nulFile}})},
      {"List", ListDir, Args({{"path", nulDir}})},
      {"Tree", FileTree, Args({{"path", nulDir}})},
      {"Glob", GlobFile, Args({{"pattern", "*.txt"}, {"path", nulDir}})},
      {"Grep", GrepFile, Args({{"pattern", "precious"}, {"path", nulFile}})},
      {"Write", WriteFile, Args({{"path", nulFile}, {"content", "clobbered"}})},
      {"Update", EditFile, Args({{"path", nulFile}, {"old_string", "precious"}, {"new_string", "clobbered"}})},
  };
  // The expected message is the system's text for EINVAL with its first letter in lower case.
  std::string invalid = std::strerror(EINVAL);
  invalid[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(invalid[0])));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileResult r = c.tool(c.args);
    EXPECT_FALSE(r.Success);
    EXPECT_NE(r.Output.find(invalid), std::string::npos) << r.Output;
  }
  // Catches a tool that reports failure but has already written.
  EXPECT_EQ(d.read("a.txt"), "precious\n");
  EXPECT_EQ(d.read("dir/inside.txt"), "precious\n");
}

}  // namespace
}  // namespace mivra::tools

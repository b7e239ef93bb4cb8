// Build step: parses the front matter of every built-in skill once, so that
// no run of the program parses YAML for them (every start and every `exec`
// did, seventeen documents). A skill that does not parse is left out, as
// reading it at run time left it out.
// Usage: builtin_skills_gen <output> <skills directory>
// Output: per skill, in directory order, four fields (directory, name,
// description, body), each a 4-byte little-endian length and its bytes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "skill/format.h"

namespace {

void put(std::string& out, const std::string& field) {
  const auto n = static_cast<uint32_t>(field.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out += field;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output> <skills directory>\n", argv[0]);
    return 2;
  }
  std::set<std::string> dirs;
  for (const auto& e : std::filesystem::directory_iterator(argv[2])) {
    if (e.is_directory() && std::filesystem::exists(e.path() / "SKILL.md")) dirs.insert(e.path().filename());
  }
  std::string out;
  for (const std::string& dir : dirs) {
    std::ifstream in(std::filesystem::path(argv[2]) / dir / "SKILL.md", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto s = mivra::skill::parseSkillContent(text.str());
    if (!s.ok()) continue;
    put(out, dir);
    put(out, s->Name);
    put(out, s->Description);
    put(out, s->Body);
  }
  std::ofstream(argv[1], std::ios::binary) << out;
  return 0;
}

#pragma once
// The SKILL.md file format: lines, the front matter between two "---" lines,
// and its YAML decoding.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "skill/skill.h"

namespace mivra::skill {

// Longest line accepted, line end included.
inline constexpr size_t kMaxLineBytes = 1 << 20;

struct SplitFile {
  std::string frontMatter;  // the lines between the markers, joined by "\n"
  std::string body;         // the lines after the closing marker, joined by "\n"
};

// Splits text into lines at "\n", dropping one "\r" before it; a last line
// without a line end counts. Fails on a line longer than kMaxLineBytes.
base::Result<std::vector<std::string>> readLines(std::string_view text);

SplitFile splitFrontmatter(std::vector<std::string> lines);

// name, description and the body of a skill file's text.
base::Result<Skill> parseSkillContent(std::string_view text);

// name and description from the front matter of the file at path, decoded
// as a listing entry (scope and path keys must be text when present).
base::Result<Metadata> readMeta(const std::string& path);

// The skill at path with the given scope; an empty name becomes the name of
// the file's directory.
base::Result<Skill> readFull(const std::string& path, std::string_view scope);

}  // namespace mivra::skill

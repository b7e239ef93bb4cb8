/*
 * Turns the text of a skill file into a skill or a listing entry. The text is cut into lines, the
 * lines are split into front matter and body, and the front matter is decoded as YAML; an error at
 * any step goes straight to the caller. Text from memory and text from disk take the same steps,
 * with a size limit on the file read added for the disk. A listing drops the body but checks more
 * keys than a load does.
 */
#include "skill/format.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

namespace mivra::skill {

namespace {

const char* const kLineTooLong = "line longer than 1 MiB";

// Collects lines from pieces of text fed in order.
class LineSplitter {
 public:
  base::Status feed(std::string_view piece) {
    while (!piece.empty()) {
      const size_t nl = piece.find('\n');
      const size_t take = nl == std::string_view::npos ? piece.size() : nl;
      // The line end counts towards the limit: 1,048,575 bytes and a "\n" just fit, one byte more
      // fails. Text with no "\n" yet may reach 1,048,576 bytes. The test comes before the append,
      // so cur_ never grows past the limit.
      if (cur_.size() + take + (nl == std::string_view::npos ? 0 : 1) > kMaxLineBytes) {
        return base::Error(kLineTooLong);
      }
      cur_.append(piece.substr(0, take));
      // The unfinished line stays in cur_, so a line may be spread over several calls; finish adds
      // the last one.
      if (nl == std::string_view::npos) break;
      endLine();
      piece.remove_prefix(nl + 1);
    }
    return base::Ok();
  }

  std::vector<std::string> finish() {
    // Text that ends in "\n" leaves cur_ empty and gets no extra line: "a\nb" and "a\nb\n" both
    // give two lines.
    if (!cur_.empty()) endLine();
    return std::move(lines_);
  }

 private:
  void endLine() {
    if (!cur_.empty() && cur_.back() == '\r') cur_.pop_back();
    lines_.push_back(std::move(cur_));
    // A moved-from string has no specified content, so it is cleared before the next line is
    // collected.
    cur_.clear();
  }

  std::vector<std::string> lines_;
  std::string cur_;
};

// Joins the half-open range [from, to); an empty range, such as the body after a closing marker on
// the last line, gives "".
std::string joinLines(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

bool isMarker(std::string_view line) { return base::TrimSpace(line) == "---"; }

struct FrontFields {
  std::string name;
  std::string description;
};

// One text field: absent or null is empty, a scalar is its text, anything
// else fails the decode.
base::Status textField(const YAML::Node& doc, const char* key, std::string* out) {
  // doc is const, so looking up a missing key gives an undefined node and adds nothing to the map.
  // A plain number still counts as text: "name: 12" gives "12", while "name: [a]" fails. With a
  // null out only the kind of value is checked.
  const YAML::Node v = doc[key];
  if (!v.IsDefined() || v.IsNull()) return base::Ok();
  if (!v.IsScalar()) return base::Error(std::string("解析 frontmatter: ") + key + " 不是文本");
  if (out != nullptr) *out = v.Scalar();
  return base::Ok();
}

// Decodes a non-empty front matter. A listing also checks the scope and path
// keys, which it decodes and then replaces with its own values.
enum class Use { kLoad, kListing };
base::Result<FrontFields> decode(const std::string& frontMatter, Use use) {
  const bool listing = use == Use::kListing;
  FrontFields f;
  if (frontMatter.empty()) return f;
  YAML::Node doc;
  try {
    // yaml-cpp reports bad syntax by throwing; the exception is turned into an error here so that
    // callers deal with Result alone.
    doc = YAML::Load(frontMatter);
  } catch (const YAML::Exception& e) {
    return base::Error(std::string("解析 frontmatter: ") + e.what());
  }
  // Front matter that holds nothing but comments loads as null and counts as having no fields, not
  // as an error.
  if (doc.IsNull()) return f;
  if (!doc.IsMap()) return base::Error("解析 frontmatter: front matter 不是键值映射");
  MIVRA_TRY(textField(doc, "name", &f.name));
  MIVRA_TRY(textField(doc, "description", &f.description));
  if (listing) {
    MIVRA_TRY(textField(doc, "scope", nullptr));
    MIVRA_TRY(textField(doc, "path", nullptr));
  }
  return f;
}

base::Result<std::vector<std::string>> readFileLines(const std::string& path) {
  const std::string text = MIVRA_TRY(base::ReadOwnFile(path, base::kInstructionFileLimit));
  auto lines = readLines(text);
  if (!lines.ok()) return base::Wrap("read " + path, lines.error());
  return lines;
}

base::Result<Skill> skillFromLines(std::vector<std::string> lines) {
  SplitFile parts = splitFrontmatter(std::move(lines));
  const FrontFields f = MIVRA_TRY(decode(parts.frontMatter, Use::kLoad));
  Skill s;
  s.Name = f.name;
  s.Description = f.description;
  s.Body = std::move(parts.body);
  return s;
}

}  // namespace

base::Result<std::vector<std::string>> readLines(std::string_view text) {
  LineSplitter s;
  MIVRA_TRY(s.feed(text));
  return s.finish();
}

SplitFile splitFrontmatter(std::vector<std::string> lines) {
  if (!lines.empty() && isMarker(lines[0])) {
    // The first marker after the opening one closes the front matter, so later "---" lines belong
    // to the body. Lines "---", "name: a", "---", "hi" give "name: a" and "hi". With no closing
    // marker the whole text, opening "---" included, is the body.
    for (size_t i = 1; i < lines.size(); ++i) {
      if (isMarker(lines[i])) return {joinLines(lines, 1, i), joinLines(lines, i + 1, lines.size())};
    }
  }
  return {"", joinLines(lines, 0, lines.size())};
}

base::Result<Skill> parseSkillContent(std::string_view text) { return skillFromLines(MIVRA_TRY(readLines(text))); }

base::Result<Metadata> readMeta(const std::string& path) {
  SplitFile parts = splitFrontmatter(MIVRA_TRY(readFileLines(path)));
  const FrontFields f = MIVRA_TRY(decode(parts.frontMatter, Use::kListing));
  return Metadata{f.name, f.description, "", ""};
}

base::Result<Skill> readFull(const std::string& path, std::string_view scope) {
  Skill s = MIVRA_TRY(skillFromLines(MIVRA_TRY(readFileLines(path))));
  // For .../skills/foo/SKILL.md the fallback is "foo". parseSkillContent knows no path and leaves
  // such a name empty.
  if (s.Name.empty()) s.Name = base::paths::Base(base::paths::Dir(path));
  s.Scope = std::string(scope);
  s.Path = path;
  return s;
}

}  // namespace mivra::skill

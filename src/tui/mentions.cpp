/*
 * Walks the workspace into a list of relative paths, finds the "@" word that ends at the cursor,
 * ranks the paths against it and writes the chosen one back into the text. Offsets count code
 * points, so both the finding and the replacing side decode the UTF-8 text first and encode the
 * pieces again. No state is kept between calls: a MentionContext holds for the very text it was
 * computed from.
 */
#include "tui/mentions.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "base/utf8.h"
#include "tui/palette.h"

namespace mivra::tui {

namespace {

struct fent {
  std::string rel;
  int64_t mod = 0;
};

bool prunedAlways(const std::string& name) { return name == ".git" || name == "node_modules" || name == "vendor"; }

// Depth first, entries in lexical order; false once limit entries exist.
bool walk(const std::filesystem::path& dir, const std::string& rel, std::vector<fent>& out, size_t limit) {
  std::error_code ec;
  std::vector<std::string> names;
  // A directory that cannot be opened, or an error midway, ends the loop; the names read so far
  // are still used and the walk goes on.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting makes the walk, and with it the cut at limit,
  // repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat st {};
    const std::filesystem::path full = dir / name;
    // lstat reports a link as itself, so a link to a directory fails S_ISDIR below and is listed
    // like a file, which also rules out link cycles.
    if (::lstat(full.c_str(), &st) != 0) continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (prunedAlways(name) || name.front() == '.') continue;
      // A directory comes before its contents; the trailing "/" later tells the picker that Tab
      // may continue into it.
      out.push_back({path + "/", static_cast<int64_t>(st.st_mtime)});
      if (out.size() >= limit) return false;
      // false travels up through the whole recursion, so no outer level adds an entry past the
      // limit.
      if (!walk(full, path, out, limit)) return false;
      continue;
    }
    if (name.front() == '.') continue;
    out.push_back({path, static_cast<int64_t>(st.st_mtime)});
    if (out.size() >= limit) return false;
  }
  return true;
}

std::vector<char32_t> runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const base::DecodedRune r = base::DecodeRune(s, i);
    out.push_back(r.rune);
    i += r.size;
  }
  return out;
}

std::string encode(const std::vector<char32_t>& rs, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < rs.size(); ++i) base::AppendRune(out, rs[i]);
  return out;
}

// The blanks that end a mention, with the no-break space and the ideographic space of CJK input
// among them.
bool mentionSpace(char32_t r) {
  return r == '\t' || r == '\n' || r == '\r' || r == ' ' || r == 0x00A0 || r == 0x3000;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, hence unsigned char; it works byte by byte, so
  // multi-byte letters are not folded as letters.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view lastElement(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> listWorkspaceFiles(const std::string& root, size_t limit) {
  std::vector<fent> found;
  const std::filesystem::path r(root);
  // walk tests the limit after adding an entry, so a limit of 0 has to be stopped here.
  if (limit > 0 && !prunedAlways(r.filename().string())) walk(r, "", found, limit);
  // Times are whole seconds and ties are common; the stable sort keeps those in walk order.
  std::stable_sort(found.begin(), found.end(), [](const fent& a, const fent& b) { return a.mod > b.mod; });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.rel));
  return out;
}

std::optional<MentionContext> fileMentionContext(std::string_view text, int row, int col) {
  const std::vector<char32_t> rs = runes(text);
  std::vector<size_t> lineLens{0};
  for (char32_t r : rs) {
    if (r == '\n') lineLens.push_back(0);
    else ++lineLens.back();
  }
  if (row < 0 || static_cast<size_t>(row) >= lineLens.size() || col < 0) return std::nullopt;
  size_t cursor = static_cast<size_t>(col);
  // Each earlier line counts its length plus 1 for its newline: in "ab\ncd", row 1 column 1 is
  // offset 2 + 1 + 1 = 4.
  for (int i = 0; i < row; ++i) cursor += lineLens[static_cast<size_t>(i)] + 1;
  cursor = std::min(cursor, rs.size());
  // Scans back from the cursor: "hi @src" with the cursor at 7 meets "@" at offset 3 and gives {3,
  // 7, "src"}. A blank met first means no mention.
  for (size_t i = cursor; i > 0; --i) {
    const char32_t r = rs[i - 1];
    if (mentionSpace(r)) return std::nullopt;
    if (r != '@') continue;
    // An "@" inside a word, as in "a@b", is no mention; it must open the text or follow a blank.
    if (i - 1 > 0 && !mentionSpace(rs[i - 2])) return std::nullopt;
    return MentionContext{i - 1, cursor, encode(rs, i, cursor)};
  }
  return std::nullopt;
}

std::vector<std::string> filterWorkspaceFiles(std::string_view query, const std::vector<std::string>& files,
                                              size_t limit) {
  const std::string q = lower(query);
  std::vector<std::string> prefix, contained;
  for (const std::string& f : files) {
    const std::string p = lower(f);
    if (q.empty() || p.rfind(q, 0) == 0 || lastElement(p).substr(0, q.size()) == q) {
      prefix.push_back(f);
    } else if (p.find(q) != std::string::npos) {
      contained.push_back(f);
    }
    // Enough prefix matches fill the result, so whatever the remaining files add would be cut off
    // below anyway.
    if (prefix.size() >= limit) break;
  }
  prefix.insert(prefix.end(), contained.begin(), contained.end());
  if (prefix.size() > limit) prefix.resize(limit);
  return prefix;
}

std::string renderFileMentionPalette(const std::vector<std::string>& paths, int selected, int width) {
  if (paths.empty() || width < 1) return "";
  std::string out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += '\n';
    out += paletteRow(paths[i], 0, "", static_cast<int>(i) == selected, width);
  }
  return out;
}

// Text behind the cursor stays: "see @sr" with {4, 7} and "src/a.cpp" becomes "see @src/a.cpp" and
// a space.
std::string replaceMention(std::string_view text, const MentionContext& at, const std::string& path, bool keepOpen) {
  const std::vector<char32_t> rs = runes(text);
  std::string out = encode(rs, 0, at.start) + "@" + path;
  if (!keepOpen) out += ' ';
  return out + encode(rs, at.end, rs.size());
}

}  // namespace mivra::tui

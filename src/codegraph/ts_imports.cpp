/*
 * Collects the import statements of a Java or Python syntax tree as name and line pairs.
 * ExtractImports hands the nodes of the walk to visit, which recognises a statement by language
 * and node type and reports whether the walk may skip its children. A Java statement is cut down
 * as plain text, while a Python one is read from its child nodes, since one statement can name
 * several modules. Both append to the same vector, so results follow the order of the walk.
 */
#include "codegraph/ts_imports.h"

#include <tree_sitter/api.h>

#include <algorithm>

#include "base/text.h"
#include "codegraph/ts_run.h"

namespace mivra::codegraph {
namespace {

int64_t byteLine(std::string_view content, uint32_t byte) {
  auto end = content.begin() + std::min<size_t>(byte, content.size());
  return 1 + std::count(content.begin(), end, '\n');
}

std::string_view stripPrefix(std::string_view s, std::string_view p) {
  return s.starts_with(p) ? s.substr(p.size()) : s;
}

// "import static a.B.*;" → "a.B"; "package com.acme;" → "com.acme".
std::string javaText(std::string_view stmt, std::string_view keyword) {
  std::string_view s = base::TrimSpace(stripPrefix(stmt, keyword));
  if (s.ends_with(";")) s.remove_suffix(1);
  // The character after "static" must be a space, so a package such as "staticlib.A" keeps its
  // name.
  if (s.starts_with("static") && (s.size() == 6 || base::IsSpaceRune(static_cast<unsigned char>(s[6])))) {
    s = base::TrimSpace(s.substr(6));
  }
  // Trims again because a space may have stood before the semicolon: "a.B.* ;" is "a.B.* " by now,
  // and the ".*" test would miss it.
  s = base::TrimSpace(s);
  if (s.ends_with(".*")) s.remove_suffix(2);
  return std::string(s);
}

// A dotted name without the spaces, comments and line continuations a
// statement spread over several lines may carry.
std::string dotted(TSNode node, std::string_view content) {
  std::string out;
  for (char c : NodeText(node, content)) {
    // Bytes with the high bit set are kept so that UTF-8 names survive.
    if (c == '.' || c == '_' || std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80)) out.push_back(c);
  }
  return out;
}

// The imported name of a dotted_name or aliased_import child.
std::string importedName(TSNode n, std::string_view content) {
  std::string_view type = ts_node_type(n);
  if (type == "aliased_import") {
    TSNode name = ts_node_child_by_field_name(n, "name", 4);
    return ts_node_is_null(name) ? "" : dotted(name, content);
  }
  if (type == "dotted_name") return dotted(n, content);
  return "";
}

// "import a.b as c, d" adds "a.b" and "d"; "from .pkg import x as y" adds "pkg.x", with leading
// dots and aliases dropped.
void pythonImport(TSNode stmt, std::string_view content, std::vector<ImportText>& out) {
  std::string_view type = ts_node_type(stmt);
  const int64_t line = byteLine(content, ts_node_start_byte(stmt));
  auto add = [&](std::string text) {
    if (!text.empty()) out.push_back({std::move(text), line});
  };
  if (type == "import_statement") {
    for (uint32_t i = 0; i < ts_node_named_child_count(stmt); ++i) add(importedName(ts_node_named_child(stmt, i), content));
    return;
  }
  TSNode module = ts_node_child_by_field_name(stmt, "module_name", 11);
  std::string mod = ts_node_is_null(module) ? "" : dotted(module, content);
  while (!mod.empty() && mod[0] == '.') mod.erase(0, 1);
  bool any = false;
  for (uint32_t i = 0; i < ts_node_named_child_count(stmt); ++i) {
    TSNode c = ts_node_named_child(stmt, i);
    // The module is a named child too; without this skip "from a import b" would also add "a.a".
    if (!ts_node_is_null(module) && ts_node_eq(c, module)) continue;
    if (std::string_view(ts_node_type(c)) == "wildcard_import") {
      add(mod.empty() ? "*" : mod);
      any = true;
      continue;
    }
    std::string name = importedName(c, content);
    if (name.empty()) continue;
    add(mod.empty() ? name : mod + "." + name);
    any = true;
  }
  // When no imported name could be read, the module alone stands for the statement; add ignores it
  // if empty.
  if (!any) add(mod);
}

// Returns true when the node was an import, whose children need no visit.
bool visit(TSNode node, std::string_view lang, std::string_view content, std::vector<ImportText>& out) {
  std::string_view type = ts_node_type(node);
  if (lang == "java" && (type == "import_declaration" || type == "package_declaration")) {
    std::string text = javaText(NodeText(node, content), type == "package_declaration" ? "package" : "import");
    if (!text.empty()) out.push_back({std::move(text), byteLine(content, ts_node_start_byte(node))});
    return true;
  }
  if (lang == "python" && (type == "import_statement" || type == "import_from_statement")) {
    pythonImport(node, content, out);
    return true;
  }
  return false;
}

}  // namespace

std::vector<ImportText> ExtractImports(std::string_view lang, const syntax::Tree& tree, std::string_view content) {
  std::vector<ImportText> out;
  if (lang != "java" && lang != "python") return out;
  ForEachNode(ts_tree_root_node(tree.get()), [&](TSNode n) { return !visit(n, lang, content, out); });
  return out;
}

}  // namespace mivra::codegraph

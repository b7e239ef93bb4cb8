/*
 * Keeps the table of supported languages and answers lookups on it by name, by file ending and for
 * the text of a highlight query. The table is built on the first call of Languages and never
 * changes afterwards, so the pointers the lookups return stay valid, and the query cache in
 * highlight.cpp can use a language's position as its index. A lookup that finds nothing gives a
 * null pointer, and a language without query files gives an empty text, which highlighting takes
 * as having no query.
 */
#include "syntax/language.h"

#include <algorithm>

#include "base/text.h"
#include "embed/highlights.h"
#include "syntax/svelte_grammar.h"

extern "C" {
// The generated parsers define these functions with C linkage. Declared outside extern "C", the
// names would be mangled and would not link.
const TSLanguage* tree_sitter_bash();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_c_sharp();
const TSLanguage* tree_sitter_cpp();
const TSLanguage* tree_sitter_dart();
const TSLanguage* tree_sitter_go();
const TSLanguage* tree_sitter_java();
const TSLanguage* tree_sitter_javascript();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_kotlin();
const TSLanguage* tree_sitter_lua();
const TSLanguage* tree_sitter_luau();
const TSLanguage* tree_sitter_pascal();
const TSLanguage* tree_sitter_php();
const TSLanguage* tree_sitter_python();
const TSLanguage* tree_sitter_ruby();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_scala();
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_vue();
}

namespace mivra::syntax {
namespace {

// Named because several rows share them: C++ builds on the C query, TypeScript and TSX on the
// JavaScript one.
constexpr std::string_view kJs = "tree-sitter-javascript/queries/highlights.scm";
constexpr std::string_view kJsx = "tree-sitter-javascript/queries/highlights-jsx.scm";
constexpr std::string_view kTs = "tree-sitter-typescript/queries/highlights.scm";
constexpr std::string_view kC = "tree-sitter-c/queries/highlights.scm";

// Each row holds the name, aliases, file endings, grammar function and query files. The files are
// joined into one query in the order given, and for the same node the earlier pattern wins, so in
// the cpp row a C pattern beats a C++ one. Each file must fit the row's grammar, because one bad
// pattern makes the whole joined query fail to compile. Names and endings are compared without
// regard to ASCII case, so one spelling is enough.
std::vector<Language> buildTable() {
  return {
      {"bash", {"sh", "shell", "zsh", "console", "shellscript"}, {".sh", ".bash", ".zsh"}, tree_sitter_bash,
       {"tree-sitter-bash/queries/highlights.scm"}},
      {"c", {"h"}, {".c", ".h"}, tree_sitter_c, {kC}},
      {"cpp", {"c++", "cc", "cxx", "hpp"}, {".cpp", ".cc", ".cxx", ".hpp", ".hh", ".hxx", ".c++", ".h++"},
       tree_sitter_cpp, {kC, "tree-sitter-cpp/queries/highlights.scm"}},
      {"csharp", {"c#", "cs", "c_sharp"}, {".cs"}, tree_sitter_c_sharp,
       {"tree-sitter-c-sharp/queries/highlights.scm"}},
      {"dart", {}, {".dart"}, tree_sitter_dart, {"tree-sitter-dart/queries/highlights.scm"}},
      {"go", {"golang"}, {".go"}, tree_sitter_go, {"tree-sitter-go/queries/highlights.scm"}},
      {"java", {}, {".java"}, tree_sitter_java, {"tree-sitter-java/queries/highlights.scm"}},
      {"javascript", {"js", "jsx", "node", "mjs", "cjs"}, {".js", ".jsx", ".mjs", ".cjs"}, tree_sitter_javascript,
       {kJs, kJsx}},
      {"json", {"jsonc"}, {".json"}, tree_sitter_json, {"tree-sitter-json/queries/highlights.scm"}},
      {"kotlin", {"kt", "kts"}, {".kt", ".kts"}, tree_sitter_kotlin, {"tree-sitter-kotlin/queries/highlights.scm"}},
      {"lua", {}, {".lua"}, tree_sitter_lua, {"@tree-sitter-grammars/tree-sitter-lua/queries/highlights.scm"}},
      {"luau", {}, {".luau"}, tree_sitter_luau, {"tree-sitter-luau/queries/highlights.scm"}},
      {"pascal", {"delphi", "pas", "objectpascal", "freepascal"}, {".pas", ".pp", ".dpr", ".lpr", ".dpk", ".inc"},
       tree_sitter_pascal, {"tree-sitter-pascal/queries/highlights.scm"}},
      {"php", {}, {".php", ".phtml"}, tree_sitter_php, {"tree-sitter-php/queries/highlights.scm"}},
      {"python", {"py", "python3", "py3"}, {".py", ".pyi", ".pyw"}, tree_sitter_python,
       {"tree-sitter-python/queries/highlights.scm"}},
      {"ruby", {"rb"}, {".rb", ".rake", ".gemspec"}, tree_sitter_ruby, {"tree-sitter-ruby/queries/highlights.scm"}},
      {"rust", {"rs"}, {".rs"}, tree_sitter_rust, {"tree-sitter-rust/queries/highlights.scm"}},
      {"scala", {"sc"}, {".scala", ".sc"}, tree_sitter_scala, {"tree-sitter-scala/queries/highlights.scm"}},
      {"svelte", {}, {".svelte"}, SvelteGrammar, {"tree-sitter-svelte/queries/highlights.scm"}},
      {"swift", {}, {".swift"}, tree_sitter_swift, {"tree-sitter-swift/queries/highlights.scm"}},
      {"tsx", {}, {".tsx"}, tree_sitter_tsx, {kJs, kJsx, kTs}},
      {"typescript", {"ts", "mts", "cts"}, {".ts", ".mts", ".cts"}, tree_sitter_typescript, {kJs, kTs}},
      // The Vue grammar package ships no highlight query.
      {"vue", {}, {".vue"}, tree_sitter_vue, {}},
  };
}

bool endsWithFold(std::string_view s, std::string_view suffix) {
  // The length is tested first: with a shorter s the subtraction would wrap around and substr
  // would throw.
  return s.size() >= suffix.size() && base::EqualFoldASCII(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace

std::span<const Language> Languages() {
  // Initialised once even when several threads call at the same time. The span points into this
  // vector, so nothing may add to it later.
  static const std::vector<Language> table = buildTable();
  return table;
}

const Language* FindLanguage(std::string_view name) {
  for (const auto& lang : Languages()) {
    // Rows are tried in table order, the name before its aliases: "JS" is no row's name and finds
    // javascript through the alias "js".
    if (base::EqualFoldASCII(lang.name, name)) return &lang;
    for (auto alias : lang.aliases) {
      if (base::EqualFoldASCII(alias, name)) return &lang;
    }
  }
  return nullptr;
}

const Language* DetectLanguage(std::string_view file_name) {
  auto slash = file_name.find_last_of("/\\");
  // Only the last path element counts, after either kind of slash. "dir/.go" leaves ".go", which
  // the size test below then rejects for having nothing before the ending.
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  const Language* best = nullptr;
  size_t best_len = 0;
  // The longest matching ending wins, so ".d.ts"-style endings could be added
  // without reordering the table.
  for (const auto& lang : Languages()) {
    for (auto ext : lang.extensions) {
      // Strictly longer, so among endings of equal length the earlier row wins. "a.h" gives c, the
      // one row that lists ".h".
      if (ext.size() > best_len && file_name.size() > ext.size() && endsWithFold(file_name, ext)) {
        best = &lang;
        best_len = ext.size();
      }
    }
  }
  return best;
}

std::string HighlightQuerySource(const Language& lang) {
  std::string out;
  for (auto file : lang.highlight_files) {
    // A listed file that is not among the embedded ones adds nothing.
    if (const auto* f = base::FindEmbedded(embed::highlights(), file)) {
      out.append(f->data);
      // Keeps a last line without a line feed, such as a comment, from swallowing the first line
      // of the next file.
      out.push_back('\n');
    }
  }
  return out;
}

}  // namespace mivra::syntax

/*
 * Extracts symbols, references and edges from one Go file through its tree-sitter syntax tree. The
 * parser object turns down a file with syntax errors, then hands the tree's root to a GoFile made
 * for that one call. GoFile goes through the top-level declarations, emitting symbols and
 * collecting imports and calls in separate lists, then walks the whole tree again for identifiers.
 * Names come from the source text alone, so a call edge carries the bare callee name with its
 * qualifier left empty.
 */
#include "codegraph/go_parser.h"

#include <utf8proc.h>

#include "base/text.h"
#include "base/utf8.h"
#include "codegraph/ts_run.h"

namespace mivra::codegraph {
namespace {

std::string_view type(TSNode n) { return ts_node_type(n); }

TSNode field(TSNode n, std::string_view name) {
  return ts_node_child_by_field_name(n, name.data(), static_cast<uint32_t>(name.size()));
}

int64_t line(TSNode n) { return static_cast<int64_t>(ts_node_start_point(n).row) + 1; }
int64_t endLine(TSNode n) { return static_cast<int64_t>(ts_node_end_point(n).row) + 1; }

// Go exports a name whose first code point is an upper-case letter, beyond ASCII too: "Über" is
// exported, "_X" is not. An empty name decodes as invalid and gives false.
bool exported(std::string_view name) {
  auto r = base::DecodeRune(name, 0);
  return r.valid && utf8proc_category(static_cast<utf8proc_int32_t>(r.rune)) == UTF8PROC_CATEGORY_LU;
}

// The named children of n that sit in the given field, in order.
std::vector<TSNode> fieldAll(TSNode n, std::string_view name) {
  std::vector<TSNode> out;
  // The field lookup takes an index among all children, so punctuation has to be counted here as
  // well.
  for (uint32_t i = 0; i < ts_node_child_count(n); ++i) {
    const char* f = ts_node_field_name_for_child(n, i);
    if (f && name == f) out.push_back(ts_node_child(n, i));
  }
  return out;
}

// Peels the receiver down to its base type name: for *List[T] the pointer leads to the generic
// type, whose type field gives "List". Any other shape gives an empty container.
std::string receiverType(TSNode t, std::string_view src) {
  if (ts_node_is_null(t)) return "";
  auto ty = type(t);
  if (ty == "type_identifier" || ty == "identifier") return std::string(NodeText(t, src));
  if (ty == "generic_type") return receiverType(field(t, "type"), src);
  if (ty == "pointer_type" || ty == "parenthesized_type") {
    return ts_node_named_child_count(t) ? receiverType(ts_node_named_child(t, 0), src) : "";
  }
  return "";
}

// Keeps only the last name of the called expression: pkg.Do gives "Do", and an index expression
// such as fns[0] gives "fns". A function literal or any other form gives an empty string, and the
// caller then records no edge.
std::string calleeName(TSNode e, std::string_view src) {
  if (ts_node_is_null(e)) return "";
  auto ty = type(e);
  if (ty == "identifier") return std::string(NodeText(e, src));
  if (ty == "selector_expression") return std::string(NodeText(field(e, "field"), src));
  if (ty == "index_expression") return calleeName(field(e, "operand"), src);
  if (ty == "generic_type") return calleeName(field(e, "type"), src);
  if (ty == "type_identifier") return std::string(NodeText(e, src));
  if (ty == "qualified_type") return std::string(NodeText(field(e, "name"), src));
  return "";
}

std::string typeKindHint(TSNode t) {
  auto ty = ts_node_is_null(t) ? std::string_view() : type(t);
  if (ty == "map_type") return "map";
  if (ty == "struct_type") return "struct";
  if (ty == "interface_type") return "interface";
  if (ty == "function_type") return "func";
  if (ty == "array_type" || ty == "slice_type" || ty == "implicit_length_array_type") return "array/slice";
  return "";
}

class GoFile {
 public:
  GoFile(std::string_view path, std::string_view src) : path_(path), src_(src) {}
  ParseResult Run(TSNode root);

 private:
  // sig is stored as given: callers pass function and field texts through
  // oneline, while a type's signature keeps its trailing space.
  void emit(std::string_view name, const char* kind, std::string container, std::string sig, int64_t start,
            int64_t end);
  void function(TSNode decl);
  void valueSpecs(TSNode decl, const char* kind);
  void typeDeclaration(TSNode decl);
  void calls(TSNode body, const std::string& caller);

  std::string path_;
  std::string_view src_;
  ParseResult r_;
  std::vector<Edge> imports_, calls_;
};

void GoFile::emit(std::string_view name, const char* kind, std::string container, std::string sig, int64_t start,
                  int64_t end) {
  // Go code cannot refer to the blank identifier, so it makes no symbol.
  if (name.empty() || name == "_") return;
  r_.Symbols.push_back({std::string(name), kind, path_, start, end, std::move(container), std::move(sig), "go",
                        exported(name)});
}

void GoFile::function(TSNode decl) {
  const bool method = type(decl) == "method_declaration";
  std::string container;
  if (method) {
    TSNode recv = field(decl, "receiver");
    for (uint32_t i = 0; i < ts_node_named_child_count(recv); ++i) {
      // The first parameter declaration is the receiver; other named children, such as comments,
      // are passed over.
      TSNode p = ts_node_named_child(recv, i);
      if (type(p) != "parameter_declaration") continue;
      container = receiverType(field(p, "type"), src_);
      break;
    }
  }
  TSNode body = field(decl, "body");
  const uint32_t start = ts_node_start_byte(decl);
  // The signature stops where the body begins; a function declared without a body is taken whole.
  // For func (s *Srv) Run() error { the text kept is "func (s *Srv) Run() error".
  const uint32_t sig_end = ts_node_is_null(body) ? ts_node_end_byte(decl) : ts_node_start_byte(body);
  std::string_view name = NodeText(field(decl, "name"), src_);
  emit(name, method ? "method" : "func", container, oneline(src_.substr(start, sig_end - start)), line(decl),
       endLine(decl));
  // Calls in a method are credited to a name such as "Srv.Run", those in a plain function to the
  // bare name.
  if (!ts_node_is_null(body)) calls(body, container.empty() ? std::string(name) : container + "." + std::string(name));
}

void GoFile::valueSpecs(TSNode decl, const char* kind) {
  ForEachNode(decl, [&](TSNode n) {
    auto ty = type(n);
    // Going on through other nodes reaches the specs of a parenthesised group. Stopping at a spec
    // keeps variables declared in a function literal on its right-hand side from passing as
    // package-level ones.
    if (ty != "const_spec" && ty != "var_spec") return true;
    for (TSNode id : fieldAll(n, "name")) {
      // The field may also cover the commas between names, which are not symbols.
      if (type(id) != "identifier") continue;
      std::string_view name = NodeText(id, src_);
      emit(name, kind, "", std::string(kind) + " " + std::string(name), line(id), line(id));
    }
    return false;
  });
}

void GoFile::typeDeclaration(TSNode decl) {
  TSNode name = field(decl, "name"), t = field(decl, "type");
  std::string_view n = NodeText(name, src_);
  emit(n, "type", "", "type " + std::string(n) + " " + typeKindHint(t), line(name),
       ts_node_is_null(t) ? line(name) : endLine(t));
  if (ts_node_is_null(t) || type(t) != "struct_type") return;
  ForEachNode(t, [&](TSNode f) {
    // Descends only through the struct and its field list, and stops at each field, so the fields
    // of a nested anonymous struct are not credited to the outer type.
    if (type(f) != "field_declaration") return type(f) == "struct_type" || type(f) == "field_declaration_list";
    TSNode ft = field(f, "type");
    // X, Y int makes two symbols, "X int" and "Y int". An embedded field has no name node and so
    // makes none.
    for (TSNode id : fieldAll(f, "name")) {
      std::string_view fname = NodeText(id, src_);
      emit(fname, "field", std::string(n), oneline(std::string(fname) + " " + std::string(NodeText(ft, src_))), line(id),
           endLine(f));
    }
    return false;
  });
}

void GoFile::calls(TSNode body, const std::string& caller) {
  ForEachNode(body, [&](TSNode n) {
    // The grammar reads f[int](x) as a conversion to a generic type; Go's
    // own syntax tree makes it a call, and so do conversions in general.
    const bool conversion = type(n) == "type_conversion_expression";
    if (type(n) == "call_expression" || conversion) {
      TSNode fn = field(n, conversion ? "type" : "function");
      // A conversion to an unnamed type, such as []byte(s), has no callee name and leaves no edge.
      std::string callee = calleeName(fn, src_);
      if (!callee.empty()) calls_.push_back({caller, callee, "", "call", path_, line(fn)});
    }
    // Keeps descending, so f(g()) records both calls, and calls inside a function literal count
    // for the enclosing declaration.
    return true;
  });
}

// Moves its result out at the end, so a GoFile serves a single run.
ParseResult GoFile::Run(TSNode root) {
  for (uint32_t i = 0; i < ts_node_named_child_count(root); ++i) {
    TSNode d = ts_node_named_child(root, i);
    auto ty = type(d);
    if (ty == "import_declaration") {
      ForEachNode(d, [&](TSNode node) {
        if (type(node) != "import_spec") return true;
        TSNode p = field(node, "path"), alias = field(node, "name");
        std::string_view text = NodeText(p, src_);
        // Drops the quotes or backquotes around the import path: "fmt" in quotes becomes fmt.
        if (text.size() >= 2) text = text.substr(1, text.size() - 2);
        if (!text.empty()) {
          imports_.push_back({path_, std::string(text), "", "import", path_, line(ts_node_is_null(alias) ? p : alias)});
        }
        return false;
      });
    } else if (ty == "function_declaration" || ty == "method_declaration") {
      function(d);
    } else if (ty == "const_declaration" || ty == "var_declaration") {
      valueSpecs(d, ty == "const_declaration" ? "const" : "var");
    } else if (ty == "type_declaration") {
      // One declaration may group several types in parentheses, each a child of its own.
      for (uint32_t j = 0; j < ts_node_named_child_count(d); ++j) {
        TSNode s = ts_node_named_child(d, j);
        if (type(s) == "type_spec" || type(s) == "type_alias") typeDeclaration(s);
      }
    }
  }
  // Declaring names are visited too, so a function's own name is both a symbol and a reference.
  ForEachNode(root, [&](TSNode n) {
    auto ty = type(n);
    if (ty == "identifier" || ty == "field_identifier" || ty == "type_identifier" || ty == "package_identifier" ||
        ty == "label_name") {
      std::string_view name = NodeText(n, src_);
      if (!name.empty() && name != "_") r_.Refs.push_back({std::string(name), path_, line(n)});
    }
    return true;
  });
  r_.Edges = std::move(imports_);
  r_.Edges.insert(r_.Edges.end(), calls_.begin(), calls_.end());
  return std::move(r_);
}

class GoParser final : public Parser {
 public:
  std::vector<std::string> Exts() const override { return {".go"}; }
  std::string Lang() const override { return "go"; }
  base::Result<ParseResult> Parse(std::string_view path, std::string_view content) const override {
    // Looked up once, on the first parse; initialising a local static is thread-safe, which
    // matters because pool workers share this parser. All other parsing state lives in the call.
    static const syntax::Language* go = syntax::FindLanguage("go");
    if (!go) return base::Error("parse " + std::string(path) + ": no Go grammar");
    auto tree = ParseWithLimit(*go, content);
    if (!tree || !*tree) return base::Error("parse " + std::string(path) + ": parse did not finish");
    // A file with a syntax error is refused as a whole, so no partial symbols reach the graph.
    if (!tree->Clean()) return base::Error("parse " + std::string(path) + ": syntax error");
    return GoFile(path, content).Run(ts_tree_root_node(tree->get()));
  }
};

}  // namespace

std::string oneline(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    // Breaks become spaces first so that the next loop can fold them: a line feed and two tabs
    // between two words end up as one space.
    if (c == '\n' || c == '\t') c = ' ';
  }
  std::string out;
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  out = std::string(base::TrimSpace(out));
  // Measured after folding and trimming, so indentation in a parameter list spread over several
  // lines does not use up the allowance.
  if (out.size() > 120) out = out.substr(0, 119) + "…";
  return out;
}

std::shared_ptr<const Parser> NewGoParser() { return std::make_shared<GoParser>(); }

}  // namespace mivra::codegraph

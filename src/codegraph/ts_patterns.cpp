/*
 * Supplies the tree-sitter query texts that TsParser compiles and runs. The tag patterns form one
 * list for all languages: each is tried against a grammar and the accepted ones are joined into
 * one query. Inheritance queries are looked up by language instead and compiled whole. The capture
 * names are the contract with the parser: tags reads "name" plus a "definition." or "reference."
 * capture, and heritageEdges reads "type" with "super" or "impl".
 */
#include "codegraph/ts_patterns.h"

#include <array>
#include <utility>

namespace mivra::codegraph {

// The node types come from different grammars, so a language normally accepts only part of the
// list. A new pattern needs exactly one "name" capture and one outer capture; without either, its
// matches produce no tag. A "reference." kind other than "reference.call" would be recorded as a
// reference but give no call edge.
std::span<const std::string_view> TagPatterns() {
  // The array size has to follow the list: too small does not compile, and too large leaves empty
  // patterns at the end. Static storage keeps the returned span valid after the call.
  static constexpr std::array<std::string_view, 42> kPatterns = {
      "(function_declaration (identifier) @name) @definition.function",
      "(function_declaration (type_identifier) @name) @definition.function",
      "(function_definition (identifier) @name) @definition.function",
      "(function_definition (field_identifier) @name) @definition.function",
      "(function_definition (function_declarator (identifier) @name)) @definition.function",
      "(function_definition (function_declarator (field_identifier) @name)) @definition.function",
      "(method_declaration (identifier) @name) @definition.method",
      "(method_declaration (field_identifier) @name) @definition.method",
      "(method_definition (property_identifier) @name) @definition.method",
      "(method_definition (identifier) @name) @definition.method",
      "(class_declaration (identifier) @name) @definition.class",
      "(class_declaration (type_identifier) @name) @definition.class",
      "(class_definition (identifier) @name) @definition.class",
      "(interface_declaration (identifier) @name) @definition.interface",
      "(interface_declaration (type_identifier) @name) @definition.interface",
      "(enum_declaration (identifier) @name) @definition.type",
      "(enum_declaration (type_identifier) @name) @definition.type",
      "(constructor_declaration (identifier) @name) @definition.constructor",
      "(type_definition (type_identifier) @name) @definition.type",
      "(type_definition (identifier) @name) @definition.type",
      "(type_declaration (type_spec (type_identifier) @name)) @definition.type",
      "(type_declaration (type_alias (type_identifier) @name)) @definition.type",
      "(function_item (identifier) @name) @definition.function",
      "(function_signature_item (identifier) @name) @definition.function",
      "(struct_item (type_identifier) @name) @definition.type",
      "(enum_item (type_identifier) @name) @definition.type",
      "(trait_item (type_identifier) @name) @definition.type",
      "(class_specifier (type_identifier) @name) @definition.class",
      "(struct_specifier (type_identifier) @name) @definition.type",
      "(const_spec (identifier) @name) @definition.constant",
      "(var_spec (identifier) @name) @definition.variable",
      "(short_var_declaration (identifier) @name) @definition.variable",
      "(call_expression (identifier) @name) @reference.call",
      "(call_expression (field_identifier) @name) @reference.call",
      "(call_expression (property_identifier) @name) @reference.call",
      "(call_expression (member_expression (property_identifier) @name)) @reference.call",
      "(call_expression (selector_expression (field_identifier) @name)) @reference.call",
      "(call_expression (scoped_identifier (identifier) @name)) @reference.call",
      "(call (identifier) @name) @reference.call",
      "(call (attribute (identifier) @name)) @reference.call",
      "(method_invocation (identifier) @name) @reference.call",
      "(macro_invocation (identifier) @name) @reference.call",
  };
  return kPatterns;
}

// The language must be given by its symbol name, so "c_sharp" matches and "csharp" does not.
// Languages without an entry, such as "c" and "lua", get an empty text, which heritage turns into
// a null query and so no edges.
std::string_view HeritageQuery(std::string_view lang) {
  // The question marks make each clause optional, so a class with only an implements clause still
  // matches. "class A extends B implements C" gives A extends B and A implements C.
  static constexpr std::string_view kTs =
      "(class_declaration name: (type_identifier) @type (class_heritage (extends_clause (identifier) @super)? "
      "(implements_clause (type_identifier) @impl)?))\n"
      "(interface_declaration name: (type_identifier) @type (extends_type_clause (type_identifier) @super))";
  // Unlike the tag patterns, an entry is compiled in one piece, so a single node type its grammar
  // lacks costs that language all its inheritance edges. Where both clauses are optional, as for
  // Java, a plain class matches with just "type" and adds no edge. "super" becomes an extends edge
  // and "impl" an implements edge; the C# entry captures its base list as "super", so its edges
  // are all extends. Python also accepts an attribute, so "class A(m.B)" gives the target "m.B".
  static constexpr std::pair<std::string_view, std::string_view> kQueries[] = {
      {"typescript", kTs},
      {"tsx", kTs},
      {"javascript", "(class_declaration name: (identifier) @type (class_heritage (identifier) @super))"},
      {"java",
       "(class_declaration name: (identifier) @type superclass: (superclass (type_identifier) @super)? interfaces: "
       "(super_interfaces (type_list (type_identifier) @impl))?)\n"
       "(interface_declaration name: (identifier) @type (extends_interfaces (type_list (type_identifier) @super)))"},
      {"python",
       "(class_definition name: (identifier) @type superclasses: (argument_list [(identifier) @super (attribute) "
       "@super]))"},
      {"cpp",
       "(class_specifier name: (type_identifier) @type (base_class_clause (type_identifier) @super))\n"
       "(struct_specifier name: (type_identifier) @type (base_class_clause (type_identifier) @super))"},
      {"c_sharp", "(class_declaration name: (identifier) @type (base_list (identifier) @super))"},
      {"ruby", "(class name: (constant) @type (superclass (constant) @super))"},
      {"php",
       "(class_declaration name: (name) @type (base_clause (name) @super)? (class_interface_clause (name) "
       "@impl)?)"},
      {"dart",
       "(class_definition name: (identifier) @type (superclass (type_identifier) @super)? (interfaces "
       "(type_identifier) @impl)?)"},
      {"kotlin",
       "(class_declaration (type_identifier) @type (delegation_specifier (user_type (type_identifier) @super)))\n"
       "(class_declaration (type_identifier) @type (delegation_specifier (constructor_invocation (user_type "
       "(type_identifier) @super))))"},
      {"swift", "(class_declaration (type_identifier) @type (inheritance_specifier (user_type (type_identifier) @super)))"},
      {"scala", "(class_definition (identifier) @type (extends_clause (type_identifier) @super))"},
      {"rust", "(impl_item trait: (type_identifier) @impl type: (type_identifier) @type)"},
  };
  // Names are compared whole, and the returned view points at a string literal, so it stays valid
  // for the life of the program.
  for (const auto& [name, query] : kQueries) {
    if (name == lang) return query;
  }
  return {};
}

}  // namespace mivra::codegraph

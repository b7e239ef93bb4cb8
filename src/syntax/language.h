#pragma once
// The table of grammars compiled into the program. Shared by code
// highlighting and the code graph; entries are immutable and live for the
// whole process.

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TSLanguage;

namespace mivra::syntax {

struct Language {
  std::string_view name;                      // canonical name, e.g. "typescript"
  std::vector<std::string_view> aliases;      // other names a code fence may use ("ts")
  std::vector<std::string_view> extensions;   // file name endings with the dot (".ts")
  const TSLanguage* (*grammar)();             // the grammar's entry point
  // Embedded highlight query files, concatenated in this order (a dialect's
  // query follows its base language's).
  std::vector<std::string_view> highlight_files;
};

// Every language, in a stable order.
std::span<const Language> Languages();

// The language with this name or alias (ASCII case-insensitive), or nullptr.
const Language* FindLanguage(std::string_view name);

// The language of a file by the ending of its name (".tsx", ".py", …), or
// nullptr. Directories in the name are ignored.
const Language* DetectLanguage(std::string_view file_name);

// The highlight query text of a language (its files concatenated).
std::string HighlightQuerySource(const Language& lang);

}  // namespace mivra::syntax

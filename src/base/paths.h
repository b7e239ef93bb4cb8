#pragma once
// Slash-separated path names, handled lexically (no file system access unless
// a function says so). std::filesystem differs in details ("a/" keeps its
// slash there, ".." handling at the root), so the program uses these.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::base::paths {

// The shortest equivalent path: one slash between elements, no "." elements,
// each "name/.." removed, ".." at the start of a rooted path removed, no
// trailing slash; "" becomes ".".
std::string Clean(std::string_view path);

// The non-empty elements joined by "/" and cleaned; "" when all are empty.
std::string Join(std::initializer_list<std::string_view> elems);

bool IsAbs(std::string_view path);

// path made absolute against the current directory, then cleaned.
Result<std::string> Abs(std::string_view path);

// A relative path that names target when joined to base, after both are
// cleaned. Fails when one is absolute and the other is not, or when base has
// ".." elements that target's path cannot undo.
Result<std::string> Rel(std::string_view base, std::string_view target);

// The last element, trailing slashes ignored; "" gives "." and "///" gives "/".
std::string Base(std::string_view path);

// All but the last element, cleaned; "a" gives ".", "/a" gives "/".
std::string Dir(std::string_view path);

// The suffix from the last "." of the last element, or "".
std::string Ext(std::string_view path);

// Whether name matches the shell pattern as a whole:
//   *       any run of characters other than "/"
//   ?       one character other than "/"
//   [abc]   [a-z]   [^a-z]   one character in (or, with ^, not in) the class
//   \c      the character c
// A malformed pattern matches nothing and gives ErrBadPattern(), even where
// an earlier part already failed to match.
Result<bool> Match(std::string_view pattern, std::string_view name);
// Match with a malformed pattern counting as no match.
bool Matches(std::string_view pattern, std::string_view name);

const Error& ErrBadPattern();  // "syntax error in pattern"

// The user's home directory: $HOME when set and not empty, else the passwd
// entry of the current user.
Result<std::string> HomeDir();

// The absolute path of the running program.
Result<std::string> ExecutablePath();

}  // namespace mivra::base::paths

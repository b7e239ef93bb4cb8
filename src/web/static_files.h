#pragma once
// The browser page as a read-only file tree served from bytes compiled into
// the program.

#include <span>
#include <string>
#include <string_view>

#include "base/embed.h"
#include "web/request_head.h"

namespace mivra::web {

struct FileAnswer {
  int status = 200;
  std::string content_type;
  std::string_view body;   // points into the embedded bytes
  std::string location;    // set for a redirect of a folder path to its "/" form
};

// The answer for a URL path: "/" and any "dir/" give that folder's index.html,
// a folder named without its slash is redirected, anything else that names no
// file is 404.
FileAnswer ServeFile(std::span<const base::EmbeddedFile> files, std::string_view path);

// The page may run only its own scripts and styles. Its view is written as
// render functions, so Vue never compiles a template and needs no 'unsafe-eval'.
inline constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The whole answer to a GET or HEAD of the page's files, written by the
// accepting layer without a serving thread; its body points into files.
Verdict PageVerdict(std::span<const base::EmbeddedFile> files, const RequestHead& head);

// The content type of a file name by its extension.
std::string ContentTypeFor(std::string_view name);

}  // namespace mivra::web

#pragma once
// The browser page as a read-only file tree served from bytes compiled into
// the program.

#include <span>
#include <string>
#include <string_view>

#include "base/embed.h"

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

// The content type of a file name by its extension.
std::string ContentTypeFor(std::string_view name);

}  // namespace mivra::web

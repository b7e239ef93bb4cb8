#include "web/static_files.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mivra::web {

std::string ContentTypeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) return std::string(type);
  }
  return "application/octet-stream";
}

FileAnswer ServeFile(std::span<const base::EmbeddedFile> files, std::string_view path) {
  std::string name(path.substr(path.find_first_not_of('/') == std::string_view::npos
                                   ? path.size()
                                   : path.find_first_not_of('/')));
  if (name.empty() || name.back() == '/') name += "index.html";
  if (const auto* f = base::FindEmbedded(files, name)) return FileAnswer{200, ContentTypeFor(name), f->data, ""};
  // A folder named without its trailing slash goes to its "/" form, as file servers do.
  const std::string folder = name + "/";
  bool is_folder = std::any_of(files.begin(), files.end(),
                               [&](const base::EmbeddedFile& f) { return f.name.rfind(folder, 0) == 0; });
  // Built from the file's name, never from the path as sent: "//name" would
  // be a redirect to another host.
  if (is_folder) return FileAnswer{301, "", {}, "/" + folder};
  return FileAnswer{404, "text/plain; charset=utf-8", "404 page not found\n", ""};
}

Verdict PageVerdict(std::span<const base::EmbeddedFile> files, const RequestHead& head) {
  FileAnswer f = files.empty() ? FileAnswer{500, "text/plain; charset=utf-8", "embed error\n", ""}
                               : ServeFile(files, head.path);
  std::string h = "HTTP/1.1 " + std::to_string(f.status) + " " + ReasonPhrase(f.status) + "\r\n";
  if (!f.content_type.empty()) h += "Content-Type: " + f.content_type + "\r\n";
  h += "Content-Length: " + std::to_string(f.body.size()) + "\r\n";
  if (!f.location.empty()) {
    h += "Location: " + f.location + "\r\n";
  } else {
    h += std::string("Content-Security-Policy: ") + kPagePolicy + "\r\n";
  }
  // No other site may load the page's files, even as a script or an image.
  h += "Cross-Origin-Resource-Policy: same-origin\r\nCache-Control: no-store\r\n"
       "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
  Verdict v;
  v.answer = std::move(h);
  if (head.method != "HEAD") v.body = f.body;
  return v;
}

}  // namespace mivra::web

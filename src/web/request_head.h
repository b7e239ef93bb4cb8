#pragma once
// The head of a request as it waits in the socket, read before any thread or
// body is spent on it: the panel decides from the head alone whether the
// request may be served at all (its origin, its token, the size of its body).
// Pure functions of the head's text, so they are tested without a socket.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivra::web {

// The header block a peer may send, request line included.
inline constexpr size_t kMaxHead = 16 * 1024;
// The body a request may carry; refused (413) before any of it is read.
inline constexpr size_t kMaxBody = 1 << 20;

struct RequestHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without its query
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed

  // The first value of a header (lower-case name), or "" when absent.
  std::string Header(std::string_view name) const;
  size_t Count(std::string_view name) const;
  // The first value of a query parameter, undecoded, or nullopt when absent.
  std::optional<std::string> Query(std::string_view name) const;
};

// The length of the header block at the start of data (up to and including
// the empty line that ends it), or npos while it is incomplete.
size_t HeadLength(std::string_view data);

// The request line and headers of a complete header block; nullopt when it is
// not a request head.
std::optional<RequestHead> ParseHead(std::string_view block);

// True for the routes that act on or show the session; the page's own files
// are public and need no token.
bool NeedsToken(std::string_view path);

struct AdmitRules {
  std::string_view token;
  const std::vector<std::string>* allowed_hosts = nullptr;
  // Bound to every interface: any Host name is let through, the token is the check.
  bool any_host = false;
};

// 0 when the request may be read and served, else the status to answer with
// at once: 403 (Host, Origin or token), 411 (a body without a length), 400
// (a malformed length), 413 (a body over kMaxBody).
int AdmitHead(const RequestHead& head, const AdmitRules& rules);

// The text of a complete answer that closes the connection.
std::string ClosingAnswer(int status);

}  // namespace mivra::web

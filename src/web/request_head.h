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
  std::string path;    // target without its query, percent-decoded as the HTTP library decodes it
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed

  // The first value of a header (lower-case name), or "" when absent.
  std::string Header(std::string_view name) const;
  size_t Count(std::string_view name) const;
  // The first value of a query parameter, undecoded, or nullopt when absent.
  std::optional<std::string> Query(std::string_view name) const;
};

// What a peer has sent so far, read as the start of a request. The HTTP
// library reads the head again on its own, skipping lines it cannot parse
// and ending lines at a bare LF: only a head it can read in one way only is
// let through, so that what was admitted is exactly what it serves.
struct HeadScan {
  size_t length = std::string_view::npos;  // of the header block, blank line included; npos while incomplete
  bool malformed = false;                  // a bare CR or LF, or a NUL, before the block ended
};
HeadScan ScanHead(std::string_view data);

// The request line and headers of a complete header block; nullopt when it is
// not a request head in the strict form: CRLF line ends, "METHOD target
// HTTP/1.x", field names of token characters, no folded lines, no control
// characters in values.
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
// at once: 403 (Host, Origin or token; a public path asked with a method
// other than GET or HEAD), 400 (a malformed length, or a body sent to a public
// path), 411 (a chunked body), 413 (a body over kMaxBody).
int AdmitHead(const RequestHead& head, const AdmitRules& rules);

// A request of a method that carries a body, sent without a length: its body
// is empty, though the HTTP library would read one until the peer closes.
bool BodyWithoutLength(const RequestHead& head);

// What becomes of a request once its head is whole.
struct Verdict {
  int status = 0;         // refused: answered with ClosingAnswer(status) unless answer is set
  std::string answer;     // answered by the accepting layer: this text, then body
  std::string_view body;  // bytes that outlive the acceptor (the page's embedded files)
  // Neither refused nor answered: the request goes to a serving thread.
  bool Serve() const { return status == 0 && answer.empty(); }
};

// "OK", "Not Found", ... for the statuses the panel answers with.
const char* ReasonPhrase(int status);

// The text of a complete answer that closes the connection; extra is more
// header lines, each ended by CRLF.
std::string ClosingAnswer(int status, std::string_view extra = {});

}  // namespace mivra::web

#pragma once
// The Fetch tool: one web page read over http or https and handed to the
// model as text. Keeps no state between calls; safe on any thread.

#include <string>
#include <string_view>

#include "base/result.h"
#include "tools/tool.h"

namespace mivra::tools {

struct FetchedPage {
  std::string body;          // at most kFetchBodyCap bytes, as received
  std::string content_type;  // the response's Content-Type, possibly ""
  std::string final_url;     // after redirects
};

inline constexpr int64_t kFetchBodyCap = 2 * 1024 * 1024;

// GET with browser-like headers, a 15 s limit for the whole exchange, at
// most 10 redirects and only to http or https, no cookies. Any status but 200
// is the error "HTTP <status>". A longer body is cut at kFetchBodyCap without
// notice and never held whole.
base::Result<FetchedPage> fetchURL(std::string_view url);

// Content types whose text is reduced to the page's main text.
bool isHTMLType(std::string_view content_type);

// Arguments: url (required, http:// or https://), max_chars (1..30000,
// default 10000).
ToolResult WebFetch(const ArgTable& args);

}  // namespace mivra::tools

// Reading the engine's result pages: captcha markers, result blocks and the
// text form the model gets.
#include <re2/re2.h>

#include <array>

#include "base/text.h"
#include "tools/html_entities.h"
#include "tools/html_text.h"
#include "tools/web_search.h"

namespace mivra::tools {
namespace {

// Compared with a lower-cased page, so every marker has to be written in lower case.
constexpr std::array<std::string_view, 6> kCaptchaMarkers = {
    "class=\"captcha\"",        "class=\"captcha_text\"", "class=\"captcha_header\"",
    "id=\"captchasection\"",    "<title>verify",          "name=\"cvid\"",
};

// Compiled once, on first use. (?s) lets a dot cross line feeds, and the lazy .*? ends a block at
// the first </li> after its start.
struct ResultPatterns {
  RE2 block{R"((?s)<li class="b_algo"[^>]*>.*?</li>)"};
  RE2 link{R"re((?s)<h2[^>]*>.*?<a[^>]+href="([^"]+)"[^>]*>(.*?)</a>)re"};
  RE2 lineclamp{R"re((?s)<p[^>]*class="[^"]*b_lineclamp[^"]*"[^>]*>(.*?)</p>)re"};
  RE2 caption{R"re((?s)<div[^>]*class="[^"]*b_caption[^"]*"[^>]*>.*?<p[^>]*>(.*?)</p>)re"};
};

const ResultPatterns& resultPatterns() {
  static const ResultPatterns p;
  return p;
}

// The line-clamped paragraph wins over the first paragraph of the caption; a block with neither
// gives "", which still leaves a usable result.
std::string snippetOf(std::string_view block) {
  const ResultPatterns& p = resultPatterns();
  std::string inner;
  if (RE2::PartialMatch(block, p.lineclamp, &inner)) return cleanHTMLText(inner);
  if (RE2::PartialMatch(block, p.caption, &inner)) return cleanHTMLText(inner);
  return "";
}

}  // namespace

const base::Error& ErrCaptcha() {
  static const base::Error* err = new base::Error(base::Error::Sentinel("Bing 返回了验证码页面(反爬触发,IP 可能被限频)"));
  return *err;
}

bool looksLikeCaptcha(std::string_view body) {
  const std::string lower = base::ToLower(body);
  for (std::string_view marker : kCaptchaMarkers) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Walks the page block by block until count results are kept. The block and the text are views
// into page, which therefore has to stay unchanged during the loop.
base::Result<std::vector<webResult>> parseBingHTML(std::string_view html, int count) {
  const ResultPatterns& p = resultPatterns();
  const std::string page = base::ToValidUTF8(html);
  std::vector<webResult> results;
  const re2::StringPiece text(page);
  size_t pos = 0;
  re2::StringPiece block;
  while (static_cast<int>(results.size()) < count &&
         p.block.Match(text, pos, text.size(), RE2::UNANCHORED, &block, 1)) {
    // Moved on before any check can skip the block, or the loop would find it again forever: a
    // block of 50 bytes at 100 resumes the search at 150.
    pos = static_cast<size_t>(block.data() - text.data()) + block.size();
    std::string href, title;
    if (!RE2::PartialMatch(block, p.link, &href, &title)) continue;
    webResult r;
    // An href holds entities like any attribute: "?a=1&amp;b=2" becomes "?a=1&b=2".
    r.URL = DecodeHTMLEntities(base::TrimSpace(href));
    r.Title = cleanHTMLText(title);
    r.Snippet = snippetOf(block);
    // Checked after cleaning, since a title made only of tags may end up empty; a dropped block
    // does not use up count.
    if (!r.Title.empty() && !r.URL.empty()) results.push_back(std::move(r));
  }
  // A count of zero or less ends here too, as the loop never runs.
  if (results.empty()) return base::Error("HTML 结构变化导致 0 条结果可解析");
  return results;
}

std::string formatWebResults(std::string_view query, const std::vector<webResult>& results) {
  std::string out = "搜索 \"" + std::string(query) + "\" 找到 " + std::to_string(results.size()) + " 条结果:\n\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const webResult& r = results[i];
    out += std::to_string(i + 1) + ". " + r.Title + "\n   " + r.URL + "\n";
    // Without a snippet the entry is just its numbered title and URL line.
    if (!r.Snippet.empty()) out += "   " + r.Snippet + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace mivra::tools

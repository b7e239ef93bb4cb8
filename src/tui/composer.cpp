/*
 * Turns long pastes and images into short numbered placeholders in the input line and resolves
 * them again from the text. A paste is first judged for size, then shown as a reference whose
 * number is the key into a table, and expandPastedTextRefs puts the full text back. Images are
 * numbered from 1 in the order of their path list, and deleting a placeholder drops its path. The
 * functions keep no state of their own, so the caller holds the table, the paths and the counters.
 */
#include "tui/composer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>

#include "base/files.h"
#include "tools/paste_cache.h"

namespace mivra::tui {

namespace {

// Matches both forms written by formatPastedTextRef, with and without the line count, and must
// change together with it. Group 1 is the number; the static keeps the costly compilation to one.
const std::regex& refPattern() {
  static const std::regex re(R"(\[Pasted text #(\d+)(?: \+\d+ lines)?\])");
  return re;
}

const std::regex& imagePattern() {
  static const std::regex re(R"(\[Image #(\d+)\])");
  return re;
}

// The decimal number of a match group; false when it does not fit.
bool parseNumber(const std::string& digits, int64_t& out) {
  // The pattern admits digits of any length, and stoll throws once they exceed 64 bits. Callers
  // then treat the placeholder as ordinary text.
  try {
    size_t used = 0;
    out = std::stoll(digits, &used);
    return used == digits.size();
  } catch (const std::exception&) {
    return false;
  }
}

// "20260102-150405.123456789" in local time.
std::string localStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // Taken from the same instant as the seconds, so both parts of the stamp agree.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1000000000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%09lld", static_cast<long long>(nanos));
  return std::string(buf) + frac;
}

}  // namespace

// A pair "\r\n" becomes one newline and a lone "\r" becomes one too: "a\r\n\rb" turns into
// "a\n\nb".
std::string normalizeNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string formatPastedTextRef(int64_t number, int64_t lines) {
  if (lines <= 0) return "[Pasted text #" + std::to_string(number) + "]";
  return "[Pasted text #" + std::to_string(number) + " +" + std::to_string(lines) + " lines]";
}

std::set<int64_t> pastedRefNumbers(std::string_view text) {
  std::set<int64_t> out;
  const std::string s(text);
  for (std::sregex_iterator it(s.begin(), s.end(), refPattern()), end; it != end; ++it) {
    int64_t n = 0;
    if (parseNumber((*it)[1].str(), n)) out.insert(n);
  }
  return out;
}

// Copies the text between matches and replaces each match in a single pass. Inserted text is not
// searched again, so a reference inside a paste stays literal, as does one whose number is not in
// the table.
std::string expandPastedTextRefs(std::string_view text, const std::map<int64_t, std::string>& table) {
  const std::string s(text);
  std::string out;
  size_t last = 0;
  for (std::sregex_iterator it(s.begin(), s.end(), refPattern()), end; it != end; ++it) {
    const auto& m = *it;
    const size_t at = static_cast<size_t>(m.position(0));
    out.append(s, last, at - last);
    int64_t n = 0;
    auto found = parseNumber(m[1].str(), n) ? table.find(n) : table.end();
    out += found != table.end() ? found->second : m.str(0);
    last = at + static_cast<size_t>(m.length(0));
  }
  out.append(s, last, std::string::npos);
  return out;
}

bool pasteGoesInline(std::string_view text, int64_t terminalHeight) {
  // The cap counts newlines. A height of 24 allows 2, 11 allows 1 and 10 allows none; below 10 the
  // cap is negative and even a single line becomes a reference.
  const int64_t cap = std::min<int64_t>(terminalHeight - 10, 2);
  const auto lines = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
  return text.size() <= kInlinePasteMaxBytes && lines <= cap;
}

std::string imagePlaceholder(int64_t number) { return " [Image #" + std::to_string(number) + "] "; }

std::vector<std::string> reconcileAttachedImages(std::string_view text, const std::vector<std::string>& paths) {
  if (paths.empty()) return paths;
  std::set<int64_t> numbers;
  const std::string s(text);
  for (std::sregex_iterator it(s.begin(), s.end(), imagePattern()), end; it != end; ++it) {
    int64_t n = 0;
    if (parseNumber((*it)[1].str(), n)) numbers.insert(n);
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Placeholder n stands for paths[n - 1]. With three paths and only #1 and #3 left in the text,
    // the first and third are kept, in order.
    if (numbers.count(static_cast<int64_t>(i) + 1)) out.push_back(paths[i]);
  }
  return out;
}

std::filesystem::path pasteCacheDir() {
  const std::string dir = tools::PasteCacheDir();
  if (!dir.empty()) return dir;
  return std::filesystem::temp_directory_path() / ".mivra" / "ocr" / "cache";
}

base::Result<std::string> saveAttachedImage(const std::filesystem::path& dir, std::string_view png, int64_t number) {
  MIVRA_TRY(base::MkdirAll(dir.string(), 0700));
  // A directory made earlier with wider rights is narrowed: it holds screenshots.
  if (::chmod(dir.c_str(), 0700) != 0) return base::ErrnoError("chmod " + dir.string(), errno);
  // The nanosecond stamp and the image number together keep images saved in quick succession
  // apart.
  const std::string path = (dir / (localStamp() + "-" + std::to_string(number) + ".png")).string();
  MIVRA_TRY(base::WriteFile(path, png, 0600));
  return path;
}

}  // namespace mivra::tui

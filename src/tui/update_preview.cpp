#include "tui/update_preview.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "base/fd.h"
#include "base/text.h"
#include "term/ansi.h"
#include "tools/edit_match.h"
#include "tools/edit_memo.h"
#include "tui/tool_args.h"
#include "tui/tool_line.h"

namespace mivra::tui {
namespace {

using Json = nlohmann::json;

size_t numDigits(int64_t n) { return std::to_string(n).size(); }

// The whole file, or nothing when it is not a small regular file. O_NONBLOCK
// keeps a FIFO or a device named by the model from stalling the event loop.
std::optional<std::string> readSmallRegularFile(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLocateFileMaxBytes) return std::nullopt;
  std::string content;
  char buf[64 * 1024];
  while (true) {
    auto n = base::ReadSome(fd.Get(), buf, sizeof buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    content.append(buf, *n);
    // The file grew after fstat: treat it like any other oversized file.
    if (content.size() > static_cast<size_t>(kLocateFileMaxBytes)) return std::nullopt;
  }
  return content;
}

// Reads the file once for both texts.
int64_t startLineOf(const std::string& path, const std::string& oldText, const std::string& newText) {
  if (auto recorded = tools::RecordedEditLine(path, oldText)) return *recorded;
  if (path.empty()) return 0;
  std::optional<std::string> content = readSmallRegularFile(path);
  if (!content) return 0;
  int64_t line = 0;
  if (!oldText.empty()) line = tools::LocateEditTargetLine(*content, oldText);
  if (line == 0 && !newText.empty()) line = tools::LocateEditTargetLine(*content, newText);
  return line;
}

}  // namespace

int64_t locateLineInFile(const std::string& path, std::string_view text) {
  if (path.empty() || text.empty()) return 0;
  std::optional<std::string> content = readSmallRegularFile(path);
  if (!content) return 0;
  return tools::LocateEditTargetLine(*content, text);
}

void writeDiffBlock(std::string& out, std::string_view text, std::string_view sign, int64_t startLine) {
  if (text.empty()) return;
  std::vector<std::string> lines = base::Split(text, "\n");
  // A text that ends with a line feed ends its last line; what follows the
  // feed is no line of the file.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  const size_t n = lines.size();
  const size_t shown = std::min(n, kPreviewMaxLines);
  const size_t numWidth = startLine >= 1 ? numDigits(startLine + static_cast<int64_t>(n) - 1) : 0;
  for (size_t i = 0; i < shown; ++i) {
    if (startLine >= 1) {
      std::string num = std::to_string(startLine + static_cast<int64_t>(i));
      out.append(numWidth - std::min(numWidth, num.size()), ' ');
      out += num;
      out += ' ';
    }
    out += sign;
    out += ' ';
    out += cutBytesWithEllipsis(lines[i], kPreviewLineMaxBytes, kPreviewLineKeepBytes);
    out += '\n';
  }
  if (n > kPreviewMaxLines) out += "... (" + std::to_string(n - kPreviewMaxLines) + " more lines)\n";
}

std::string formatUpdatePreview(std::string_view args) {
  std::optional<Json> parsed = parseToolArgs(args);
  if (!parsed) return "Update";
  const Json& obj = *parsed;
  const std::string path(base::TrimSpace(strVal(obj, "path")));
  const std::string shownPath = term::Strip(path);
  std::string out = shownPath.empty() ? "Update" : "Update (" + shownPath + ")";
  const std::string oldText = strVal(obj, "old_string");
  const std::string newText = strVal(obj, "new_string");
  if (oldText.empty() && newText.empty()) return out;
  const int64_t start = startLineOf(path, oldText, newText);
  out += "\n\n~~~diff\n";
  // Located with the raw texts, shown stripped: stripping keeps line feeds,
  // so the numbering still matches the file.
  writeDiffBlock(out, term::Strip(oldText), "-", start);
  writeDiffBlock(out, term::Strip(newText), "+", start);
  out += "~~~";
  return out;
}

}  // namespace mivra::tui

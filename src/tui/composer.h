#pragma once
// The input composer's pure pieces: pasted-text references that stand in the
// input for long pastes and are expanded at submission, image placeholders
// and the files behind them, and the input history's bounds.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::tui {

inline constexpr size_t kInlinePasteMaxBytes = 800;
inline constexpr size_t kInputHistoryMax = 100;
// Inputs that may wait for the running turn; more are refused (a page can
// post thousands).
inline constexpr size_t kQueuedInputMax = 32;
// How much of each waiting input the panel is sent: it only lists them.
inline constexpr size_t kQueuedPreviewRunes = 200;

// Every CR LF and every lone CR becomes LF.
std::string normalizeNewlines(std::string_view text);

// "[Pasted text #n]", or with " +lines lines" when the text had line feeds.
std::string formatPastedTextRef(int64_t number, int64_t lines);

// The numbers of the pasted-text references in text.
std::set<int64_t> pastedRefNumbers(std::string_view text);

// text with every reference the table holds replaced by its text; unknown
// numbers stay as typed.
std::string expandPastedTextRefs(std::string_view text, const std::map<int64_t, std::string>& table);

// Whether a normalised paste goes into the input as typed text rather than
// as a reference, on a terminal of the given height.
bool pasteGoesInline(std::string_view text, int64_t terminalHeight);

// " [Image #n] ".
std::string imagePlaceholder(int64_t number);

// The paths whose 1-based position is the number of a placeholder in text.
std::vector<std::string> reconcileAttachedImages(std::string_view text, const std::vector<std::string>& paths);

// Where pasted images are kept: ~/.mivra/ocr/cache, or under the temporary
// directory when there is no home.
std::filesystem::path pasteCacheDir();

// Writes the PNG bytes as image number `number` into dir (created owner-only:
// pasted screenshots may show secrets) and returns the file's path.
base::Result<std::string> saveAttachedImage(const std::filesystem::path& dir, std::string_view png, int64_t number);

}  // namespace mivra::tui

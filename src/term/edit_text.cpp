/*
 * Converts between raw UTF-8 and the list of clusters an editor holds, and between cluster indexes
 * and code point offsets. EditableText filters input before InsertClusters splices it in; the
 * insertion filters nothing itself. The position functions only read the list, and clamp at its
 * end.
 */
#include "term/edit_text.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "term/width.h"

namespace mivra::term {

std::vector<std::string> CodePoints(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune r = base::DecodeRune(s, i);
    out.emplace_back(r.valid ? s.substr(i, static_cast<size_t>(r.size)) : std::string_view("\xef\xbf\xbd"));
    i += static_cast<size_t>(r.size);
  }
  return out;
}

std::string EditableText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune r = base::DecodeRune(s, i);
    if (!r.valid) {
      // Kept are code points from 0x20 up, except 0x7f to 0x9f. Tabs and newlines are therefore
      // dropped as well, so a caller that wants lines must split them first.
      base::AppendRune(out, base::kRuneError);
    } else if (r.rune >= 0x20 && (r.rune < 0x7f || r.rune > 0x9f)) {
      out.append(s.substr(i, static_cast<size_t>(r.size)));
    }
    i += static_cast<size_t>(r.size);
  }
  return out;
}

// Rebuilds the neighbours together with the new text and swaps them in. Adding U+0301 at index 1
// after "e" makes target 1 + 2 = 3 bytes; the single new cluster holds all 3, so the result is 1
// again.
size_t InsertClusters(std::vector<std::string>& clusters, size_t at, std::string_view text) {
  at = std::min(at, clusters.size());
  if (text.empty()) return at;
  // Only the cluster before and the one after can join the new text.
  size_t from = at > 0 ? at - 1 : 0;
  size_t to = std::min(at + 1, clusters.size());
  std::string joined;
  for (size_t i = from; i < at; ++i) joined += clusters[i];
  size_t target = joined.size() + text.size();
  joined.append(text);
  for (size_t i = at; i < to; ++i) joined += clusters[i];
  std::vector<std::string> fresh = Clusters(joined);
  // The cursor goes after the cluster that holds the last inserted byte.
  size_t cursor = 0, bytes = 0;
  while (cursor < fresh.size() && bytes < target) bytes += fresh[cursor++].size();
  clusters.erase(clusters.begin() + static_cast<long>(from), clusters.begin() + static_cast<long>(to));
  clusters.insert(clusters.begin() + static_cast<long>(from), fresh.begin(), fresh.end());
  return from + cursor;
}

size_t RunesBefore(const std::vector<std::string>& clusters, size_t at) {
  size_t n = 0;
  for (size_t i = 0; i < at && i < clusters.size(); ++i) n += base::RuneCount(clusters[i]);
  return n;
}

// An offset inside a cluster rounds up: with a first cluster of three code points, runes = 1 gives
// index 1. An offset past the end gives clusters.size().
size_t ClusterAtRune(const std::vector<std::string>& clusters, size_t runes) {
  size_t i = 0, n = 0;
  while (i < clusters.size() && n < runes) n += base::RuneCount(clusters[i++]);
  return i;
}

}  // namespace mivra::term

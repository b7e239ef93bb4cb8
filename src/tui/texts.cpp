/*
 * Looks texts up through a hash index built from the table on the first call, and chooses the
 * language afresh on each call.
 */
#include "tui/texts.h"

#include <unordered_map>

#include "tui/lang.h"

namespace mivra::tui {

namespace {

using Index = std::unordered_map<std::string_view, const TextEntry*>;

const Index& index() {
  static const Index idx = [] {
    Index m;
    m.reserve(textTable().size());
    // Keys and pointers refer into the table, which must outlive the index; emplace keeps the
    // first entry of a repeated key.
    for (const TextEntry& e : textTable()) m.emplace(e.key, &e);
    return m;
  }();
  return idx;
}

}  // namespace

std::string T(std::string_view key) {
  const Index& idx = index();
  auto it = idx.find(key);
  if (it == idx.end()) return std::string(key);
  const TextEntry& e = *it->second;
  if (CurrentLang() == "en" && !e.en.empty()) return std::string(e.en);
  return std::string(e.zh);
}

}  // namespace mivra::tui

#include "tui/lang.h"

#include <atomic>

#include "tui/meta.h"

namespace mivra::tui {

namespace {

// Unset reads as "zh", as does every value but kEn.
enum : int { kUnset = 0, kZh = 1, kEn = 2 };
std::atomic<int> current{kUnset};

int normalise(const std::string& lang) { return lang == "en" ? kEn : kZh; }

}  // namespace

std::string CurrentLang() { return current.load() == kEn ? "en" : "zh"; }

void SetLang(const std::string& lang) {
  const int v = normalise(lang);
  current.store(v);
  const std::string text = v == kEn ? "en" : "zh";
  metaUpdate([&](meta& m) { m.Lang = text; });
}

std::string loadLangFromDisk() { return normalise(metaGet().Lang) == kEn ? "en" : "zh"; }

void InitLang() { current.store(normalise(loadLangFromDisk())); }

}  // namespace mivra::tui

/*
 * Holds the language as an atomic number and converts to text only at the edges, so whatever a
 * caller or the preferences supply ends as one of two codes.
 */
#include "tui/lang.h"

#include <atomic>

#include "tui/meta.h"

namespace mivra::tui {

namespace {

// Unset reads as "zh", as does every value but kEn.
enum : int { kUnset = 0, kZh = 1, kEn = 2 };
std::atomic<int> current{kUnset};

int normalise(const std::string& lang) { return lang == "en" ? kEn : kZh; }
const char* name(int v) { return v == kEn ? "en" : "zh"; }

}  // namespace

std::string CurrentLang() { return name(current.load()); }

void SetLang(const std::string& lang) { SetLang(lang, metaStore()); }

void SetLang(const std::string& lang, MetaStore& prefs) {
  const int v = normalise(lang);
  // Stored before the preferences are updated, so readers do not wait for that.
  current.store(v);
  prefs.Update([v](meta& m) { m.Lang = name(v); });
}

std::string loadLangFromDisk() { return loadLangFromDisk(metaStore()); }

std::string loadLangFromDisk(MetaStore& prefs) { return name(normalise(prefs.Get().Lang)); }

// Bypasses SetLang, which would write the preferences back.
void InitLang() { current.store(normalise(loadLangFromDisk())); }

}  // namespace mivra::tui

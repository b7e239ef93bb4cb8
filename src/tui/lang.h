#pragma once
// The interface language: one process-wide value, "zh" (the default) or "en",
// restored from the preferences at start and saved there when changed.
// Readable from any thread; a reader sees the old or the new value whole.

#include <string>

namespace mivra::tui {

class MetaStore;

// "zh" or "en"; "zh" before start-up stored a value.
std::string CurrentLang();

// Any value but exactly "en" becomes "zh". Stores it and saves it in the
// preferences file; a failed save keeps the language for this process.
void SetLang(const std::string& lang);
void SetLang(const std::string& lang, MetaStore& prefs);

// The start-up language from the preferences: "en" when `lang` is exactly
// "en", else "zh". This is the first read of the preferences file.
std::string loadLangFromDisk();
std::string loadLangFromDisk(MetaStore& prefs);

// Stores loadLangFromDisk() as the current language. The entry calls it
// before it looks at the command line, so every mode starts the same way.
void InitLang();

}  // namespace mivra::tui

// The slash-command palette and the "@" picker inside the session: their
// keys, which come before the main keys, and their blocks in the frame.

#include "tui/mentions.h"
#include "tui/palette.h"
#include "tui/session_model.h"

namespace mivra::tui {

// Handles a key while commands match the input; passOn tells the caller to give the key to the
// main handling, as happens with no match or a key not used here. The list is computed afresh from
// the input each time.
term::Cmd model::paletteKey(const term::KeyMsg& k, bool& passOn) {
  passOn = false;
  const std::vector<PaletteEntry> matches = paletteMatches(input.Value());
  if (matches.empty()) {
    commandPaletteIdx = 0;
    passOn = true;
    return {};
  }
  // Typing may have shortened the list since the last key: index 4 in a list of 2 becomes 1.
  int idx = clampIndex(commandPaletteIdx, matches.size());
  commandPaletteIdx = idx;
  const std::string& n = k.name;
  if (n == "up") {
    if (idx > 0) commandPaletteIdx = idx - 1;
  } else if (n == "down") {
    if (idx + 1 < static_cast<int>(matches.size())) commandPaletteIdx = idx + 1;
  } else if (n == "tab") {
    input.SetValue(matches[static_cast<size_t>(idx)].name);
    commandPaletteIdx = 0;
  } else if (n == "esc") {
    input.Reset();
    attachedImagePaths.clear();
    commandPaletteIdx = 0;
  } else if (n == "enter") {
    const std::string name = matches[static_cast<size_t>(idx)].name;
    commandPaletteIdx = 0;
    // Such a command is put into the input with a space, ready for its argument, instead of being
    // run.
    if (slashCommandNeedsArg(name)) {
      input.SetValue(name + " ");
      return {};
    }
    // Cleared before the command runs, so that anything the command puts into the input survives.
    input.Reset();
    if (!slashCommand) return {};
    return slashCommand(*this, name).value_or(term::Cmd());
  } else {
    passOn = true;
  }
  return {};
}

// passOn starts out true, so each early return leaves the key to the main handling; it turns false
// once the picker has rows, and true again for a key it does not use.
term::Cmd model::mentionKey(const term::KeyMsg& k, bool& passOn) {
  passOn = true;
  const std::string value = input.Value();
  if (value.starts_with("/") || !fileMentionCache) return {};
  const auto at = fileMentionContext(value, input.Line(), input.Column());
  if (!at) return {};
  const std::vector<std::string> matches = filterWorkspaceFiles(at->query, *fileMentionCache, kMentionPickerRows);
  if (matches.empty()) return {};
  const int idx = clampIndex(fileMentionIdx, matches.size());
  fileMentionIdx = idx;
  const std::string& n = k.name;
  passOn = false;
  if (n == "up") {
    if (idx > 0) fileMentionIdx = idx - 1;
  } else if (n == "down") {
    if (idx + 1 < static_cast<int>(matches.size())) fileMentionIdx = idx + 1;
  } else if (n == "tab" || n == "enter") {
    const std::string& path = matches[static_cast<size_t>(idx)];
    // Tab on "src/" leaves "@src/" open to pick further inside; Enter, or Tab on a file, adds the
    // space that ends the mention.
    input.SetValue(replaceMention(value, *at, path, n == "tab" && path.ends_with("/")));
    fileMentionIdx = 0;
  } else {
    passOn = true;
  }
  return {};
}

// Makes the same choices as paletteKey and mentionKey, commands first, and must stay in step with
// them, or keys would act on a list that is not the one drawn. Being const, it clamps the indices
// without storing them.
std::string model::paletteView(int& rows) const {
  rows = 0;
  if (showSetup) return "";
  const std::string value = input.Value();
  if (const auto matches = paletteMatches(value); !matches.empty()) {
    rows = static_cast<int>(matches.size());
    return renderCommandPalette(matches, clampIndex(commandPaletteIdx, matches.size()), chatWidth());
  }
  if (value.starts_with("/") || !fileMentionCache) return "";
  const auto at = fileMentionContext(value, input.Line(), input.Column());
  if (!at) return "";
  const auto paths = filterWorkspaceFiles(at->query, *fileMentionCache, kMentionPickerRows);
  rows = static_cast<int>(paths.size());
  return renderFileMentionPalette(paths, clampIndex(fileMentionIdx, paths.size()), chatWidth());
}

}  // namespace mivra::tui

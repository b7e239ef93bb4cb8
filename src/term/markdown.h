#pragma once
// Markdown (GitHub flavour: tables, strikethrough, autolinks, task lists) to
// styled terminal text, word-wrapped to a width. Code blocks are highlighted
// with the grammars' highlight queries.
// Every function here is safe from any thread.

#include <string>
#include <string_view>

namespace mivra::term {

// Colours (ANSI-256) of the rendered elements; -1 is the default colour.
struct MarkdownStyle {
  int heading = 39;
  int code = 209;
  int link = 75;
  int quote = 245;
  int rule = 240;
  int muted = 243;
  // Code highlighting by capture class.
  int keyword = 170;
  int string = 114;
  int comment = 244;
  int number = 215;
  int function = 75;
  int type = 179;
  int property = 117;
  int tag = 203;
  // Mark the rows that wrapping broke off (Wrap's markBreaks): for a copy of
  // the text, never for the screen.
  bool mark_breaks = false;

  bool operator==(const MarkdownStyle&) const = default;

  static MarkdownStyle Dark() { return {}; }
  static MarkdownStyle Light();
};

// Renders markdown at width cells (at least 1). Text is stripped of control
// sequences before styling, so model output cannot drive the terminal.
std::string RenderMarkdown(std::string_view markdown, int width, const MarkdownStyle& style = MarkdownStyle());

// Code highlighted for a language name or alias ("py", "tsx"); plain text
// when the language is unknown. Like Markdown, the code is stripped of
// control sequences first. Input past the highlighting cap stays plain.
std::string HighlightCode(std::string_view code, std::string_view language, const MarkdownStyle& style);

// ":smile:" style shortcodes replaced by their emoji; unknown codes stay.
std::string ReplaceEmojiShortcodes(std::string_view text);

}  // namespace mivra::term

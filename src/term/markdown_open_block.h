#pragma once
// Where the open block of a streamed Markdown text can be split, so that the
// rows before the split are rendered once and kept. Internal to the
// Markdown renderer; the rendering itself checks what these only propose.

#include <cstddef>
#include <string_view>

namespace mivra::term::md {

// The fence a text begins with at the margin, once its first line is
// whole: "```" or "~~~" or longer, an info string without backticks after
// backticks. Such a line opens a code block whatever came before it.
struct OpenFence {
  char ch = 0;  // 0: none
  size_t len = 0;
  size_t line_end = 0;  // after the fence line's line feed
};
OpenFence OpeningFence(std::string_view text);

// The language named by the fence line of fence, as the renderer reads it
// from the info string; "" when the line holds escapes or entities, which
// the parser would decode.
std::string_view FenceLanguage(std::string_view text, const OpenFence& fence);

// Where the kept rows of the code block opened by fence in text may end, at
// or after from (a line start past the fence line, after a line that is not
// empty): the start of the last whole line that is not empty and follows
// one that is not empty, before any line that may close the block. The
// rows of the lines before it are the whole block's, and the block's end,
// trimmed of blank lines, never reaches back into them. from when there is
// no such line.
size_t CodeHeadEnd(std::string_view text, const OpenFence& fence, size_t from);

// The offset in text of the line lines after the line that starts at from
// (a line of the code block opened by fence), when it and the lines before
// it are whole and none of them may close the block or holds a carriage
// return: the rows before it are then the whole block's, whatever follows.
// 0 otherwise.
size_t CodeLineStart(std::string_view text, const OpenFence& fence, size_t from, size_t lines);

// Whether text (an open block) begins as a paragraph at the margin: with a
// letter, which begins nothing else.
bool ParagraphAtMargin(std::string_view text);

// Whether text may well be one paragraph and nothing after it: no line of
// it is empty or begins with a blank, a digit or a mark that could begin
// another block. Only a guess, which the rendering checks: it spares a text
// of several blocks a try at its first paragraph.
bool LikelyOneParagraph(std::string_view text);

// A place to split an open paragraph: the text before it parses on its own
// to the paragraph's first inlines, the text after it to the rest, with sep
// between their renderings.
struct ParagraphCut {
  size_t at = 0;  // 0: none
  bool mid_line = false;  // within a line, between two letters or digits; else at a line's start
};

// The last place after from to split the paragraph text begins with: the
// start of a line that begins with a letter after a line that is not empty
// and ends in neither a blank nor a backslash (a soft break, drawn as a
// space), or,
// within a long line still arriving, a place between a letter or digit and
// a letter in a stretch that holds nothing an inline could reach over (see
// PieceableLine), in a word whose letters that have arrived after it do not
// reach back over it (see TailReachesBack). Lines with tabs or carriage
// returns are never split
// around: they are drawn by column and end lines their own way. from_mid_line
// says from is a cut within a line, which is then long already: the next
// cut in it may follow closely, before the line's last stretch (which
// letters still arriving may reach back over), so that little of it is
// rendered again at each frame.
ParagraphCut NextParagraphCut(std::string_view text, size_t from, bool from_mid_line = false);

// Whether the paragraph text after a cut (tail) holds something that could
// change what the text before it is: a line that may be a setext underline
// or a table's delimiter row, turning the paragraph into a heading or its
// last line into a table's header; after a cut within a line, a first word
// that could join the letters before it into a link or address.
bool TailReachesBack(std::string_view tail, bool mid_line);

}  // namespace mivra::term::md

#pragma once
// Removes the model's topic tag ("<topic shift=...>summary</topic>") from a
// reply while it streams, and keeps the last topic found. What it shows is
// byte-identical however the reply is split into pieces: the end of a piece
// that may begin a tag, and trailing white space that may stand before one,
// wait for the next piece. Owned by the event-loop thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"

namespace mivra::tui {

struct topicFilter {
  int state = 0;        // 0 outside a tag, 1 in the opening tag, 2 in the body
  std::string pending;  // held end of the previous piece
  std::string raw;      // the tag as received, with the white space before it
  std::string body;
  std::string attr;
  std::string topic;  // last non-empty topic of this turn
  bool shift = false;
  bool trimLead = false;  // drop leading white space of the next shown text

  // The part of the reply that can be shown now (possibly empty). It views
  // piece or the filter's own buffer: valid until the next feed or flush
  // and while piece lives.
  std::string_view feed(std::string_view piece);
  // Everything held back; an unfinished tag is shown as received.
  std::string flush();

  std::string_view emit(std::string_view text);
  void commit();

 private:
  std::string_view feedTags(std::string_view piece);

  // Reused between pieces, so that a streamed reply costs no allocation
  // per piece.
  std::string in_;    // the held end and the new piece, joined
  std::string out_;   // the shown text when it is not a view of the piece
  std::string tail_;  // what followed a closing tag
};

// Bytes at the end of text that must wait: a trailing beginning of "<topic"
// and the white space before it (or the trailing white space).
size_t topicHoldBack(std::string_view text);

// Whether the opening tag's attribute text says shift="yes" or "true".
bool topicAttrYes(std::string_view attr);

// A stored reply without its topic tags, trailing white space removed.
std::string stripTopicTags(std::string_view text);

// The topic of the newest assistant message that has one; "" when none.
std::string lastTopicOf(const std::vector<agent::ChatMessage>& history);

// The end-of-turn step: when the filter found a topic it becomes topic (the
// conversation's). Returns the hint line to show in a new system segment when
// the model flagged a shift away from a different earlier topic and the last
// prompt (lastPromptTokens) already fills the share of the context window
// that suggests a fresh conversation; "" otherwise.
std::string applyTurnTopic(const topicFilter& filter, std::string& topic, int64_t lastPromptTokens,
                           int64_t window);

}  // namespace mivra::tui

#pragma once
// Turns the bytes a terminal sends into key, paste, mouse and
// background-colour messages. Owned by one thread (the input reader).

#include <string>
#include <string_view>
#include <vector>

#include "term/msg.h"

namespace mivra::term {

class InputDecoder {
 public:
  // Decodes what is complete; an incomplete sequence at the end (a lone Esc,
  // half a UTF-8 character, a paste whose end marker has not arrived) is held
  // for the next call.
  std::vector<Msg> Feed(std::string_view bytes);

  // True when bytes are held that Flush would release: the caller calls
  // Flush after a short quiet time, so a lone Esc becomes the "esc" key.
  bool Pending() const { return !buf_.empty() && !in_paste_; }

  // True inside a paste whose end marker has not arrived. The caller calls
  // Flush when no bytes came for a longer quiet time, so that a lost end
  // marker cannot swallow all later input.
  bool InPaste() const { return in_paste_; }

  // Releases held bytes: a lone Esc becomes "esc"; a truncated escape
  // sequence becomes "esc" and its rest is dropped. A paste in progress is
  // given up: what it held so far becomes a PasteMsg, and what follows is
  // decoded as keys again.
  std::vector<Msg> Flush();

 private:
  // Decodes one event at buf_[pos]; returns the bytes used, or 0 when more
  // bytes are needed.
  size_t decodeOne(size_t pos, std::vector<Msg>& out);
  size_t decodeEscape(size_t pos, std::vector<Msg>& out);
  size_t decodeCsi(size_t pos, std::vector<Msg>& out);
  size_t decodeOsc(size_t pos, std::vector<Msg>& out);
  enum class AltHeld { kNo, kYes };
  size_t decodePlain(size_t pos, std::vector<Msg>& out, AltHeld alt);

  std::string buf_;
  bool in_paste_ = false;
  // Bytes of the held paste already searched for the end marker, so that a
  // long paste arriving in many reads is searched once (linear, not
  // quadratic).
  size_t paste_scanned_ = 0;
};

}  // namespace mivra::term

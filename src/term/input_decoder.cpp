#include "term/input_decoder.h"

#include <algorithm>

#include "base/utf8.h"

namespace mivra::term {
namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Longer escape sequences than this are garbage, not something to wait for.
constexpr size_t kMaxSequence = 256;

KeyMsg named(std::string name, bool alt = false) {
  KeyMsg k;
  k.alt = alt;
  k.name = alt ? "alt+" + name : std::move(name);
  return k;
}

std::string controlName(unsigned char c) {
  switch (c) {
    case 0x00: return "ctrl+@";
    case 0x09: return "tab";
    case 0x0a: return "ctrl+j";
    case 0x0d: return "enter";
    case 0x1b: return "esc";
    case 0x1c: return "ctrl+\\";
    case 0x1d: return "ctrl+]";
    case 0x1e: return "ctrl+^";
    case 0x1f: return "ctrl+_";
    case 0x7f: return "backspace";
    default: return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  }
}

std::string modifierPrefix(int mod) {
  if (mod <= 1) return "";
  int bits = mod - 1;
  std::string p;
  if (bits & 4) p += "ctrl+";
  if (bits & 2) p += "alt+";
  if (bits & 1) p += "shift+";
  return p;
}

// Largest parameter value kept; terminals never send more, and a clamped
// value leaves room for the arithmetic done on it.
constexpr int kMaxParam = 1 << 20;

// Splits "a;b;c" into numbers; empty fields are 0, anything that is not a
// decimal number is read up to its first non-digit, and every value is
// clamped to [0, kMaxParam] before it is used.
std::vector<int> numbers(std::string_view s) {
  std::vector<int> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(';', start);
    if (end == std::string_view::npos) end = s.size();
    int v = 0;
    for (size_t i = start; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
      v = std::min(v * 10 + (s[i] - '0'), kMaxParam);
    }
    out.push_back(v);
    start = end + 1;
  }
  return out;
}

std::string tildeKey(int n) {
  switch (n) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return "";
  }
}

std::string letterKey(char f) {
  switch (f) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return "";
  }
}

MouseMsg sgrMouse(const std::vector<int>& p, bool release) {
  MouseMsg m;
  int b = p[0];
  m.x = std::max(p[1] - 1, 0);
  m.y = std::max(p[2] - 1, 0);
  m.shift = b & 4;
  m.alt = b & 8;
  m.ctrl = b & 16;
  bool motion = b & 32;
  if (b & 64) {
    static const MouseButton wheel[] = {MouseButton::kWheelUp, MouseButton::kWheelDown, MouseButton::kWheelLeft,
                                        MouseButton::kWheelRight};
    m.button = wheel[b & 3];
  } else {
    static const MouseButton plain[] = {MouseButton::kLeft, MouseButton::kMiddle, MouseButton::kRight,
                                        MouseButton::kNone};
    m.button = plain[b & 3];
  }
  m.action = motion ? MouseAction::kMotion : release ? MouseAction::kRelease : MouseAction::kPress;
  return m;
}

// One channel of an X11 colour value ("ffff", "ff", "f"), scaled to 8 bits.
int channel(std::string_view hex) {
  if (hex.empty() || hex.size() > 4) return -1;
  int v = 0;
  for (char c : hex) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  int max = (1 << (4 * hex.size())) - 1;
  return (v * 255 + max / 2) / max;
}

// A malformed character types one U+FFFD key, not one per byte: the bad byte
// and the continuation bytes that its high bits announce (an overlong form, a
// surrogate, a value past U+10FFFF), as far as they are there.
size_t announcedLength(unsigned char c) { return c >= 0xF8 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

size_t malformedLength(std::string_view s, size_t pos) {
  const size_t announced = announcedLength(static_cast<unsigned char>(s[pos]));
  size_t len = 1;
  while (len < announced && pos + len < s.size() && (static_cast<unsigned char>(s[pos + len]) & 0xC0) == 0x80) ++len;
  return len;
}

}  // namespace

std::vector<Msg> InputDecoder::Feed(std::string_view bytes) {
  buf_.append(bytes);
  std::vector<Msg> out;
  size_t pos = 0;
  while (pos < buf_.size()) {
    if (in_paste_) {
      // Bytes of the paste already searched are not searched again, but for
      // an end marker that may have started in the last read.
      size_t from = pos + (paste_scanned_ >= kPasteEnd.size() ? paste_scanned_ - kPasteEnd.size() + 1 : 0);
      size_t end = buf_.find(kPasteEnd, from);
      if (end == std::string::npos) {
        paste_scanned_ = buf_.size() - pos;  // relative to the paste's start, which moves to 0 below
        break;
      }
      out.push_back(PasteMsg{buf_.substr(pos, end - pos)});
      in_paste_ = false;
      pos = end + kPasteEnd.size();
      continue;
    }
    size_t used = decodeOne(pos, out);
    if (used == 0) break;
    pos += used;
  }
  buf_.erase(0, pos);
  return out;
}

std::vector<Msg> InputDecoder::Flush() {
  std::vector<Msg> out;
  if (in_paste_) {
    // The end marker is not coming: what arrived is still the user's paste,
    // delivered as such so that no line break in it acts as Enter.
    if (!buf_.empty()) out.push_back(PasteMsg{std::move(buf_)});
    buf_.clear();
    in_paste_ = false;
    paste_scanned_ = 0;
    return out;
  }
  if (buf_.empty()) return out;
  if (buf_[0] == '\x1b') {
    // A lone Esc, or Esc and the start of a sequence cut off by the quiet
    // time: the key is Esc and the fragment means nothing.
    out.push_back(named("esc"));
  }
  // Anything else held is half a UTF-8 character; it is dropped.
  buf_.clear();
  return out;
}

size_t InputDecoder::decodeOne(size_t pos, std::vector<Msg>& out) {
  if (buf_[pos] == '\x1b') return decodeEscape(pos, out);
  return decodePlain(pos, out, AltHeld::kNo);
}

size_t InputDecoder::decodeEscape(size_t pos, std::vector<Msg>& out) {
  if (pos + 1 >= buf_.size()) return 0;
  char n = buf_[pos + 1];
  if (n == '[') return decodeCsi(pos, out);
  if (n == ']') return decodeOsc(pos, out);
  if (n == 'O') {
    if (pos + 2 >= buf_.size()) return 0;
    std::string key = letterKey(buf_[pos + 2]);
    if (!key.empty()) out.push_back(named(key));
    return 3;
  }
  if (n == 'P' || n == '_' || n == '^') return decodeOsc(pos, out);  // strings we never asked for
  if (n == '\x1b') {
    out.push_back(named("esc"));
    return 1;
  }
  size_t used = decodePlain(pos + 1, out, AltHeld::kYes);
  return used == 0 ? 0 : used + 1;
}

size_t InputDecoder::decodeCsi(size_t pos, std::vector<Msg>& out) {
  size_t j = pos + 2;
  while (j < buf_.size()) {
    auto c = static_cast<unsigned char>(buf_[j]);
    if (c >= 0x40 && c <= 0x7e) break;
    ++j;
  }
  if (j >= buf_.size()) {
    if (j - pos > kMaxSequence) return j - pos;  // drop garbage
    return 0;
  }
  size_t len = j + 1 - pos;
  std::string_view seq(buf_.data() + pos, len);
  if (seq == kPasteStart) {
    in_paste_ = true;
    paste_scanned_ = 0;
    return len;
  }
  char final = buf_[j];
  std::string_view params(buf_.data() + pos + 2, j - pos - 2);
  if (!params.empty() && params[0] == '<') {
    auto p = numbers(params.substr(1));
    if ((final == 'M' || final == 'm') && p.size() == 3) out.push_back(sgrMouse(p, final == 'm'));
    return len;
  }
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) return len;  // reports
  auto p = numbers(params);
  if (final == '~') {
    std::string key = tildeKey(p[0]);
    int mod = p.size() > 1 ? p[1] : 1;
    if (!key.empty()) out.push_back(named(modifierPrefix(mod) + key));
    return len;
  }
  if (final == 'Z') {
    out.push_back(named("shift+tab"));
    return len;
  }
  std::string key = letterKey(final);
  // "row;col R" is a cursor position report, not F3.
  bool plausible = params.empty() || (p.size() == 2 && p[0] == 1);
  if (!key.empty() && plausible) {
    int mod = p.size() > 1 ? p[1] : 1;
    out.push_back(named(modifierPrefix(mod) + key));
  }
  return len;  // focus reports and anything unknown are dropped
}

size_t InputDecoder::decodeOsc(size_t pos, std::vector<Msg>& out) {
  size_t j = pos + 2;
  size_t body_end = 0, end = 0;
  while (j < buf_.size()) {
    if (buf_[j] == '\a') {
      body_end = j;
      end = j + 1;
      break;
    }
    if (buf_[j] == '\x1b' && j + 1 < buf_.size() && buf_[j + 1] == '\\') {
      body_end = j;
      end = j + 2;
      break;
    }
    ++j;
  }
  if (end == 0) {
    if (buf_.size() - pos > kMaxSequence) return buf_.size() - pos;
    return 0;
  }
  std::string_view body(buf_.data() + pos + 2, body_end - pos - 2);
  if (buf_[pos + 1] == ']' && body.rfind("11;rgb:", 0) == 0) {
    std::string_view colour = body.substr(7);
    size_t s1 = colour.find('/'), s2 = colour.find('/', s1 == std::string_view::npos ? 0 : s1 + 1);
    if (s1 != std::string_view::npos && s2 != std::string_view::npos) {
      int r = channel(colour.substr(0, s1)), g = channel(colour.substr(s1 + 1, s2 - s1 - 1)),
          b = channel(colour.substr(s2 + 1));
      if (r >= 0 && g >= 0 && b >= 0) out.push_back(BackgroundColorMsg{r, g, b});
    }
  }
  return end - pos;
}

size_t InputDecoder::decodePlain(size_t pos, std::vector<Msg>& out, AltHeld held) {
  const bool alt = held == AltHeld::kYes;
  auto c = static_cast<unsigned char>(buf_[pos]);
  if (c < 0x20 || c == 0x7f) {
    out.push_back(named(controlName(c), alt));
    return 1;
  }
  if (c == ' ') {
    KeyMsg k = named("space", alt);
    k.text = " ";
    out.push_back(k);
    return 1;
  }
  base::DecodedRune r = base::DecodeRune(buf_, pos);
  if (!r.valid && base::IsIncompleteRune(buf_, pos)) return 0;  // the rest is on its way
  size_t len = r.valid ? static_cast<size_t>(r.size) : malformedLength(buf_, pos);
  // A malformed character whose announced bytes run to the end of what has
  // arrived is held like an incomplete one: typed now, its continuation bytes
  // in the next read would each type another U+FFFD.
  if (!r.valid && pos + len == buf_.size() && len < announcedLength(c)) return 0;
  std::string text;
  if (r.valid) {
    text = buf_.substr(pos, len);
  } else {
    base::AppendRune(text, base::kRuneError);
  }
  KeyMsg k = named(text, alt);
  k.text = text;
  out.push_back(k);
  return len;
}

}  // namespace mivra::term

#include "agent/sse_event.h"

#include "base/utf8.h"

namespace mivra::agent {
namespace {
// Named apart: the component's files share unity batches.
namespace sse_lean {

// Nesting that a skipped value may have before the event is left to the
// full reader.
constexpr int kMaxDepth = 16;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one event's JSON text. Every reader returns false for what
// it does not take, and the event then goes to the full reader.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    space();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool peek(char c) {
    space();
    return i_ < s_.size() && s_[i_] == c;
  }
  bool atEnd() {
    space();
    return i_ == s_.size();
  }
  bool null() { return word("null"); }

  // A string, decoded into out when out is given.
  bool string(std::string* out) {
    if (!eat('"')) return false;
    for (;;) {
      const size_t run = i_;
      while (i_ < s_.size() && plain(static_cast<unsigned char>(s_[i_]))) ++i_;
      if (out != nullptr) out->append(s_.substr(run, i_ - run));
      if (i_ >= s_.size()) return false;
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        const base::DecodedRune r = base::DecodeRune(s_, i_);
        if (!r.valid) return false;
        if (out != nullptr) out->append(s_.substr(i_, static_cast<size_t>(r.size)));
        i_ += static_cast<size_t>(r.size);
      } else {
        return false;  // a control character
      }
    }
  }

  bool value(int depth) {
    space();
    if (i_ >= s_.size() || depth > kMaxDepth) return false;
    switch (s_[i_]) {
      case '"': return string(nullptr);
      case '{': return members(depth, [&](std::string_view) { return value(depth + 1); });
      case '[': return elements([&](size_t) { return value(depth + 1); });
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  // An object; each member's value is read by member(key).
  template <typename Member>
  bool members(int depth, Member member) {
    if (depth > kMaxDepth || !eat('{')) return false;
    if (eat('}')) return true;
    std::string key;
    do {
      key.clear();
      if (!string(&key) || !eat(':') || !member(std::string_view(key))) return false;
    } while (eat(','));
    return eat('}');
  }

  // An array; each element is read by element(index).
  template <typename Element>
  bool elements(Element element) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    size_t n = 0;
    do {
      if (!element(n++)) return false;
    } while (eat(','));
    return eat(']');
  }

 private:
  static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

  bool word(std::string_view w) {
    space();
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  // Integers and plain fractions; exponents and long digit runs, where
  // readers may differ on range, go to the full reader.
  bool number() {
    size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !isDigit(s_[i_])) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isDigit(s_[i_])) return false;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) return false;
    return i_ - start <= 15;
  }

  // The escape at s_[i_]; code points from the surrogate range (pairs and
  // lone halves alike) go to the full reader.
  bool escape(std::string* out) {
    if (i_ + 1 >= s_.size()) return false;
    const char e = s_[i_ + 1];
    i_ += 2;
    char plainChar = 0;
    switch (e) {
      case '"': plainChar = '"'; break;
      case '\\': plainChar = '\\'; break;
      case '/': plainChar = '/'; break;
      case 'b': plainChar = '\b'; break;
      case 'f': plainChar = '\f'; break;
      case 'n': plainChar = '\n'; break;
      case 'r': plainChar = '\r'; break;
      case 't': plainChar = '\t'; break;
      case 'u': {
        if (i_ + 4 > s_.size()) return false;
        char32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
          const int h = hexValue(s_[i_ + static_cast<size_t>(k)]);
          if (h < 0) return false;
          cp = (cp << 4) | static_cast<char32_t>(h);
        }
        i_ += 4;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0) return false;
        if (out != nullptr) base::AppendRune(*out, cp);
        return true;
      }
      default: return false;
    }
    if (out != nullptr) out->push_back(plainChar);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// A text field that may also be null (read as empty), taken once.
bool textField(Scanner& sc, bool& seen, std::string& out) {
  if (seen) return false;
  seen = true;
  if (sc.null()) return true;
  return sc.string(&out);
}

bool readDelta(Scanner& sc, ChunkDelta& d) {
  if (sc.null()) return true;
  bool content = false, reasoning = false;
  return sc.members(2, [&](std::string_view key) {
    if (key == "content") return textField(sc, content, d.Content);
    if (key == "reasoning_content") return textField(sc, reasoning, d.ReasoningContent);
    if (key == "tool_calls") return sc.null();
    return sc.value(3);
  });
}

bool readChoice(Scanner& sc, ChunkChoice& c) {
  bool delta = false, finish = false;
  return sc.members(1, [&](std::string_view key) {
    if (key == "delta") {
      if (delta) return false;
      delta = true;
      return readDelta(sc, c.Delta);
    }
    if (key == "finish_reason") {
      if (finish) return false;
      finish = true;
      if (sc.null()) return true;
      c.FinishReason.emplace();
      return sc.string(&*c.FinishReason);
    }
    return sc.value(2);
  });
}

}  // namespace sse_lean
}  // namespace

std::optional<SSEChunk> ParseCommonSSEChunk(std::string_view data) {
  using namespace sse_lean;
  Scanner sc(data);
  SSEChunk chunk;
  bool choices = false, usage = false;
  const bool ok = sc.members(0, [&](std::string_view key) {
    if (key == "choices") {
      if (choices) return false;
      choices = true;
      if (sc.null()) return true;
      return sc.elements([&](size_t i) {
        if (i > 0 || !sc.peek('{')) return false;
        chunk.Choices.emplace_back();
        return readChoice(sc, chunk.Choices.back());
      });
    }
    if (key == "usage") {
      if (usage) return false;
      usage = true;
      return sc.null();
    }
    return sc.value(1);
  });
  if (!ok || !sc.atEnd()) return std::nullopt;
  return chunk;
}

}  // namespace mivra::agent

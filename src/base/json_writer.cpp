#include "base/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/utf8.h"

namespace mivra::base {

namespace {

// What a byte needs inside a JSON string: copied, escaped, or decoded first.
enum ByteClass : unsigned char { kCopy, kEscape, kMultiByte };

constexpr std::array<unsigned char, 256> makeByteClasses() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      t[c] = kEscape;
    } else if (c >= 0x80) {
      t[c] = kMultiByte;
    } else {
      t[c] = kCopy;
    }
  }
  return t;
}
constexpr auto kByteClasses = makeByteClasses();

uint64_t loadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// True when none of the eight bytes needs an escape or is non-ASCII: no byte
// below 0x20, none with the high bit, none a quote, backslash, <, > or &. Each
// test tells only whether some byte qualifies, which is all this needs.
bool wordIsPlain(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const auto hasByte = [w](unsigned char c) {
    const uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  const uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return ((w & kHighs) | below_space | hasByte('"') | hasByte('\\') | hasByte('<') | hasByte('>') |
          hasByte('&')) == 0;
}

// The size of the well-formed two- or three-byte sequence at s[i] that is
// copied as it is (anything but U+2028 and U+2029), or 0 to take the careful
// path. Four-byte sequences always take it; they are rare in text.
size_t plainRuneSize(std::string_view s, size_t i) {
  const size_t left = s.size() - i;
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned c0 = b(0);
  if (c0 >= 0xC2 && c0 <= 0xDF) return left >= 2 && (b(1) & 0xC0) == 0x80 ? 2 : 0;
  // E1..EC and EE..EF take any continuation bytes; E0 and ED limit the
  // second byte and are left to the careful path.
  if (c0 < 0xE1 || c0 > 0xEF || c0 == 0xED || left < 3) return 0;
  if ((b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
  // E2 80 A8 and E2 80 A9 are U+2028 and U+2029.
  if (c0 == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9)) return 0;
  return 3;
}

void appendUnicodeEscape(std::string& out, unsigned v) {
  const char esc[6] = {'\\', 'u', kHexDigits[(v >> 12) & 0xF], kHexDigits[(v >> 8) & 0xF],
                       kHexDigits[(v >> 4) & 0xF], kHexDigits[v & 0xF]};
  out.append(esc, 6);
}

void appendEscapedByte(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\n': out.append("\\n"); return;
    case '\r': out.append("\\r"); return;
    case '\t': out.append("\\t"); return;
    default: appendUnicodeEscape(out, c);
  }
}

// Digits and decimal exponent of the shortest round-trip form of a finite,
// non-negative v: v = d.ddd × 10^exp.
struct Decimal {
  char digits[24];
  int len;
  int exp;
};

Decimal shortestDecimal(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Decimal d{};
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.len++] = *p;
  }
  // to_chars writes e+NN / e-NN and no terminator: parse only up to res.ptr.
  const char* q = p + 1;
  const bool neg = q < res.ptr && *q == '-';
  if (q < res.ptr && (*q == '+' || *q == '-')) ++q;
  std::from_chars(q, res.ptr, d.exp);
  if (neg) d.exp = -d.exp;
  return d;
}

void appendFixed(std::string& out, const Decimal& d) {
  if (d.exp < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-d.exp - 1), '0');
    out.append(d.digits, static_cast<size_t>(d.len));
    return;
  }
  const int int_digits = d.exp + 1;
  if (d.len <= int_digits) {
    out.append(d.digits, static_cast<size_t>(d.len));
    out.append(static_cast<size_t>(int_digits - d.len), '0');
    return;
  }
  out.append(d.digits, static_cast<size_t>(int_digits));
  out.push_back('.');
  out.append(d.digits + int_digits, static_cast<size_t>(d.len - int_digits));
}

void appendExponent(std::string& out, const Decimal& d) {
  out.push_back(d.digits[0]);
  if (d.len > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<size_t>(d.len - 1));
  }
  out.push_back('e');
  out.push_back(d.exp < 0 ? '-' : '+');
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, std::abs(d.exp));
  out.append(buf, res.ptr);
}

template <typename I>
void appendInteger(std::string& out, I v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  // No out.reserve here: this library's reserve records the exact size asked
  // for, so reserving a little more on every call would copy every time.
  out.push_back('"');
  const char* const p = s.data();
  const size_t n = s.size();
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  for (;;) {
    // Plain ASCII is only copied, a word at a time where it can be.
    while (i + 8 <= n && wordIsPlain(loadWord(p + i))) i += 8;
    while (i < n && kByteClasses[static_cast<unsigned char>(p[i])] == kCopy) ++i;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(p[i]);
    if (kByteClasses[c] == kMultiByte) {
      if (const size_t size = plainRuneSize(s, i); size > 0) {
        i += size;
        continue;
      }
      const DecodedRune r = DecodeRune(s, i);
      if (r.valid && r.rune != 0x2028 && r.rune != 0x2029) {
        i += static_cast<size_t>(r.size);
        continue;
      }
      out.append(p + run, i - run);
      appendUnicodeEscape(out, r.valid ? static_cast<unsigned>(r.rune) : 0xFFFDu);
      i += static_cast<size_t>(r.size);
      run = i;
      continue;
    }
    out.append(p + run, i - run);
    appendEscapedByte(out, c);
    run = ++i;
  }
  out.append(p + run, n - run);
  out.push_back('"');
}

void AppendJsonDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  if (v == 0) {
    out.append(std::signbit(v) ? "-0" : "0");
    return;
  }
  if (v < 0) out.push_back('-');
  const double a = std::fabs(v);
  const Decimal d = shortestDecimal(a);
  if (a < 1e-6 || a >= 1e21) {
    appendExponent(out, d);
  } else {
    appendFixed(out, d);
  }
}

void JsonWriter::newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void JsonWriter::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (stack_.back()++ > 0) out_.push_back(',');
  if (indent_) newline(stack_.size());
}

void JsonWriter::open(char c) {
  beforeValue();
  out_.push_back(c);
  stack_.push_back(0);
}

void JsonWriter::close(char c) {
  const size_t count = stack_.back();
  stack_.pop_back();
  if (indent_ && count > 0) newline(stack_.size());
  out_.push_back(c);
}

JsonWriter& JsonWriter::BeginObject() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  beforeValue();
  AppendJsonString(out_, key);
  if (indent_) {
    out_.append(": ");
  } else {
    out_.push_back(':');
  }
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
  beforeValue();
  AppendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t v) {
  beforeValue();
  appendInteger(out_, v);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t v) {
  beforeValue();
  appendInteger(out_, v);
  return *this;
}

JsonWriter& JsonWriter::Double(double v) {
  beforeValue();
  AppendJsonDouble(out_, v);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
  beforeValue();
  out_.append(v ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  beforeValue();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  beforeValue();
  if (indent_) {
    reindentRaw(json);
  } else {
    out_.append(json);
  }
  return *this;
}

// Lays encoded JSON out in the indented form at the current depth: drops the
// white space between tokens and puts it back where the writer itself would.
void JsonWriter::reindentRaw(std::string_view json) {
  size_t depth = stack_.size();
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      out_.push_back(c);
      if (c == '\\' && i + 1 < json.size()) {
        out_.push_back(json[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (isSpace(c)) continue;
    switch (c) {
      case '"':
        in_string = true;
        out_.push_back(c);
        break;
      case '{':
      case '[': {
        size_t j = i + 1;
        while (j < json.size() && isSpace(json[j])) ++j;
        out_.push_back(c);
        if (j < json.size() && (json[j] == '}' || json[j] == ']')) {
          out_.push_back(json[j]);
          i = j;
        } else {
          newline(++depth);
        }
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        newline(depth);
        out_.push_back(c);
        break;
      case ',':
        out_.push_back(',');
        newline(depth);
        break;
      case ':':
        out_.append(": ");
        break;
      default:
        out_.push_back(c);
    }
  }
}

JsonWriter& JsonWriter::Value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::object:
      BeginObject();
      for (const auto& [key, item] : v.get_ref<const nlohmann::json::object_t&>()) {
        Key(key);
        Value(item);
      }
      return EndObject();
    case T::array:
      BeginArray();
      for (const auto& item : v) Value(item);
      return EndArray();
    case T::string: return String(v.get_ref<const std::string&>());
    case T::boolean: return Bool(v.get<bool>());
    case T::number_integer: return Int(v.get<int64_t>());
    case T::number_unsigned: return Uint(v.get<uint64_t>());
    case T::number_float: return Double(v.get<double>());
    case T::null:
    case T::discarded:
    case T::binary: return Null();
  }
  return Null();
}

std::string JsonWriter::Take() {
  std::string out = std::move(out_);
  out_.clear();
  stack_.clear();
  after_key_ = false;
  return out;
}

std::string ToJson(const nlohmann::json& v, Indent indent) {
  JsonWriter w(indent);
  w.Value(v);
  return w.Take();
}

}  // namespace mivra::base

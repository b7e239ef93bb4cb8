/*
 * Escapes text byte by byte, copying what its part of an address may hold and writing the rest as
 * "%" and two hex digits, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "skill/url_escape.h"

namespace mivra::skill {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// c must be unsigned, or bytes from 0x80 up could index before the table. "/" is 0x2F: 2, then F.
void appendHex(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      appendHex(out, c);
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  // "&" and "+" may stay in a path, but QueryEscape must escape them: there they separate values
  // or stand for a space.
  static constexpr std::string_view kKept = "$&+,:;=@";
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      appendHex(out, c);
    }
  }
  return out;
}

}  // namespace mivra::skill

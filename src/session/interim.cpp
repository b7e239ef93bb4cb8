/*
 * Groups small helpers for text, JSON output, hashing, random hex and POSIX file access. Apart
 * from JsonWriter they keep no state between calls. The writer appends to one buffer, while a
 * stack holds the number of keys written in each open object; from that stack come both the commas
 * and the indentation. Its calls must nest: BeginObject, then a Key before each value, EndObject
 * for each object, and Take once the outermost one is closed. The file helpers report failure
 * through their returned errno value.
 */
#include "session/interim.h"

#include <cstdio>

namespace mivra::session::interim {

// The result is a view into the caller's bytes, so it must not outlive them.
std::string_view TrimSpace(std::string_view s) {
  const auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// Only ASCII letters change; bytes of multi-byte UTF-8 characters pass through, so the length
// stays the same.
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void AppendJsonString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fall into
    // the control-character branch below.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Escaping <, > and & keeps the text from ending a script element when the JSON is embedded
      // in HTML; a JSON parser returns the same characters.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9, which older JavaScript treats as
      // line ends. A match consumes all three bytes; any other character starting with E2, such as
      // E2 82 AC, is copied unchanged.
      case 0xE2:
        if (i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xa8' || s[i + 2] == '\xa9')) {
          out += s[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
          i += 2;
          break;
        }
        out.push_back(static_cast<char>(c));
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace mivra::session::interim

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace mivra::session::interim {

void JsonWriter::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  beforeValue();
  out_.push_back('{');
  counts_.push_back(0);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  const int n = counts_.back();
  // Popped before indenting, so the brace lines up with the parent's keys: closing an object one
  // level down leaves one entry and gives two spaces. An object without keys stays "{}".
  counts_.pop_back();
  if (n > 0) {
    out_.push_back('\n');
    out_.append(counts_.size() * 2, ' ');
  }
  out_.push_back('}');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  // Needs an open object. The count is raised here, so the first key gets no comma and each later
  // one does.
  if (counts_.back()++ > 0) out_.push_back(',');
  out_.push_back('\n');
  out_.append(counts_.size() * 2, ' ');
  AppendJsonString(out_, key);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
  beforeValue();
  AppendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::Int(long long v) {
  beforeValue();
  out_ += std::to_string(v);
  return *this;
}

std::string AbsPath(std::string_view path, std::string* err) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) {
    *err = ec.message();
    return "";
  }
  // Purely textual: "/a/b/../c/" becomes "/a/c" and symbolic links are not resolved. The loop
  // below drops the trailing slash but leaves the root "/" alone.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  return "";
}

std::string Sha1Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha1(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // The high half of each byte comes first, so the 20-byte digest becomes 40 lowercase digits.
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

bool RandomHex(size_t nbytes, std::string& out) {
  std::string raw(nbytes, '\0');
  // Returns before out is touched, so a failure leaves the caller's string as it was. On success
  // out holds two digits per byte, 32 for nbytes = 16.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(nbytes)) != 1) return false;
  static const char* hex = "0123456789abcdef";
  out.clear();
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return true;
}

}  // namespace mivra::session::interim

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace mivra::session::interim {

int ReadFile(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Bytes read before the error stay in out, so callers must check the result before using the
    // content.
    if (n < 0) err = errno;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return err;
}

int WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
  // A sibling name keeps both files in one directory, which lets rename replace the target in a
  // single step.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errno;
  int err = 0;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    // write may accept only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  // close can report a delayed write error, so it is checked before the rename; after an error the
  // old target stays in place.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(tmp.c_str());
  return err;
}

int MkdirAll(const std::string& path, unsigned mode) {
  std::error_code ec;
  std::filesystem::path p(path);
  std::string cur;
  for (const auto& part : p) {
    // For "/a/b" the parts are "/", "a" and "b", so cur runs through "/", "/a" and "/a/b" without
    // a doubled slash.
    cur = cur.empty() ? part.string() : (cur == "/" ? "/" + part.string() : cur + "/" + part.string());
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST is also what mkdir gives for a plain file, so the final path is checked to be a
  // directory.
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return errno;
  return S_ISDIR(sb.st_mode) ? 0 : ENOTDIR;
}

}  // namespace mivra::session::interim

namespace mivra::session::interim {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Bytes from 0x80 up are copied as they are, which keeps UTF-8 text readable; 0x7f becomes
        // \x7f.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

}  // namespace mivra::session::interim

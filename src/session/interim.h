#pragma once
// Stand-ins for base helpers that are being written elsewhere; each goes away
// once its base form lands.

#include <string>
#include <string_view>
#include <vector>

namespace mivra::session::interim {

std::string_view TrimSpace(std::string_view s);
std::string ToLower(std::string_view s);
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace mivra::session::interim

namespace mivra::session::interim {

// Objects only, two-space indentation; the method names of the base writer.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view s);
  JsonWriter& Int(long long v);
  std::string Take() { return std::move(out_); }

 private:
  void beforeValue();
  std::string out_;
  std::vector<int> counts_;
  bool after_key_ = false;
};

// Go-style %q of a short text: quotes, backslash escapes for quotes,
// backslashes and control characters.
std::string Quote(std::string_view s);
std::string AbsPath(std::string_view path, std::string* err);
std::string HomeDir();
std::string Sha1Hex(std::string_view data);
bool RandomHex(size_t nbytes, std::string& out);

// Files: errors as an errno value (0 = success).
int ReadFile(const std::string& path, std::string& out);
int WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode);
int MkdirAll(const std::string& path, unsigned mode);

}  // namespace mivra::session::interim

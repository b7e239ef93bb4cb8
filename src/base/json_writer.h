#pragma once
// The JSON writer for every byte that leaves the process (files, requests,
// the web panel). Reading stays with nlohmann::json; writing goes through here
// so that the bytes are always the same for the same value:
//   - record keys come out in the order the caller writes them;
//   - map keys are sorted by bytes (WriteSortedObject, and every object of an
//     nlohmann::json value, whose objects are byte-ordered maps);
//   - strings escape " \ and control characters (\n \r \t short, others
//     \u00XX), the HTML characters < > & as \u003c \u003e \u0026, U+2028 and
//     U+2029; every invalid UTF-8 byte becomes \ufffd, and nothing throws;
//   - doubles print in the shortest form that reads back to the same value,
//     in fixed notation from 1e-6 up to 1e21 and in exponent form outside it
//     (0.5, 100, 1e+21, 1e-7); NaN and infinities, which JSON cannot hold,
//     print as null.
// A JsonWriter is a plain value owned by one thread.
//
//   JsonWriter w(Indent::TwoSpaces);
//   w.BeginObject().Key("name").String(name).Key("size").Int(n).EndObject();
//   std::string out = w.Take();

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace mivra::base {

enum class Indent { None, TwoSpaces };

// JSON that is already encoded (for example a value kept from an earlier
// read). It is written unchanged in the compact form; the indented form only
// re-indents it, string contents always stay byte for byte.
struct RawJSON {
  std::string bytes;
};

class JsonWriter {
 public:
  explicit JsonWriter(Indent indent = Indent::None) : indent_(indent == Indent::TwoSpaces) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The key of the next member; a value call must follow.
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view s);
  JsonWriter& Int(int64_t v);
  JsonWriter& Uint(uint64_t v);
  JsonWriter& Double(double v);
  JsonWriter& Bool(bool v);
  JsonWriter& Null();
  // Encoded JSON from a trusted source (the caller vouches that it is valid).
  JsonWriter& Raw(std::string_view json);
  JsonWriter& Raw(const RawJSON& json) { return Raw(std::string_view(json.bytes)); }
  // Any parsed value; object keys in byte order.
  JsonWriter& Value(const nlohmann::json& v);

  // The text written so far.
  std::string_view View() const { return out_; }
  // Hands over the text and leaves the writer empty for reuse.
  std::string Take();

 private:
  void beforeValue();
  void newline(size_t depth);
  void open(char c);
  void close(char c);
  void reindentRaw(std::string_view json);

  std::string out_;
  // Per open object or array: how many members or elements it has so far.
  std::vector<size_t> stack_;
  bool indent_;
  bool after_key_ = false;
};

// Appends s as a quoted JSON string with the escapes described above.
void AppendJsonString(std::string& out, std::string_view s);

// The JSON number text of v (null for NaN and infinities).
void AppendJsonDouble(std::string& out, double v);

// Serialises a parsed value through JsonWriter.
std::string ToJson(const nlohmann::json& v, Indent indent = Indent::None);

// Writes a map as an object with its keys in byte order, whatever the map's
// own order. write_value(JsonWriter&, const mapped_type&) writes each value.
template <typename Map, typename WriteValue>
void WriteSortedObject(JsonWriter& w, const Map& m, WriteValue&& write_value) {
  std::vector<typename Map::const_iterator> items;
  items.reserve(m.size());
  for (auto it = m.begin(); it != m.end(); ++it) items.push_back(it);
  // string_view comparison orders by unsigned bytes.
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return std::string_view(a->first) < std::string_view(b->first); });
  w.BeginObject();
  for (const auto& it : items) {
    w.Key(it->first);
    write_value(w, it->second);
  }
  w.EndObject();
}

}  // namespace mivra::base

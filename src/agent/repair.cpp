/*
 * Turns damaged tool-call arguments into JSON by trying the mildest remedy first. A single pass
 * over the text records which containers, string or literal are still open, and a second step
 * appends what is needed to close them. That pass is deliberately lenient about grammar; the
 * validator run on the completed text has the last word. Text that cannot be completed is wrapped
 * as a string instead.
 */
#include "agent/repair.h"

#include <optional>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/text.h"

namespace mivra::agent {
namespace {

// One open container while scanning. Object phases: 0 key expected, 1 key
// read, 2 value expected, 3 value read. Array phases: 2 and 3 likewise.
struct frame {
  char kind;
  int phase;
};

bool isLiteralByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '_';
}

bool isValidJSON(std::string_view text) { return base::AcceptJson(text); }

// Serves one text: call scan once, then finish with the same text, because the stored positions
// are offsets into it. For example, {"a":[1,2 becomes {"a":[1,2]}.
class completer {
 public:
  // False when a closer has no open container: nothing can repair that.
  bool scan(std::string_view text) {
    for (size_t i = 0; i < text.size(); i++) {
      char c = text[i];
      if (inString_) {
        stringByte(c);
        continue;
      }
      if (inLiteral_) {
        if (isLiteralByte(c)) continue;
        // A literal has no closing mark, so the first byte beyond it ends it. That byte is then
        // handled below: in [12] the bracket first completes the number, then closes the array.
        inLiteral_ = false;
        setTopPhase(3);
      }
      if (!outsideByte(c, i)) return false;
    }
    return true;
  }

  std::string finish(std::string_view text) {
    // Drops a dangling comma and what follows it: "[1, " is cut to "[1". With npos the whole text
    // is kept.
    std::string out(text.substr(0, trailingComma_));
    if (inString_) {
      // A lone backslash at the cut would escape the added quote, so it is doubled into an escaped
      // backslash first.
      if (escaped_) out += '\\';
      out += '"';
      setTopPhase(isKey_ ? 1 : 3);
    } else if (inLiteral_) {
      out += literalRest(text.substr(literalStart_));
      setTopPhase(3);
    }
    // Only the innermost object can lack a value, since each outer container already holds the one
    // inside it. Both {"a" and {"a": become {"a":null}.
    if (!stack_.empty() && stack_.back().kind == '{') {
      if (stack_.back().phase == 1) out += ":null";
      if (stack_.back().phase == 2) out += "null";
    }
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) out += it->kind == '{' ? '}' : ']';
    return out;
  }

 private:
  void setTopPhase(int phase) {
    if (!stack_.empty()) stack_.back().phase = phase;
  }

  void stringByte(char c) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      inString_ = false;
      setTopPhase(isKey_ ? 1 : 3);
    }
  }

  bool outsideByte(char c, size_t pos) {
    switch (c) {
      case ' ': case '\t': case '\r': case '\n':
        return true;
      case '"':
        inString_ = true;
        // A string is a key only where its object expects one; this later decides whether its end
        // leaves a key or a value behind.
        isKey_ = !stack_.empty() && stack_.back().kind == '{' && stack_.back().phase == 0;
        break;
      case ',':
        if (!stack_.empty()) stack_.back().phase = stack_.back().kind == '{' ? 0 : 2;
        trailingComma_ = pos;
        return true;
      case ':':
        if (!stack_.empty() && stack_.back().kind == '{') stack_.back().phase = 2;
        break;
      case '{':
        stack_.push_back({'{', 0});
        break;
      case '[':
        stack_.push_back({'[', 2});
        break;
      case '}': case ']':
        // The closer's kind is not compared with the frame: the final
        // validation rejects a mismatch.
        if (stack_.empty()) return false;
        stack_.pop_back();
        // After the pop the top is the parent, whose value has just been completed.
        setTopPhase(3);
        break;
      default:
        inLiteral_ = true;
        literalStart_ = pos;
        break;
    }
    // Reached by every byte except white space and commas, so a comma counts as dangling only
    // while nothing but white space follows it.
    trailingComma_ = std::string_view::npos;
    return true;
  }

  // Needs a non-empty t. "tr" gets "ue", and "1." or "1e" gets "0". A number cut between digits
  // looks complete and stays as it is.
  static std::string literalRest(std::string_view t) {
    for (std::string_view word : {"true", "false", "null"}) {
      if (word.starts_with(t)) return std::string(word.substr(t.size()));
    }
    char last = t.back();
    if (last == '+' || last == '-' || last == '.' || last == 'e' || last == 'E') return "0";
    return "";
  }

  std::vector<frame> stack_;
  bool inString_ = false;
  bool escaped_ = false;
  bool isKey_ = false;
  bool inLiteral_ = false;
  size_t literalStart_ = 0;
  size_t trailingComma_ = std::string_view::npos;  // where a dangling comma starts; npos: none
};

}  // namespace

std::optional<std::string> completeTruncatedJSON(std::string_view text) {
  completer c;
  if (!c.scan(text)) return std::nullopt;
  std::string out = c.finish(text);
  if (!isValidJSON(out)) return std::nullopt;
  return out;
}

std::string repairArgsJSON(std::string_view args) {
  std::string_view trimmed = base::TrimSpace(args);
  // Must precede the validity check, because null is valid JSON and would otherwise be returned
  // unchanged.
  if (trimmed.empty() || trimmed == "null") return "{}";
  if (isValidJSON(args)) return std::string(args);
  if (auto done = completeTruncatedJSON(args)) return *done;
  // Nothing can complete it: keep the text for the model to see, as a string.
  base::JsonWriter w;
  w.BeginObject().Key("_raw").String(args).EndObject();
  return w.Take();
}

std::vector<ChatMessage> repairToolCallArgs(std::vector<ChatMessage> msgs) {
  for (ChatMessage& m : msgs) {
    if (m.Role != "assistant") continue;
    for (ToolCall& call : m.ToolCalls) call.Function.Arguments = repairArgsJSON(call.Function.Arguments);
  }
  return msgs;
}

}  // namespace mivra::agent

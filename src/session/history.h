#pragma once
// The stored form of a conversation's message list ("history.gob").
//
// The session store sits below the agent, so it keeps its own mirror of the
// agent's chat message record: the same nine fields with the same names and
// meanings. Converting between the two is a field-by-field copy done by the
// caller above.
//
// Byte layout of a history file (stable: later versions must read it):
//
//   offset 0, 4 bytes   the magic, ASCII "MVR1"
//   offset 4, the rest  one CBOR data item (RFC 8949), nothing after it:
//     array of message maps. Every map key is a CBOR text string naming a
//     field; a field whose value is empty (empty text, empty list, absent
//     record, integer 0) is left out. Writers use definite lengths, the
//     shortest argument encoding and the field order below.
//
//     message       map:  Role, Content, ReasoningContent, ToolCallID, Name,
//                         WorkingMode: text
//                         ContentParts: array of content-part maps
//                         ToolCalls:    array of tool-call maps
//                         ImagePaths:   array of text
//     content part  map:  Type, Text: text; ImageURL: map {URL: text}
//     tool call     map:  ID, Type: text; Index: integer;
//                         Function: map {Name, Arguments: text}
//
//   Texts are written as CBOR text strings holding the bytes exactly as kept
//   in memory (tool output is not guaranteed to be valid UTF-8). Readers match
//   fields by name, skip any field they do not know whatever its CBOR type,
//   leave missing fields empty, ignore CBOR tags and read null as empty. A
//   known field of the wrong CBOR type is a decoding error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace mivra::session {

struct StoredImageURL {
  std::string URL;  // a data URL
  bool operator==(const StoredImageURL&) const = default;
};

struct StoredContentPart {
  std::string Type;  // "text" or "image_url"
  std::string Text;
  std::optional<StoredImageURL> ImageURL;
  bool operator==(const StoredContentPart&) const = default;
};

struct StoredToolFunction {
  std::string Name;
  std::string Arguments;  // the argument object as JSON text
  bool operator==(const StoredToolFunction&) const = default;
};

struct StoredToolCall {
  std::string ID;
  std::string Type;
  int64_t Index = 0;
  StoredToolFunction Function;
  bool operator==(const StoredToolCall&) const = default;
};

// One message of a conversation, as kept in the history file.
struct StoredMessage {
  std::string Role{};  // "system", "user", "assistant" or "tool"
  std::string Content{};
  std::vector<StoredContentPart> ContentParts{};
  std::string ReasoningContent{};
  std::vector<StoredToolCall> ToolCalls{};
  std::string ToolCallID{};
  std::string Name{};
  std::vector<std::string> ImagePaths{};
  std::string WorkingMode{};
  bool operator==(const StoredMessage&) const = default;
};

inline constexpr std::string_view kHistoryMagic = "MVR1";

// Read errors of a history file that is empty ("EOF") or shorter than its
// magic, or whose body ends early ("unexpected EOF").
const base::Error& ErrEOF();
const base::Error& ErrUnexpectedEOF();

// The body (without the magic).
std::string EncodeHistory(const std::vector<StoredMessage>& messages);
base::Result<std::vector<StoredMessage>> DecodeHistory(std::string_view body);

// Whole files: magic plus body. WriteHistoryFile writes a sibling ".tmp"
// (mode 0600), flushes it to disk and renames it over path, so the target is
// either the old file or the complete new one.
base::Status WriteHistoryFile(const std::string& path, const std::vector<StoredMessage>& messages);
base::Result<std::vector<StoredMessage>> ReadHistoryFile(const std::string& path);

}  // namespace mivra::session

// Rendering image attachments for the endpoint, and the OCR short-cuts.

#include "agent/image_attach.h"

#include <sys/stat.h>

#include <charconv>
#include <map>

#include "agent/json_fields.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/path_separator.h"
#include "tools/paste_cache.h"

namespace mivra::agent {
namespace {

constexpr std::string_view kPlaceholderHead = "[Image #";

// One "[Image #N]" in a text: where it stands and the entry it selects.
struct placeholder {
  size_t Begin = 0;
  size_t End = 0;
  std::optional<size_t> Index;  // into ImagePaths; none when N selects nothing
};

// Matches come back left to right without overlap, so the renderers can copy the text between them
// with one moving position. For "see [Image #2]." and two paths, Begin is 4, the digit stands at
// 12, End is 14 and Index is 1.
std::vector<placeholder> findPlaceholders(std::string_view text, size_t pathCount) {
  std::vector<placeholder> found;
  size_t pos = 0;
  while ((pos = text.find(kPlaceholderHead, pos)) != std::string_view::npos) {
    size_t digits = pos + kPlaceholderHead.size();
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits || end >= text.size() || text[end] != ']') {
      // Moving on by one byte leaves the malformed head as ordinary text and still finds a good
      // one right behind it: in "[Image #[Image #1]" the match starts at 8.
      ++pos;
      continue;
    }
    placeholder p{pos, end + 1, std::nullopt};
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data() + digits, text.data() + end, n);
    // Zero, a number past the list and one too large for 64 bits all leave Index empty. The match
    // is recorded all the same, and each renderer decides what to do with it.
    if (ec == std::errc() && n >= 1 && n <= pathCount) p.Index = static_cast<size_t>(n - 1);
    found.push_back(p);
    pos = end + 1;
  }
  return found;
}

// Blank stretches, such as the space between two adjacent placeholders, yield no part.
void addTrimmedText(std::vector<ContentPart>& parts, std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (!t.empty()) parts.push_back({"text", std::string(t), std::nullopt});
}

// The path argument of an OCR call, trimmed; none when the text does not parse.
std::optional<std::string> ocrArgPath(std::string_view args) {
  base::Result<nlohmann::json> obj = parseJSONObject(args);
  if (!obj.ok()) return std::nullopt;
  fieldReader r;
  std::string path = r.text(*obj, "path", "path");
  if (r.failed()) return std::nullopt;
  return std::string(base::TrimSpace(path));
}

// The cleaned path an OCR call names; none on a parse failure or no path.
std::optional<std::string> ocrCleanPath(std::string_view args) {
  std::optional<std::string> p = ocrArgPath(args);
  if (!p || p->empty()) return std::nullopt;
  // Both sides of the path comparisons below go through Clean, so different spellings match when
  // they clean to the same path.
  return base::paths::Clean(*p);
}

bool hasImagePart(const ChatMessage& m) {
  for (const ContentPart& p : m.ContentParts) {
    if (p.Type == "image_url") return true;
  }
  return false;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool looksLikeImageFile(std::string_view path) {
  // Lower-cased first, so "SHOT.PNG" counts as well.
  std::string lower = base::ToLower(path);
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"}) {
    if (endsWith(lower, ext)) return true;
  }
  return false;
}

}  // namespace

std::string imageMimeByExt(std::string_view path) {
  std::string ext;
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    // A separator reached before any dot means the name has no extension: "shots.d/pic" stops at
    // the slash and falls through to png, not ".d/pic".
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      ext = base::ToLower(path.substr(i - 1));
      break;
    }
  }
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  return "image/png";
}

std::optional<ContentPart> imagePartFromPath(const std::string& path) {
  base::Result<std::string> data = base::ReadFile(path);
  // An unreadable file is not an error for the callers; they leave the image out and go on.
  if (!data.ok()) return std::nullopt;
  std::string url = "data:" + imageMimeByExt(path) + ";base64," + base::Base64Encode(*data);
  return ContentPart{"image_url", "", agent::ImageURL{std::move(url)}};
}

ChatMessage renderImageVision(const ChatMessage& msg) {
  std::vector<ContentPart> parts;
  std::vector<bool> used(msg.ImagePaths.size(), false);
  bool anyImage = false;
  size_t prev = 0;
  // "compare [Image #1] with this" and two readable files give: text "compare", image 1, text
  // "with this", image 2, then the note. A number that occurs twice inlines its image twice.
  for (const placeholder& p : findPlaceholders(msg.Content, msg.ImagePaths.size())) {
    addTrimmedText(parts, std::string_view(msg.Content).substr(prev, p.Begin - prev));
    prev = p.End;
    // prev is already past the placeholder, so one that selects nothing disappears from the parts.
    if (!p.Index) continue;
    if (std::optional<ContentPart> img = imagePartFromPath(msg.ImagePaths[*p.Index])) {
      parts.push_back(std::move(*img));
      // Set only after a successful read, so the loop over the remaining attachments tries a file
      // again if it could not be read here.
      used[*p.Index] = true;
      anyImage = true;
    }
  }
  addTrimmedText(parts, std::string_view(msg.Content).substr(prev));
  for (size_t i = 0; i < msg.ImagePaths.size(); ++i) {
    if (used[i]) continue;
    if (std::optional<ContentPart> img = imagePartFromPath(msg.ImagePaths[i])) {
      parts.push_back(std::move(*img));
      anyImage = true;
    }
  }
  ChatMessage out;
  out.Role = msg.Role;
  // With no image readable the message stays plain text, placeholders included, and the vision
  // note is left out because there is nothing to look at.
  if (!anyImage) {
    out.Content = msg.Content;
    return out;
  }
  parts.push_back({"text", std::string(kVisionNote), std::nullopt});
  out.ContentParts = std::move(parts);
  return out;
}

ChatMessage renderImageOCR(const ChatMessage& msg) {
  std::string text;
  size_t prev = 0;
  for (const placeholder& p : findPlaceholders(msg.Content, msg.ImagePaths.size())) {
    text.append(msg.Content, prev, p.Begin - prev);
    if (p.Index) {
      text += msg.ImagePaths[*p.Index];
    } else {
      // Unlike the vision form, a placeholder that selects nothing stays in the text as written.
      text.append(msg.Content, p.Begin, p.End - p.Begin);
    }
    prev = p.End;
  }
  text.append(msg.Content, prev);
  ChatMessage out;
  out.Role = msg.Role;
  // The blank test only decides whether the note stands alone; otherwise the text goes out
  // untrimmed before it.
  out.Content = base::TrimSpace(text).empty() ? std::string(kNoVisionNote) : text + "\n\n" + std::string(kNoVisionNote);
  return out;
}

ChatMessage stripImageParts(const ChatMessage& msg) {
  std::vector<std::string> texts;
  for (const ContentPart& p : msg.ContentParts) {
    if (p.Type == "text" && !p.Text.empty()) texts.push_back(p.Text);
  }
  ChatMessage out;
  out.Role = msg.Role;
  out.Content = base::Join(texts, "\n");
  // Reasoning, calls and call ID are carried over so that a stripped message still pairs with its
  // tool calls or results.
  out.ReasoningContent = msg.ReasoningContent;
  out.ToolCalls = msg.ToolCalls;
  out.ToolCallID = msg.ToolCallID;
  out.Name = msg.Name;
  return out;
}

std::vector<ChatMessage> renderConvoImages(const std::vector<ChatMessage>& messages, bool vision) {
  std::vector<ChatMessage> out;
  out.reserve(messages.size());
  for (const ChatMessage& m : messages) {
    // Paths take precedence: such a message is rebuilt from Content and ImagePaths, and any
    // ContentParts it has are not looked at. Each input gives exactly one output, in the same
    // order.
    if (!m.ImagePaths.empty()) {
      out.push_back(vision ? renderImageVision(m) : renderImageOCR(m));
    } else if (!vision && hasImagePart(m)) {
      out.push_back(stripImageParts(m));
    } else {
      out.push_back(m);
    }
  }
  return out;
}

bool isImageInputUnsupported(const std::optional<base::Error>& err) {
  if (!err) return false;
  std::string text = base::ToLower(err->Message());
  if (text.find("image input") != std::string::npos) return true;
  // Beyond the phrase "image input", the word "image" needs a refusal beside it: "images are not
  // supported" matches, "image too large" does not.
  if (text.find("image") == std::string::npos) return false;
  for (std::string_view s : {"not support", "no endpoints", "unsupported"}) {
    if (text.find(s) != std::string::npos) return true;
  }
  return false;
}

bool ocrTargetsInlinedImage(std::string_view args, const std::vector<ChatMessage>& history) {
  std::optional<std::string> target = ocrCleanPath(args);
  if (!target) return false;
  for (const ChatMessage& m : history) {
    for (const std::string& p : m.ImagePaths) {
      if (base::paths::Clean(p) == *target) return true;
    }
  }
  // Pasted images live in the cache; the model may name one it saw inline
  // earlier even after the message that carried it was compacted away.
  std::string cache = tools::PasteCacheDir();
  if (cache.empty()) return false;
  // The separator is part of the prefix so that a sibling such as "/tmp/cache-old/a.png" does not
  // count as inside "/tmp/cache".
  return *target == cache || target->starts_with(cache + platform::kPathSeparator);
}

std::optional<std::string> priorOCRResult(std::string_view args, const std::vector<ChatMessage>& history) {
  std::optional<std::string> target = ocrCleanPath(args);
  if (!target) return std::nullopt;
  // The first pass learns which path each OCR call ID stands for, since a tool message carries
  // only the ID. The second returns the earliest result whose call named the target.
  std::map<std::string, std::string> pathByCall;
  for (const ChatMessage& m : history) {
    for (const ToolCall& tc : m.ToolCalls) {
      if (tc.Function.Name != "OCR") continue;
      if (std::optional<std::string> p = ocrCleanPath(tc.Function.Arguments)) pathByCall[tc.ID] = *p;
    }
  }
  for (const ChatMessage& m : history) {
    if (m.Role != "tool") continue;
    auto it = pathByCall.find(m.ToolCallID);
    if (it != pathByCall.end() && it->second == *target) return m.Content;
  }
  return std::nullopt;
}

std::optional<std::string> ocrImageFilePath(std::string_view args) {
  std::optional<std::string> p = ocrArgPath(args);
  if (!p || p->empty() || !looksLikeImageFile(*p)) return std::nullopt;
  // The path ends up in ImagePaths and is read again whenever the history is rendered, so it must
  // not depend on the working directory.
  base::Result<std::string> abs = base::paths::Abs(*p);
  if (!abs.ok()) return std::nullopt;
  struct stat st{};
  // stat follows symbolic links, so a link to an image file passes. A missing file or a directory
  // gives none, and ocrShortCut then lets the tool run.
  if (::stat(abs->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return *abs;
}

std::optional<OcrShortCut> ocrShortCut(std::string_view args, const std::vector<ChatMessage>& history,
                                       bool vision) {
  // Tested first because an image already in view needs neither an old result nor a second copy;
  // were the inlining step first, the same file would be added again.
  if (vision && ocrTargetsInlinedImage(args, history)) {
    return OcrShortCut{{"你是视觉模型,这张图已经以图片形式内联在当前对话里了,请直接查看图片作答 —— 不要调用 OCR,"
                        "也不要用 ls/find 去文件系统查找图片文件。",
                        false},
                       ""};
  }
  // Applies with and without vision, so a seeing model that asks again for a file read earlier
  // gets the stored text, not the image.
  if (std::optional<std::string> earlier = priorOCRResult(args, history)) {
    return OcrShortCut{{"这张图之前已经 OCR 过了,结果是:\n" + *earlier +
                            "\n\n请勿对同一张图重复 OCR。若仍需要图中信息,请直接询问用户图里写了什么,"
                            "或让用户改用支持视觉的模型。",
                        false},
                       ""};
  }
  if (vision) {
    if (std::optional<std::string> path = ocrImageFilePath(args)) {
      // The one short-cut reported as a success: the model does get the image, through the message
      // built from this path.
      return OcrShortCut{{"当前模型支持视觉,已把该图片内联到对话,请直接查看图片作答,不要再调用 OCR。", true}, *path};
    }
  }
  return std::nullopt;
}

ChatMessage inlinedImageMessage(const std::string& path) {
  ChatMessage m;
  m.Role = "user";
  // The number 1 selects the only entry of ImagePaths. A later render without vision puts the path
  // in the same place.
  m.Content = "[Image #1]（上一步你请求 OCR 的图片，当前模型支持视觉，已内联在此，请直接识别，勿再调用 OCR。）";
  m.ImagePaths = {path};
  return m;
}

}  // namespace mivra::agent

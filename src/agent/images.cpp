/*
 * Converts messages that refer to images by file path into what a given model can take, and
 * answers questions about OCR calls from the history and the disk. renderConvoImages picks a form
 * per message: data-URL parts for a model with vision, otherwise paths in the text or the image
 * parts removed. Both renderers walk the same placeholder list. The OCR helpers first normalise
 * the path argument, so they compare like with like. No state is kept between calls; inputs are
 * not modified.
 */
#include "agent/images.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>

#include "agent/json_fields.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/path_separator.h"
#include "tools/paste_cache.h"
#include "tools/read_tools.h"

namespace mivra::agent {

namespace {

constexpr std::string_view kVisionNote = "(注:你是视觉模型,无需调用 OCR 工具,请直接识别本条消息中的图片。)";
constexpr std::string_view kNoVisionNote =
    "(注:你不是视觉模型,看不到图片本身,请调用 OCR 工具按本条消息中给出的图片路径逐一识别;不要凭空猜测图片内容。)";
constexpr std::string_view kPlaceholderOpen = "[Image #";

// One "[Image #N]" in a text: where it stands and the entry it selects (0-based),
// or -1 when the number selects nothing.
struct Placeholder {
  size_t begin = 0;
  size_t end = 0;
  int64_t index = -1;
};

// The list is in text order and free of overlaps, which lets the renderers slice the text from one
// end to the next begin. "[Image #3]" with two paths is still listed, with index -1.
std::vector<Placeholder> findPlaceholders(std::string_view text, size_t paths) {
  std::vector<Placeholder> out;
  size_t from = 0;
  while ((from = text.find(kPlaceholderOpen, from)) != std::string_view::npos) {
    size_t i = from + kPlaceholderOpen.size();
    size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || i >= text.size() || text[i] != ']') {
      // Only the opening bracket is skipped, so a complete placeholder that starts inside the
      // broken one is still found.
      from += 1;
      continue;
    }
    Placeholder p{from, i + 1, -1};
    // More than 18 digits cannot be a list position.
    if (i - digits <= 18) {
      // Eighteen digits fit into int64_t, so stoll cannot throw here. Leading zeros are accepted:
      // "007" selects entry 6 when there are at least seven paths.
      const int64_t n = std::stoll(std::string(text.substr(digits, i - digits)));
      if (n >= 1 && static_cast<uint64_t>(n) <= paths) p.index = n - 1;
    }
    out.push_back(p);
    from = p.end;
  }
  return out;
}

ContentPart textPart(std::string_view text) { return ContentPart{"text", std::string(text), std::nullopt}; }

// The OCR call's path, trimmed and cleaned; "" when the arguments do not
// decode or name no path.
std::string ocrArgPath(std::string_view args) {
  const std::string path = textArg(args, "path");
  const std::string_view trimmed = base::TrimSpace(path);
  // Decided before cleaning, so that "" reliably means "no path" to the callers.
  if (trimmed.empty()) return "";
  return base::paths::Clean(trimmed);
}

// Whether path is a regular file no larger than Read takes: an image is
// inlined as base64 in every later request, so a huge one would cost its size
// several times over, each turn.
bool inlinableFile(const std::string& path) {
  struct stat st {};
  // The regular-file test also keeps out directories, pipes and devices, where a read could fail
  // or block.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= tools::kReadMaxBytes;
}

bool isImageFileName(std::string_view path) {
  const std::string ext = base::ToLower(base::paths::Ext(path));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".gif" || ext == ".webp" || ext == ".bmp";
}

}  // namespace

std::string imageMimeByExt(std::string_view path) {
  const size_t cut = path.find_last_of("./\\");
  // The search takes whichever comes last, a dot or a separator. In "v1.2/pic" that is the slash,
  // so the dot in the directory name is not taken for an extension.
  if (cut == std::string_view::npos || path[cut] != '.') return "image/png";
  const std::string ext = base::ToLower(path.substr(cut));
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  return "image/png";
}

std::optional<ContentPart> imagePartFromPath(const std::string& path) {
  if (!inlinableFile(path)) return std::nullopt;
  auto data = base::ReadFile(path);
  // A file that grew after the check is refused as well.
  if (!data.ok() || data->size() > static_cast<size_t>(tools::kReadMaxBytes)) return std::nullopt;
  // The third field must hold an ImageURL before the next line writes through it.
  ContentPart part{"image_url", "", ImageURL{}};
  part.ImageURL->URL = "data:" + imageMimeByExt(path) + ";base64," + base::Base64Encode(*data);
  return part;
}

ChatMessage renderImageVision(const ChatMessage& m) {
  const std::vector<Placeholder> marks = findPlaceholders(m.Content, m.ImagePaths.size());
  std::vector<bool> used(m.ImagePaths.size(), false);
  std::vector<ContentPart> parts;
  bool any_image = false;
  // Trimmed text loses the blanks around a placeholder; a stretch that is nothing but blanks adds
  // no part.
  auto addText = [&](std::string_view s) {
    const std::string_view t = base::TrimSpace(s);
    if (!t.empty()) parts.push_back(textPart(t));
  };
  auto addImage = [&](const std::string& path) {
    if (auto part = imagePartFromPath(path)) {
      parts.push_back(std::move(*part));
      any_image = true;
    }
  };
  const std::string_view text = m.Content;
  size_t last = 0;
  for (const Placeholder& p : marks) {
    addText(text.substr(last, p.begin - last));
    if (p.index >= 0) {
      // Marked before the read, so a placed image that cannot be loaded is not tried a second time
      // at the end. A repeated number still adds its image at each position.
      used[static_cast<size_t>(p.index)] = true;
      addImage(m.ImagePaths[static_cast<size_t>(p.index)]);
    }
    last = p.end;
  }
  addText(text.substr(last));
  for (size_t i = 0; i < m.ImagePaths.size(); ++i) {
    // Attachments the text never names follow in list order, so they still reach the model.
    if (!used[i]) addImage(m.ImagePaths[i]);
  }
  ChatMessage out;
  out.Role = m.Role;
  // Without a single loaded image the original text goes out as Content, and the note that speaks
  // of images is omitted.
  if (!any_image) {
    out.Content = m.Content;
    return out;
  }
  parts.push_back(textPart(kVisionNote));
  out.ContentParts = std::move(parts);
  return out;
}

ChatMessage renderImageOCR(const ChatMessage& m) {
  std::string text;
  size_t last = 0;
  for (const Placeholder& p : findPlaceholders(m.Content, m.ImagePaths.size())) {
    text.append(m.Content, last, p.begin - last);
    if (p.index >= 0) {
      text += m.ImagePaths[static_cast<size_t>(p.index)];
    } else {
      // The number selects nothing, so the reader sees the placeholder exactly as typed.
      text.append(m.Content, p.begin, p.end - p.begin);
    }
    last = p.end;
  }
  // Copies the tail after the last placeholder, or the whole text when there was none.
  text.append(m.Content, last);
  ChatMessage out;
  out.Role = m.Role;
  if (base::TrimSpace(text).empty()) {
    out.Content = kNoVisionNote;
  } else {
    // The two newlines set the note apart from the user's words. Text that is blank throughout is
    // replaced by the note alone.
    out.Content = text.append("\n\n").append(kNoVisionNote);
  }
  return out;
}

ChatMessage stripImageParts(const ChatMessage& m) {
  ChatMessage out;
  out.Role = m.Role;
  std::vector<std::string> texts;
  for (const ContentPart& p : m.ContentParts) {
    if (p.Type == "text" && !p.Text.empty()) texts.push_back(p.Text);
  }
  out.Content = base::Join(texts, "\n");
  out.ReasoningContent = m.ReasoningContent;
  out.ToolCalls = m.ToolCalls;
  // A tool result must keep its call ID, and an assistant message its calls, or the two no longer
  // match in the request.
  out.ToolCallID = m.ToolCallID;
  out.Name = m.Name;
  return out;
}

std::vector<ChatMessage> renderConvoImages(const std::vector<ChatMessage>& messages, ImageSupport support) {
  const bool vision = support == ImageSupport::kVision;
  std::vector<ChatMessage> out;
  out.reserve(messages.size());
  for (const ChatMessage& m : messages) {
    if (!m.ImagePaths.empty()) {
      out.push_back(vision ? renderImageVision(m) : renderImageOCR(m));
      // Messages with paths are finished here; the check for existing image parts concerns only
      // those without.
      continue;
    }
    bool has_image_part = false;
    for (const ContentPart& p : m.ContentParts) has_image_part = has_image_part || p.Type == "image_url";
    // With vision, existing image parts pass through unchanged.
    out.push_back(!vision && has_image_part ? stripImageParts(m) : m);
  }
  return out;
}

bool isImageInputUnsupported(const std::optional<base::Error>& err) {
  if (!err) return false;
  const std::string text = base::ToLower(err->Message());
  if (text.find("image input") != std::string::npos) return true;
  // The bare word "image" is not enough: it must come with one of the three refusals. "Image too
  // large" therefore stays an ordinary error.
  if (text.find("image") == std::string::npos) return false;
  return text.find("not support") != std::string::npos || text.find("no endpoints") != std::string::npos ||
         text.find("unsupported") != std::string::npos;
}

bool ocrTargetsInlinedImage(std::string_view args, const std::vector<ChatMessage>& history) {
  const std::string path = ocrArgPath(args);
  if (path.empty()) return false;
  for (const ChatMessage& m : history) {
    for (const std::string& p : m.ImagePaths) {
      // Trimmed and cleaned like the argument in ocrArgPath; skipping either step on one side
      // would miss equal paths.
      if (base::paths::Clean(base::TrimSpace(p)) == path) return true;
    }
  }
  const std::string cache = tools::PasteCacheDir();
  if (cache.empty()) return false;
  if (path == cache) return true;
  // The length test comes first because it makes the index cache.size() valid. The separator test
  // then tells "/tmp/cache/a.png" from "/tmp/cache2/a.png".
  return path.size() > cache.size() && path.compare(0, cache.size(), cache) == 0 &&
         path[cache.size()] == platform::kPathSeparator;
}

std::optional<std::string> priorOCRResult(std::string_view args, const std::vector<ChatMessage>& history) {
  const std::string path = ocrArgPath(args);
  if (path.empty()) return std::nullopt;
  // A tool message names only its call ID, so the paths are gathered from the calls before the
  // results are searched.
  std::map<std::string, std::string> call_paths;
  for (const ChatMessage& m : history) {
    for (const ToolCall& c : m.ToolCalls) {
      if (c.Function.Name != "OCR") continue;
      std::string p = ocrArgPath(c.Function.Arguments);
      if (!p.empty()) call_paths[c.ID] = std::move(p);
    }
  }
  for (const ChatMessage& m : history) {
    if (m.Role != "tool") continue;
    auto it = call_paths.find(m.ToolCallID);
    // The first match in history order is returned, so of several results for one path the oldest
    // wins.
    if (it != call_paths.end() && it->second == path) return m.Content;
  }
  return std::nullopt;
}

std::optional<std::string> ocrImageFilePath(std::string_view args) {
  const std::string path = textArg(args, "path");
  const std::string_view trimmed = base::TrimSpace(path);
  // The name is checked before the disk is touched, so other file types cost no stat.
  if (trimmed.empty() || !isImageFileName(trimmed)) return std::nullopt;
  auto abs = base::paths::Abs(trimmed);
  if (!abs.ok()) return std::nullopt;
  // The same test as in imagePartFromPath, so a file it would turn down for its type or size is
  // not offered for inlining.
  if (!inlinableFile(*abs)) return std::nullopt;
  return std::move(abs).value();
}

}  // namespace mivra::agent

#pragma once
// Images in the conversation. The history keeps only file paths (a user
// message's ImagePaths, named in its text as "[Image #N]"); before each
// request the turn renders a copy for the endpoint: inline data URLs for a
// model that sees images, the paths and a note to use OCR for one that does
// not. Also the short-cuts that keep the model from running OCR needlessly.
//
// Pure functions over their arguments (and the files they read); any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"
#include "base/error.h"
#include "tools/tool.h"

namespace mivra::agent {

inline constexpr std::string_view kVisionNote = "(注:你是视觉模型,无需调用 OCR 工具,请直接识别本条消息中的图片。)";
inline constexpr std::string_view kNoVisionNote =
    "(注:你不是视觉模型,看不到图片本身,请调用 OCR 工具按本条消息中给出的图片路径逐一识别;不要凭空猜测图片内容。)";

// A copy of the history in the form the endpoint takes; the input is unchanged.
std::vector<ChatMessage> renderConvoImages(const std::vector<ChatMessage>& messages, bool vision);

// Placeholders become image parts where they stand; unnamed attachments follow.
ChatMessage renderImageVision(const ChatMessage& msg);
// Placeholders become the stored paths, followed by the no-vision note.
ChatMessage renderImageOCR(const ChatMessage& msg);
// Image parts dropped; the text parts joined by "\n" become the content.
ChatMessage stripImageParts(const ChatMessage& msg);

// The file as a data-URL image part, or none when it cannot be read.
std::optional<ContentPart> imagePartFromPath(const std::string& path);
// By extension: gif, jpeg, webp, else png.
std::string imageMimeByExt(std::string_view path);

// Whether an OCR call (its argument text) names an image already inline in
// the history, or anything in the paste cache.
bool ocrTargetsInlinedImage(std::string_view args, const std::vector<ChatMessage>& history);
// The result of an earlier OCR call on the same path, if there was one.
std::optional<std::string> priorOCRResult(std::string_view args, const std::vector<ChatMessage>& history);
// The absolute path of an existing image file the OCR call names, if it does.
std::optional<std::string> ocrImageFilePath(std::string_view args);

// Whether a failed request's error says the endpoint takes no images.
bool isImageInputUnsupported(const std::optional<base::Error>& err);

// An OCR call answered without running the tool. InlinePath, when set, is an
// image to show the model instead: after the batch the loop appends
// inlinedImageMessage(InlinePath) to the history.
struct OcrShortCut {
  tools::ToolResult Result;
  std::string InlinePath;
};
// The short-cut for an OCR call, tried in a fixed order; none means the OCR
// tool runs as usual.
std::optional<OcrShortCut> ocrShortCut(std::string_view args, const std::vector<ChatMessage>& history,
                                       bool vision);
ChatMessage inlinedImageMessage(const std::string& path);

}  // namespace mivra::agent

#pragma once
// Images for the model. The history keeps only file paths (ImagePaths) and
// "[Image #N]" placeholders in the text; before each request the turn renders
// a copy: inline data URLs for a model that sees images, the spelled-out
// paths and an OCR hint for one that does not. Also the checks that keep the
// model from reading an image with OCR that it could simply look at.
//
// Pure functions except for reading image files; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"
#include "base/error.h"

namespace mivra::agent {

// Whether the model reads attached images itself.
enum class ImageSupport { kNone, kVision };

// A rendered copy of messages for a model with (vision) or without images.
std::vector<ChatMessage> renderConvoImages(const std::vector<ChatMessage>& messages, ImageSupport support);

ChatMessage renderImageVision(const ChatMessage& m);
ChatMessage renderImageOCR(const ChatMessage& m);
ChatMessage stripImageParts(const ChatMessage& m);

// An "image_url" part with the file's bytes as a data URL; none when unreadable.
std::optional<ContentPart> imagePartFromPath(const std::string& path);
std::string imageMimeByExt(std::string_view path);

// Whether a request error says the endpoint does not take image input.
bool isImageInputUnsupported(const std::optional<base::Error>& err);

// For an OCR call's argument text: whether its image is already inline in
// the history (or sits in the paste cache, whose images always are).
bool ocrTargetsInlinedImage(std::string_view args, const std::vector<ChatMessage>& history);
// The result of an earlier OCR call on the same path, if any.
std::optional<std::string> priorOCRResult(std::string_view args, const std::vector<ChatMessage>& history);
// The absolute path of an existing image file the call names, if any.
std::optional<std::string> ocrImageFilePath(std::string_view args);

}  // namespace mivra::agent

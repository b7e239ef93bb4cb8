// Whether a model reads images: one tiny request with a picture of a word.

#include "agent/json_fields.h"
#include "agent/probes.h"
#include "agent/wire.h"
#include "base/crypto.h"
#include "base/embed.h"
#include "base/http_client.h"
#include "embed/vision_probe.h"

namespace mivra::agent {
namespace {

constexpr auto kVisionTimeLimit = std::chrono::seconds(60);

// Client errors that say nothing about the request's content: the key, the
// address, a time-out or a rate limit. They are failures, not a refusal of
// images, so the next probe asks again.
bool saysNothingAboutImages(int status) {
  return status == 401 || status == 403 || status == 404 || status == 408 || status == 429;
}

// Content and reasoning are joined so that the word counts wherever the model wrote it. Only the
// first choice supplies text, but later ones are read too, so a bad field in them also fails the
// parse. An empty choices list gives "", which ProbeVision turns into false.
base::Result<std::string> firstChoiceText(std::string_view body) {
  nlohmann::json root = MIVRA_TRY(parseAnswerObject(body));
  fieldReader r;
  std::string text;
  bool first = true;
  for (const nlohmann::json& el : r.list(root, "choices", "choices")) {
    const nlohmann::json& msg = r.member(r.object(el, "choices"), "message", "choices.message");
    std::string content = r.text(msg, "content", "choices.message.content");
    std::string reasoning = r.text(msg, "reasoning_content", "choices.message.reasoning_content");
    if (first) text = content + " " + reasoning;
    first = false;
  }
  if (r.failed()) return base::Error(r.error());
  return text;
}

// The picture travels inline as a base64 data URL, before the question. Being a one-shot request,
// it sets neither streaming nor the entry's thinking or reasoning effort.
std::string visionRequestBody(const ModelEntry& entry) {
  ChatMessage user;
  user.Role = "user";
  user.ContentParts.push_back(
      {"image_url", "", agent::ImageURL{"data:image/png;base64," + base::Base64Encode(visionProbeImage())}});
  user.ContentParts.push_back({"text", std::string(kVisionProbeQuestion), std::nullopt});
  return EncodeChatRequest(OneShotRequest(entry, {user}, {}, 256));
}

}  // namespace

std::string_view visionProbeImage() {
  const base::EmbeddedFile* f = base::FindEmbedded(embed::vision_probe(), "vision_probe.png");
  return f != nullptr ? f->data : std::string_view();
}

// Bytes other than ASCII letters and digits are dropped, including those of multi-byte characters,
// so "M-e l.o n" becomes "MELON".
std::string normalizeAlnum(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

// True means the word was read, false that the model answered without it or the endpoint refused
// the request, and an error that the probe settled nothing.
base::Result<bool> ProbeVision(const base::Context& ctx, const ModelEntry& entry) {
  if (entry.Model.empty() || entry.BaseURL.empty()) return base::Error("probe: 模型或 base_url 为空");
  auto [limited, cancel] = base::WithTimeout(ctx, kVisionTimeLimit);
  base::HttpRequest req;
  req.method = "POST";
  req.url = ChatCompletionsURL(entry);
  req.headers.Add("Content-Type", "application/json");
  req.headers.Add("Authorization", "Bearer " + entry.APIKey);
  req.body = visionRequestBody(entry);
  req.max_body_bytes = kProbeBodyCap;
  req.body_cap = base::BodyCap::kCut;
  base::Result<base::HttpResponse> resp = base::DoHttp(limited, req);
  // Called before the result is looked at, so the early returns below can't skip it.
  cancel();
  if (!resp) return resp.error();
  if (resp->status == 200) {
    std::string text = MIVRA_TRY(firstChoiceText(resp->body));
    return normalizeAlnum(text).find("MELON") != std::string::npos;
  }
  // A 400 or 422 counts as a refusal of the picture and gives false; a 429 or 500 falls through to
  // the error.
  if (resp->status >= 400 && resp->status <= 499 && !saysNothingAboutImages(resp->status)) return false;
  return base::Error("probe HTTP " + std::to_string(resp->status) + ": " + resp->body);
}

}  // namespace mivra::agent

/*
 * Answers the model out of three replaceable services: a memory search, a skill loader and a text
 * recogniser. The setters store a handle in one locked record; each executor copies its handle
 * out, releases the lock and only then calls it, so a slow search or recognition does not hold up
 * a setter. Bad arguments and service errors come back as failed results with a text for the
 * model. An unset memory or skill handle is a failed result too, whereas an unset recogniser falls
 * back to the process-wide one.
 */
#include "tools/service_tools.h"

#include <mutex>

#include "base/paths.h"
#include "base/text.h"
#include "ocr/ocr.h"

namespace mivra::tools {
namespace {

constexpr int kDefaultMemoryResults = 10;
constexpr int kMaxMemoryResults = 50;
constexpr size_t kHitPreviewRunes = 400;

// The handles the session loop sets at start-up. A lock, though they are set
// before any turn, so that a late set (tests, a provider change) is never a race.
struct Handles {
  std::mutex mu;
  MemorySearch memory;
  SkillLoad skills;
  std::shared_ptr<OcrService> ocr;
};

Handles& handles() {
  static Handles* h = new Handles();  // never destroyed: executors may run during exit
  return *h;
}

// The copy is made before the lock is released, and it keeps the callable or the recogniser alive
// for the caller even if another thread replaces the handle meanwhile.
template <typename T>
T get(T Handles::*field) {
  Handles& h = handles();
  std::lock_guard lock(h.mu);
  return h.*field;
}

// The value being replaced may be destroyed while mu is held, and mu is not recursive, so a
// handle's destructor must not call back into get or set.
template <typename T>
void set(T Handles::*field, T value) {
  Handles& h = handles();
  std::lock_guard lock(h.mu);
  h.*field = std::move(value);
}

// The process-wide recogniser behind the tool's interface.
class ProcessOcr final : public OcrService {
 public:
  bool IsReady() override { return ocr::OCR::Global().IsReady(); }
  base::Status EnsureAssets() override { return ocr::OCR::Global().EnsureAssets(); }
  std::string CacheDir() override { return ocr::OCR::Global().CacheDir(); }
  // The argument order differs: the interface takes ctx first, the recogniser takes the path
  // first.
  base::Result<std::string> RecognizeText(const base::Context& ctx, const std::string& path) override {
    return ocr::OCR::Global().RecognizeText(path, ctx);
  }
};

std::string lowerTrimmed(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

// Counts runes, not bytes: 400 runes come back untouched, 401 become the first 400 followed by
// "...".
std::string preview(const std::string& content) {
  if (base::RuneCount(content) <= kHitPreviewRunes) return content;
  return std::string(base::RunePrefix(content, kHitPreviewRunes)) + "...";
}

}  // namespace

void SetMemorySearch(MemorySearch search) { set(&Handles::memory, std::move(search)); }
void SetSkillLoad(SkillLoad load) { set(&Handles::skills, std::move(load)); }
void SetOcrService(std::shared_ptr<OcrService> service) { set(&Handles::ocr, std::move(service)); }

std::shared_ptr<OcrService> OcrGlobal() {
  if (auto installed = get(&Handles::ocr)) return installed;
  // Built by the first caller that finds nothing installed; initialising a local static is
  // thread-safe, and ProcessOcr holds no state of its own, so one object serves all threads.
  static const auto* process = new std::shared_ptr<OcrService>(std::make_shared<ProcessOcr>());  // never destroyed
  return *process;
}

ToolResult Memory(const ArgTable& args) {
  const MemorySearch search = get(&Handles::memory);
  if (!search) return {"记忆系统未启用(session 未初始化)", false};

  const nlohmann::json& given = argValue(args, "keywords");
  // A single text in place of a list is refused here, not wrapped into one.
  if (!given.is_array() || given.empty()) return {"keywords 不能为空,至少给 1 个关键词", false};
  std::vector<std::string> keywords;
  // Unusable elements are passed over instead of failing the call: [" a ", 3, ""] searches for "a"
  // alone.
  for (const auto& k : given) {
    if (!k.is_string()) continue;
    const std::string_view word = base::TrimSpace(k.get_ref<const std::string&>());
    if (!word.empty()) keywords.emplace_back(word);
  }
  // A list such as [3, " "] passes the test above but leaves no keyword.
  if (keywords.empty()) return {"keywords 全为空字符串", false};

  // Anything but "or" falls back to the stricter "and": " OR " gives "or", "either" gives "and".
  const std::string mode = lowerTrimmed(argStr(args, "mode")) == "or" ? "or" : "and";
  const int64_t limit = argCount(args, "max_results", kDefaultMemoryResults, kMaxMemoryResults);

  const std::vector<MemoryHit> hits = search(keywords, mode, static_cast<int>(limit));
  const std::string joined = base::Join(keywords, ", ");
  // Finding nothing still counts as success, since the search itself ran; the text suggests how to
  // widen it.
  if (hits.empty()) {
    return {"未命中(keywords=[" + joined + "], mode=" + mode + ")。可尝试换近义词、拆短、或改 mode=or", true};
  }
  std::string out = "命中 " + std::to_string(hits.size()) + " 条历史对话(keywords=[" + joined + "], mode=" + mode +
                    "):\n\n";
  for (size_t i = 0; i < hits.size(); ++i) {
    const MemoryHit& h = hits[i];
    out += "[" + std::to_string(i + 1) + "] " + h.Date + " | " + h.Clock + " | " + h.Role + "\n" +
           preview(h.Content) + "\n\n";
  }
  return {out, true};
}

ToolResult LoadSkill(const ArgTable& args) {
  const SkillLoad load = get(&Handles::skills);
  if (!load) return {"skill 系统未启用 (loader 未初始化)", false};
  const std::string name(base::TrimSpace(argStr(args, "name")));
  if (name.empty()) return {"name 不能为空,请从 system prompt 的 Available Skills 列表里挑一个", false};

  auto skill = load(name);
  // The loader's own message goes to the model without a prefix.
  if (!skill.ok()) return {skill.error().Message(), false};
  std::string out = "# Skill: " + skill->Name + " (" + skill->Scope + ")\n";
  // Skipped when empty, as the two underscores would otherwise stand alone on a line.
  if (!skill->Description.empty()) out += "_" + skill->Description + "_\n\n";
  out += "---\n\n";
  out += base::TrimSpace(skill->Body);
  return {out, true};
}

ToolResult ImgOCR(const base::Context& ctx, const ArgTable& args) {
  const std::string path = argStr(args, "path");
  if (path.empty()) return {"错误: path 参数为空", false};
  auto abs = base::paths::Abs(path);
  if (!abs.ok()) return {"路径错误: " + abs.error().Message(), false};
  // A device, a FIFO or a huge file is refused before anything is fetched.
  if (auto st = ocr::checkImageFile(*abs); !st.ok()) return {"OCR 失败: load image: " + st.error().Message(), false};

  const std::shared_ptr<OcrService> ocr = OcrGlobal();
  // Assets are fetched on first need, after the path and the file have passed, so a bad argument
  // never starts a download.
  if (!ocr->IsReady()) {
    if (auto st = ocr->EnsureAssets(); !st.ok()) {
      return {"OCR 资产下载失败: " + st.error().Message() + "\n缓存目录: " + ocr->CacheDir(), false};
    }
  }
  auto text = ocr->RecognizeText(ctx, *abs);
  if (!text.ok()) return {"OCR 失败: " + text.error().Message(), false};
  // Blank text is turned into a failure although recognition succeeded, and the message tells the
  // model not to repeat it on the same image.
  if (base::TrimSpace(*text).empty()) {
    return {"(图片中未识别到文字)。请勿对同一张图重复 OCR;如需图中内容,请让用户改用支持视觉的模型,或直接询问用户图里写了什么。",
            false};
  }
  return {*text, true};
}

}  // namespace mivra::tools

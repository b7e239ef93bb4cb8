#pragma once
// Executors that put other services in front of the model: the journal search
// of the session store (Memory), the skill loader (LoadSkill), text
// recognition (OCR), and the planning acknowledgements.
//
// Threads: the service handles are set by the session loop at start-up,
// before the first turn; the executors may then run on any agent thread at
// once. A handle that was never set is reported to the model, not treated as
// a fault (exec mode has no memory session).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tools/tool.h"

namespace mivra::tools {

// ---- Memory -------------------------------------------------------------

// One journal entry found by the memory search.
struct MemoryHit {
  std::string Date;     // the journal day, yyyy-mm-dd
  std::string Clock;    // the entry's time of day, "15:04", in its own offset
  std::string Role;
  std::string Content;
};

// Entries holding all keywords (mode "and") or any ("or"), at most limit.
// Called on agent threads.
using MemorySearch =
    std::function<std::vector<MemoryHit>(const std::vector<std::string>& keywords, std::string_view mode, int limit)>;

// The memory session: set only when the session store opened; an empty
// function unsets it.
void SetMemorySearch(MemorySearch search);

// Arguments: keywords (required list of texts), mode ("and" or "or"),
// max_results (1..50, default 10).
ToolResult Memory(const ArgTable& args);

// ---- LoadSkill ----------------------------------------------------------

// What LoadSkill shows of a loaded skill.
struct SkillText {
  std::string Name;
  std::string Description;
  std::string Scope;  // "workspace", "global" or "builtin"
  std::string Body;   // the Markdown after the front matter
};

// Loads a skill by name; the error's text is shown to the model as it is.
using SkillLoad = std::function<base::Result<SkillText>(std::string_view name)>;

// The skill loader: set at start-up and in exec mode; empty unsets it.
void SetSkillLoad(SkillLoad load);

// Argument: name.
ToolResult LoadSkill(const ArgTable& args);

// ---- OCR ----------------------------------------------------------------

// The process-wide text recogniser. Its methods are called from agent
// threads; it serialises recognitions itself.
class OcrService {
 public:
  virtual ~OcrService() = default;
  // The model assets are present.
  virtual bool IsReady() = 0;
  // Fetches the missing assets; the error names the one that failed.
  virtual base::Status EnsureAssets() = 0;
  // Where the assets live.
  virtual std::string CacheDir() = 0;
  // The text of a PNG, JPEG or GIF image: words joined by " ", lines by
  // "\n"; "" for an image without text.
  // Stops early with ctx's error once ctx ends.
  virtual base::Result<std::string> RecognizeText(const base::Context& ctx, const std::string& path) = 0;
};

// Installs a recogniser in place of the process-wide one (tests install
// fakes); null puts the process-wide one back.
void SetOcrService(std::shared_ptr<OcrService> service);
std::shared_ptr<OcrService> OcrGlobal();

// Argument: path (a local image file). ctx ends when the caller stops waiting.
ToolResult ImgOCR(const base::Context& ctx, const ArgTable& args);

// ---- Plans --------------------------------------------------------------

// Acknowledges; the agent loops run plans themselves.
ToolResult CreatePlan(const ArgTable& args);
// Arguments: id, status (both required texts); echoes them.
ToolResult UpdatePlanStatus(const ArgTable& args);

}  // namespace mivra::tools

#pragma once
// The workflow runtime: runs one workflow script in a fresh QuickJS engine
// and returns its result as text. The script reaches the host only through
// seven host functions wrapped by a built-in prelude; every agent() call is
// handed to the caller's Executor and offered to its ResultStore, so that a
// rerun of the same script takes finished calls from the store.
//
// Threads: Run creates, uses and frees its engine on the calling thread, and
// every host function runs there. Only a parallel() batch starts workers;
// they call the Executor and the ResultStore concurrently and never touch the
// engine, so both must be safe for concurrent use.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.h"
#include "base/result.h"
#include "workflow/store.h"

namespace mivra::workflow {

// One agent() call as the script describes it.
struct AgentCall {
  std::string Prompt;
  std::string Label;
  std::string Phase;
  std::string Model;
  std::string Schema;  // raw JSON text; "" when absent
  std::vector<std::string> Capabilities;
  int64_t MaxToolIters = 0;
  int64_t MaxToolCalls = 0;

  // A schema that is neither blank nor null.
  bool HasSchema() const;
};

// Parses one payload; keys it does not know are ignored, a known key of the
// wrong type fails.
base::Result<AgentCall> parseAgentCall(std::string_view payload);

using Executor = std::function<base::Result<std::string>(const base::Context&, const AgentCall&)>;

// Finished calls by sequence number (the resume journal).
class ResultStore {
 public:
  virtual ~ResultStore() = default;
  virtual std::optional<std::string> Get(int64_t seq) = 0;
  virtual void Put(int64_t seq, const std::string& text) = 0;
};

struct Budget {
  int64_t Total = 0;  // 0 or less: no budget
  std::function<int64_t()> Spent;
};

using RunChildFunc = std::function<base::Result<std::string>(const base::Context&, const std::string& name,
                                                             const std::optional<nlohmann::json>& args)>;

struct RunOptions {
  std::optional<nlohmann::json> Args;  // absent: the script's args is undefined
  Executor Exec;
  std::function<void(const std::string&)> OnPhase;
  std::function<void(const std::string&)> OnLog;
  std::optional<workflow::Budget> Budget;
  int MaxConcurrency = 0;  // 0 or less: 8
  int MaxAgents = 0;       // 0 or less: 500
  ResultStore* Results = nullptr;
  RunChildFunc RunChild;
  // Bytes the engine may allocate; 0 or less: the default of 512 MiB.
  int64_t MemoryLimit = 0;
};

inline constexpr int kDefaultConcurrency = 8;
inline constexpr int kDefaultMaxAgents = 500;
inline constexpr int64_t kDefaultMemoryLimit = int64_t{512} << 20;
// What a script hands out is cut to these sizes (with a note of the size it
// had): the result lands in the transcript and the model's context, each log
// line on the screen.
inline constexpr size_t kMaxResultBytes = size_t{1} << 20;
inline constexpr size_t kMaxLogLineBytes = size_t{8} << 10;

// Runs script's default export with options.Args and returns its result as
// text. Cancelling ctx stops the script, also in a loop that never calls the
// host.
base::Result<std::string> Run(const base::Context& ctx, const Script* script, const RunOptions& options);

}  // namespace mivra::workflow

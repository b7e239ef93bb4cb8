#pragma once
// Records of the planning and questioning tools: to-do items, plan nodes,
// workflow progress and AskUser questions. Plain values.

#include <chrono>
#include <string>
#include <vector>

namespace mivra::agent {

// One of "pending", "running", "done", "failed", "blocked".
using PlanStatus = std::string;

inline constexpr const char* kStatusPending = "pending";
inline constexpr const char* kStatusRunning = "running";
inline constexpr const char* kStatusDone = "done";
inline constexpr const char* kStatusFailed = "failed";
inline constexpr const char* kStatusBlocked = "blocked";

// One item of a to-do list, a plan or workflow progress. Only the first four
// fields have a JSON form (id, title, model, depends_on).
struct PlanItem {
  std::string ID;
  std::string Title;
  std::string Model;  // "pro", anything else runs on flash
  std::vector<std::string> DependsOn;
  PlanStatus Status;
  std::string Summary;
  std::string Phase;                                // workflow progress only
  std::chrono::system_clock::time_point StartedAt;  // workflow progress only; epoch = unset
  std::chrono::nanoseconds Elapsed{0};              // workflow progress only

  bool operator==(const PlanItem&) const = default;
};

struct AskOption {
  std::string Label;  // shown to the user
  std::string Value;  // what an answer reports

  bool operator==(const AskOption&) const = default;
};

struct AskQuestion {
  std::string Question;
  bool Multiple = false;  // the user may pick several options
  std::vector<AskOption> Options;

  bool operator==(const AskQuestion&) const = default;
};

}  // namespace mivra::agent

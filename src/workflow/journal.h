#pragma once
// The resume journal: the results of a run's finished agent calls, kept by
// sequence number in a file under the user's home, so that a rerun of the
// same script with the same arguments runs only the calls that did not
// finish. The file may hold workspace content: it is private to the user
// (0600 in a 0700 directory).
//
// Threads: Get and Put are called from the script thread and from batch
// workers at once; one mutex serialises them, and Put holds it across the
// append so that lines never interleave.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "workflow/runtime.h"
#include "workflow/store.h"

namespace mivra::workflow {

class workflowJournal : public ResultStore {
 public:
  explicit workflowJournal(std::string path) : path_(std::move(path)) {}

  std::optional<std::string> Get(int64_t seq) override;
  // Keeps the text in memory and appends its line; a failed append is
  // ignored (the result still serves the rest of the run).
  void Put(int64_t seq, const std::string& text) override;
  // Removes the file; removal errors are ignored.
  void Discard();

  const std::string& path() const { return path_; }

 private:
  friend struct journalLoader;
  const std::string path_;
  std::mutex mu_;
  std::map<int64_t, std::string> m_;
};

struct OpenedJournal {
  std::shared_ptr<workflowJournal> journal;  // always set
  int64_t count = 0;                         // results it holds
  bool usable = false;                       // whether its file could be used
};

// home may be empty (the journal directory is then relative to the current
// directory); salt is "" for a top-level run, "c0", "c1", ... for nested ones.
OpenedJournal loadWorkflowJournal(const std::string& home, const std::string& name, std::string_view source,
                                  std::string_view argsJSON, const std::string& salt);
OpenedJournal openWorkflowJournal(const Script& script, const std::optional<nlohmann::json>& args,
                                  const std::string& salt);

// The lower-case hex SHA-256 of text, cut to n digits when 0 < n < 64.
std::string hashHex(std::string_view text, int n);

// The arguments' JSON text the file name digest is taken of: compact, keys
// sorted, "null" when absent.
std::string argsJSONText(const std::optional<nlohmann::json>& args);

}  // namespace mivra::workflow

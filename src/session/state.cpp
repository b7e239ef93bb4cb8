// State fields, raw side files and the history file of the current
// conversation. Writes here ignore failures (the caller cannot do anything
// useful with them); reads treat any failure as empty.

#include "session/session.h"
#include "session/store_files.h"

namespace mivra::session {

using base::Result;
using base::Status;

// conv_dir_ is read at each call, so after a switch the same name stands for the other
// conversation's file.
void Manager::writeRaw(std::string_view name, std::string_view text) {
  (void)WritePrivateFile(conv_dir_ + "/" + std::string(name), text);
}

std::string Manager::readRaw(std::string_view name) const { return ReadRawFile(conv_dir_ + "/" + std::string(name)); }

StateFile Manager::readState() const { return ParseState(readRaw("state.json")); }

// Reads state.json, lets change edit the parsed fields and writes the whole file back, so a save
// that sets one field carries the others along. change runs before this returns, which is why the
// callers' lambdas may capture their arguments by reference.
void Manager::updateState(const std::function<void(StateFile&)>& change) {
  StateFile state = readState();
  change(state);
  writeRaw("state.json", EncodeState(state));
}

Status Manager::SaveSummary(std::string_view text) {
  writeRaw("summary", text);
  return base::Ok();
}

std::string Manager::LoadSummary() const {
  // The side file wins. When it is empty or cannot be read, the summary field of state.json
  // answers instead; SaveSummary writes the side file alone.
  std::string raw = readRaw("summary");
  if (!raw.empty()) return raw;
  return readState().summary;
}

// The text gets a file of its own and only the cut goes into state.json. LoadShadow joins the two
// again, so a new text must be saved together with its cut.
void Manager::SaveShadow(std::string_view text, int64_t cut) {
  writeRaw("shadow", text);
  updateState([cut](StateFile& s) { s.shadow_cut = cut; });
}

std::pair<std::string, int64_t> Manager::LoadShadow() const { return {readRaw("shadow"), readState().shadow_cut}; }

// Stores an empty text and a cut of 0 through the same two writes instead of deleting anything;
// the other fields of state.json stay.
void Manager::ClearShadow() { SaveShadow("", 0); }

void Manager::SavePrefixSnapshot(std::string_view signature, std::string_view model, std::string_view system_prompt,
                                 std::string_view tools_json) {
  // Rewritten even when the prompt is unchanged, so the file's modification time, which
  // PrefixSnapshotTime reports, is that of the last successful save.
  writeRaw("last_prompt", system_prompt);
  writeRaw("last_tools", tools_json);
  updateState([&](StateFile& s) {
    s.prefix_sig = std::string(signature);
    s.prefix_model = std::string(model);
  });
}

PrefixSnapshot Manager::LoadPrefixSnapshot() const {
  const StateFile s = readState();
  return PrefixSnapshot{s.prefix_sig, s.prefix_model, readRaw("last_prompt"), readRaw("last_tools")};
}

std::optional<TimePoint> Manager::PrefixSnapshotTime() const { return ModTime(conv_dir_ + "/last_prompt"); }

void Manager::SaveUsage(int64_t prompt, int64_t completion, int64_t cache_hit, int64_t cache_miss) {
  // Replaces the four counts as a whole and adds nothing up: after (100, 20, 80, 20) and then (50,
  // 5, 40, 10) the state holds 50, 5, 40 and 10.
  updateState([&](StateFile& s) { s.last_usage = UsageSnapshot{prompt, completion, cache_hit, cache_miss}; });
}

std::optional<UsageSnapshot> Manager::LoadUsage() const { return readState().last_usage; }

void Manager::SaveWorkingMode(std::string_view mode) {
  updateState([&](StateFile& s) { s.working_mode = std::string(mode); });
}

std::string Manager::LoadWorkingMode() const { return readState().working_mode; }

void Manager::SaveModelPin(std::string_view pin) {
  updateState([&](StateFile& s) { s.model_pin = std::string(pin); });
}

std::string Manager::LoadModelPin() const { return readState().model_pin; }

// name is appended to the current conversation's directory as it stands, so it must be a plain
// file name. Unlike the side files, the history write hands its status to the caller.
Status Manager::SaveGob(std::string_view name, const std::vector<StoredMessage>& messages) {
  return WriteHistoryFile(conv_dir_ + "/" + std::string(name), messages);
}

Result<std::vector<StoredMessage>> Manager::LoadGob(std::string_view name) const {
  return ReadHistoryFile(conv_dir_ + "/" + std::string(name));
}

}  // namespace mivra::session

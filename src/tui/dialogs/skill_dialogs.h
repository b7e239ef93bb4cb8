#pragma once
// The skill-add dialog (search the registries or install from a source) and
// the skill-delete list. Event-loop thread only; searching and installing
// run as commands on their own threads and come back as one message each.

#include <string>
#include <vector>

#include "base/result.h"
#include "skill/registry.h"
#include "term/cmd.h"
#include "term/msg.h"
#include "term/textinput.h"

namespace mivra::tui {

class model;

struct skillSearchDoneMsg {
  std::string query;
  std::vector<skill::RemoteSkillInfo> results;
  std::string err;  // empty when the search worked
};
struct skillInstallDoneMsg {
  std::string skillName;
  std::string err;  // empty when the install worked
};

term::TextInput newSkillAddInput();
bool isDirectInstallSrc(std::string_view text);
void openSkillAddModal(model& m);
term::Cmd submitSkillAdd(model& m);
term::Cmd installSelectedSkillResult(model& m);
void openSkillDeleteModal(model& m);
void submitSkillDelete(model& m);
void applySkillSearchDone(model& m, const skillSearchDoneMsg& msg);
void applySkillInstallDone(model& m, const skillInstallDoneMsg& msg);
term::Cmd skillAddKey(model& m, const term::KeyMsg& k);
term::Cmd skillDeleteKey(model& m, const term::KeyMsg& k);
std::string skillAddModalBlock(const model& m);
std::string skillDeleteModalBlock(const model& m);
// The longest start of text of at most 67 bytes ending on a whole
// character, and "…", when text is longer than 70 bytes.
std::string cutDescription(std::string_view text);

}  // namespace mivra::tui

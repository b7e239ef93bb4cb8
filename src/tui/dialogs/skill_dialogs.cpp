/*
 * Searches for, installs and deletes skills through two dialogs. Typed text leads either straight
 * to an install or to a search whose hits become a list to install from. That slow work runs in
 * commands that hold copies of their input and do not touch the model; their messages are applied
 * by applySkillSearchDone and applySkillInstallDone. While one runs, a flag in the model blocks
 * every key except those that close the dialog. Deletion needs no command and happens within the
 * key handler.
 */
#include "tui/dialogs/skill_dialogs.h"

#include "base/context.h"
#include "base/text.h"
#include "skill/install.h"
#include "tui/dialogs/dialog_parts.h"
#include "tui/dialogs/remote_text.h"
#include "tui/overlay.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"

namespace mivra::tui {

namespace {

constexpr size_t kShownHits = 12;

void closeSkillAdd(model& m) {
  m.showSkillAdd = false;
  m.skillAddErr.clear();
  m.skillAddInput.Blur();
  m.skillAddResults.clear();
  m.skillAddSearching = false;
  m.skillAddInstalling = false;
  m.input.Focus();
}

void closeSkillDelete(model& m) {
  m.showSkillDelete = false;
  m.input.Focus();
}

std::string errText(const base::Error& e) { return e.Message(); }

// An empty err is what marks success for applySkillInstallDone, so a failure carries the error
// text and no name.
skillInstallDoneMsg installDone(const base::Result<std::string>& r) {
  if (!r.ok()) return {"", errText(r.error())};
  return {r.value(), ""};
}

std::string hitRow(const skill::RemoteSkillInfo& hit, bool cursor) {
  // Registry text goes through remoteLine before it is formatted, so a line feed in a name or
  // source can't split the row.
  std::string origin = remoteLine(hit.SourceID);
  // One positive count is enough to show both: 3 stars and no downloads gives "⭐3 · 📥0". With
  // neither, only the source is shown.
  if (hit.Downloads > 0 || hit.Stars > 0) {
    origin = fillText("%s · ⭐%d · 📥%d", {origin, std::to_string(hit.Stars), std::to_string(hit.Downloads)});
  }
  const std::string row = fillText("%s%s  [%s]", {cursor ? "▸ " : "  ", remoteLine(hit.Name), origin});
  if (cursor) return term::Style().Foreground(9).Background(236).Bold().Render(row);
  return dialogText(row, colors().colorText);
}

std::string hitsBlock(const model& m) {
  const ColorRoles& c = colors();
  const size_t n = m.skillAddResults.size();
  std::string out = dialogText("安装 Skill", c.colorAccent, true) + "\n\n" +
                    dialogText(fillText("搜到 %d 个结果(↑↓ 选 · Enter 安装 · Esc 关)", {std::to_string(n)}), colorDim) +
                    "\n\n";
  for (size_t i = 0; i < std::min(n, kShownHits); ++i) {
    const auto& hit = m.skillAddResults[i];
    out += hitRow(hit, static_cast<int64_t>(i) == m.skillAddIdx) + "\n";
    const std::string desc = remoteLine(hit.Description);
    if (!desc.empty()) out += dialogText("      " + cutDescription(desc), c.colorMuted) + "\n";
  }
  // With 15 hits, 12 are drawn and this line reports the other 3.
  if (n > kShownHits) {
    out += dialogText(fillText("  … 还有 %d 条未显示,请优化查询关键词", {std::to_string(n - kShownHits)}), c.colorMuted);
  }
  return wrapModal(out, 80, static_cast<int>(m.width));
}

}  // namespace

term::TextInput newSkillAddInput() {
  term::TextInput in;
  in.prompt = "> ";
  in.char_limit = 512;
  in.width = 54;
  in.placeholder = "关键词 / GitHub URL / ~/path/to/skill";
  return in;
}

std::string cutDescription(std::string_view text) {
  if (text.size() <= 70) return std::string(text);
  // Backs up while text[end] is a UTF-8 continuation byte. A three-byte character starting at byte
  // 66 moves end from 67 to 66 and is dropped whole. The ellipsis takes three bytes, so the result
  // stays within 70.
  size_t end = 67;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…";
}

// Goes by the prefix alone and doesn't check that the source exists. An address typed without its
// scheme, such as "github.com/...", is therefore treated as search words.
bool isDirectInstallSrc(std::string_view t) {
  for (std::string_view p : {"https://", "http://", "/", "./", "../", "~"}) {
    if (t.starts_with(p)) return true;
  }
  return false;
}

void openSkillAddModal(model& m) {
  m.showSkillAdd = true;
  m.skillAddErr.clear();
  m.skillAddInput.SetValue("");
  m.skillAddInput.Focus();
  // A search that finishes after the dialog was closed still stores its hits, so they are emptied
  // on opening too; otherwise the dialog would start on an old list.
  m.skillAddResults.clear();
  m.skillAddIdx = 0;
  m.skillAddSearching = false;
  m.skillAddInstalling = false;
  m.input.Blur();
}

term::Cmd submitSkillAdd(model& m) {
  const std::string text(base::TrimSpace(m.skillAddInput.Value()));
  if (text.empty()) {
    m.skillAddErr = "输入关键词搜索,或粘贴 GitHub URL / 本地路径直接安装";
    return {};
  }
  m.skillAddErr.clear();
  // The text is captured by value in both commands, since they run on another thread while the
  // input may change.
  if (isDirectInstallSrc(text)) {
    m.skillAddInstalling = true;
    return term::Cmd([text]() -> term::Msg { return installDone(skill::Install(text)); });
  }
  m.skillAddSearching = true;
  return term::Cmd([text]() -> term::Msg {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(15));
    auto hits = skill::SearchSkills(ctx, text, "", skill::ConfiguredRegistry());
    cancel();
    if (!hits.ok()) return skillSearchDoneMsg{text, {}, errText(hits.error())};
    return skillSearchDoneMsg{text, hits.value(), ""};
  });
}

term::Cmd installSelectedSkillResult(model& m) {
  // Covers an empty list as well, so the index below is in range.
  if (m.skillAddIdx < 0 || m.skillAddIdx >= static_cast<int64_t>(m.skillAddResults.size())) return {};
  // Copied because closing the dialog clears skillAddResults while the install may still be
  // running.
  const skill::RemoteSkillInfo hit = m.skillAddResults[static_cast<size_t>(m.skillAddIdx)];
  m.skillAddInstalling = true;
  return term::Cmd([hit]() -> term::Msg {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::seconds(90));
    auto r = skill::InstallFromSource(ctx, hit.SourceID, hit.RemoteRef, skill::ConfiguredRegistry());
    cancel();
    return installDone(r);
  });
}

// Hits switch the dialog from the input to the list, as key handling and drawing both test
// skillAddResults. A failed or empty search leaves the input with its text, ready to be changed
// and sent again.
void applySkillSearchDone(model& m, const skillSearchDoneMsg& msg) {
  m.skillAddSearching = false;
  if (!msg.err.empty()) {
    m.skillAddErr = "搜索失败:" + msg.err;
  } else if (!msg.results.empty()) {
    m.skillAddResults = msg.results;
    m.skillAddIdx = 0;
  } else {
    m.skillAddErr = fillText("没找到关于 %q 的 skill", {msg.query});
  }
}

void applySkillInstallDone(model& m, const skillInstallDoneMsg& msg) {
  // The dialog closes on failure too, so the outcome is reported in the chat and not in
  // skillAddErr, which this call clears.
  closeSkillAdd(m);
  if (!msg.err.empty()) {
    m.appendChat("System", "✗ 安装失败:" + msg.err);
  } else {
    const std::string name = remoteLine(msg.skillName);
    m.appendChat("System", fillText("✓ 已安装 skill「%s」到 ~/.mivra/skills/%s/", {name, name}));
  }
}

void openSkillDeleteModal(model& m) {
  auto list = skill::InstalledList();
  if (!list.ok()) {
    m.appendChat("System", "读取已装 skill 失败:" + list.error().Message());
    return;
  }
  if (list.value().empty()) {
    m.appendChat("System",
                 "~/.mivra/skills/ 下没有 mivra 管理的 skill 可删除。\n"
                 "注:/skill-delete 只动 mivra 自己装的,~/.claude/skills 等其他工具的 skill 不会被列出。");
    return;
  }
  // Two parallel lists: entry i of both is the same skill, with the name to show in one and the
  // folder to delete in the other.
  m.skillDelNames.clear();
  m.skillDelDirs.clear();
  for (const auto& s : list.value()) {
    m.skillDelNames.push_back(s.Name);
    m.skillDelDirs.push_back(skill::FolderName(s));
  }
  m.skillDelIdx = 0;
  m.showSkillDelete = true;
  m.input.Blur();
}

void submitSkillDelete(model& m) {
  // The size comparison guards the second list, which is read with the same index. If the check
  // fails, the dialog just closes.
  if (m.skillDelIdx >= 0 && m.skillDelIdx < static_cast<int64_t>(m.skillDelNames.size()) &&
      m.skillDelNames.size() == m.skillDelDirs.size()) {
    const std::string name = m.skillDelNames[static_cast<size_t>(m.skillDelIdx)];
    if (auto st = skill::Delete(m.skillDelDirs[static_cast<size_t>(m.skillDelIdx)]); !st.ok()) {
      m.appendChat("System", "删除失败:" + st.error().Message());
    } else {
      m.appendChat("System", fillText("已删除 skill「%s」。", {name}));
    }
  }
  closeSkillDelete(m);
}

term::Cmd skillAddKey(model& m, const term::KeyMsg& k) {
  const std::string& n = k.name;
  // Tested before the busy flags so that the dialog can be closed during a search or install.
  // Closing doesn't stop the command, and its message still arrives.
  if (n == "esc" || n == "ctrl+c") {
    closeSkillAdd(m);
    return {};
  }
  if (m.skillAddSearching || m.skillAddInstalling) return {};
  if (!m.skillAddResults.empty()) {
    // While the list is shown, keys other than cursor moves and Enter are swallowed, so the hidden
    // input keeps its text.
    if (!stepListCursor(m.skillAddIdx, m.skillAddResults.size(), n) && n == "enter") {
      return installSelectedSkillResult(m);
    }
    return {};
  }
  if (n == "enter") return submitSkillAdd(m);
  m.skillAddInput.Update(k);
  return {};
}

term::Cmd skillDeleteKey(model& m, const term::KeyMsg& k) {
  if (stepListCursor(m.skillDelIdx, m.skillDelNames.size(), k.name)) return {};
  if (k.name == "enter") {
    submitSkillDelete(m);
  } else if (k.name == "esc" || k.name == "ctrl+c") {
    closeSkillDelete(m);
  }
  return {};
}

std::string skillAddModalBlock(const model& m) {
  const ColorRoles& c = colors();
  const std::string title = dialogText("安装 Skill", c.colorAccent, true) + "\n\n";
  const int w = static_cast<int>(m.width);
  // Comes before the test for results, because installing a chosen hit leaves the list filled and
  // would otherwise go on drawing it.
  if (m.skillAddInstalling) return wrapModal(title + dialogText("正在下载并安装…(最多 90s)", colorDim), 64, w);
  if (m.skillAddSearching) return wrapModal(title + dialogText("跨源搜索中…(最多 15s)", colorDim), 64, w);
  if (!m.skillAddResults.empty()) return hitsBlock(m);
  std::string out = title;
  for (const char* line : {"按关键词搜索 Clawhub 技能库,或直接粘贴:",
                           "  · GitHub 仓库地址(单 skill 仓库,根目录含 SKILL.md)",
                           "  · 仓库子目录地址(…/tree/<分支>/<路径>)",
                           "  · 本地路径,如 ~/path/to/skill、/abs/path、./relative"}) {
    out += dialogText(line, colorDim) + "\n";
  }
  out += "\n" + dialogText("Query / URL / Path:", c.colorMuted) + "\n  " + m.skillAddInput.View();
  // The error may hold text from a registry or a download, so it is reduced to one plain line
  // first.
  if (!m.skillAddErr.empty()) out += "\n\n" + dialogText("✗ " + remoteLine(m.skillAddErr), 9);
  out += "\n\n" + dialogText("Enter 搜索 / 安装 · Esc 取消", c.colorMuted);
  return wrapModal(out, 64, w);
}

std::string skillDeleteModalBlock(const model& m) {
  const ColorRoles& c = colors();
  std::string out = dialogText("删除 Skill", c.colorAccent, true) + "\n" +
                    dialogText("仅列 ~/.mivra/skills/ 下的(mivra 自己装的)", colorDim) + "\n\n";
  out += removalRows(m.skillDelNames, m.skillDelIdx);
  out += "\n" + dialogText("↑/↓ 选择 · Enter 删除 · Esc 取消", c.colorMuted);
  return wrapModal(out, 50, static_cast<int>(m.width));
}

}  // namespace mivra::tui

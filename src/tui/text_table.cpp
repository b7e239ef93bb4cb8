/*
 * Holds the interface's texts as one constant table, each row giving a key, the Chinese text and
 * the English text in that order, and hands the whole table out as a read-only view. Choosing a
 * language, finding a key and filling in placeholders are left to the callers. Rows with
 * placeholders such as %s or %d carry the same ones in the same order in both languages, and write
 * a literal percent sign as %%, as topic.shift does. Rows without placeholders write it plainly,
 * as in "15%" in cmd.compact.desc, so they are not format strings.
 */
#include "tui/texts.h"

namespace mivra::tui {

namespace {

// Grouped by family. Leading spaces and padded columns are part of the texts,
// and the mix of ASCII and full-width punctuation is deliberate: callers align
// and compare on these exact bytes.
constexpr TextEntry kTexts[] = {
    {"cmd.plan.desc", "切到只读模式", "Switch to read-only mode"},
    {"cmd.auto.desc", "切回全工具模式", "Switch back to full-tools mode"},
    {"cmd.review.desc", "切到审核模式", "Switch to review mode"},
    {"cmd.mode.desc", "显示当前模式", "Show current mode"},
    {"cmd.config.desc", "重新配置 API key", "Reconfigure API key"},
    {"cmd.provider.desc",
     "在已配置的供应商间快捷切换:/provider [名字]",
     "Quick-switch between configured providers: /provider [name]"},
    {"cmd.skills.desc", "列出可用 skill", "List available skills"},
    {"cmd.skill-add.desc",
     "搜 Clawhub 装 skill(也可粘 GitHub URL,含 /tree/<branch>/<dir> 子目录形式)",
     "Search Clawhub & install (or paste GitHub URL, incl. /tree/<branch>/<dir> form)"},
    {"cmd.skill-delete.desc",
     "删除 ~/.mivra/skills/ 下的 skill(弹窗)",
     "Delete a skill from ~/.mivra/skills/ (popup)"},
    {"cmd.ultracode.desc",
     "据描述创建 workflow:/ultracode <描述>",
     "Create a workflow from a description: /ultracode <description>"},
    {"cmd.workflows.desc", "列出可用 workflow", "List available workflows"},
    {"cmd.workflow.desc",
     "跑 workflow:/workflow <名字> [键=值 …]",
     "Run a workflow: /workflow <name> [key=value …]"},
    {"cmd.mcp-list.desc", "列出 MCP server 及状态", "List MCP servers & status"},
    {"cmd.mcp-add.desc", "添加 MCP server（弹窗）", "Add an MCP server (popup)"},
    {"cmd.mcp-delete.desc", "删除 MCP server（弹窗）", "Delete an MCP server (popup)"},
    {"cmd.lang.desc", "切换语言 / Switch language", "Switch language / 切换语言"},
    {"cmd.compact.desc",
     "手动压缩会话历史(保留 15%)",
     "Manually compact session history (keep 15%)"},
    {"cmd.undo.desc",
     "撤销上一轮对话(原输入回填输入框)",
     "Undo the last exchange (restores your input)"},
    {"cmd.new.desc",
     "开启一个全新对话(当前对话已保存,可在 /sessions 找回)",
     "Start a brand-new conversation (current one is saved, see /sessions)"},
    {"cmd.sessions.desc",
     "历史对话列表:↑/↓ 选择,Enter 切换",
     "Conversation history: ↑/↓ select, Enter switch"},
    {"cmd.sessionrename.desc",
     "重命名当前对话:/session-rename <新标题>",
     "Rename current conversation: /session-rename <title>"},
    {"cmd.sessiondelete.desc",
     "弹框选择要删除的对话(默认对话不可删)",
     "Pick a conversation to delete (default cannot be deleted)"},
    {"cmd.status.desc",
     "显示/隐藏右侧状态栏(也可按 Ctrl+B)",
     "Show/hide the right status panel (or press Ctrl+B)"},
    {"cmd.thinking.desc",
     "显示/隐藏模型思考过程(reasoning),暗显在对话流",
     "Show/hide the model's thinking (reasoning), dimmed in the chat"},
    {"cmd.web-config.desc",
     "配置 web 面板的绑定 IP 与端口(立即生效并显示新地址)",
     "Configure web dashboard bind IP & port (applied immediately, shows the new URL)"},
    {"cmd.sandbox.desc",
     "沙箱模式:off(关闭)/ native(OS 隔离,默认)/ docker(容器隔离)",
     "Sandbox mode: off / native (OS isolation, default) / docker (container isolation)"},
    {"cmd.workingmode.desc",
     "工作模式:vm(务实)/ openspec(规格驱动)/ sp(全流程严谨)",
     "Working mode: vm (pragmatic) / openspec (spec-driven) / sp (rigorous)"},
    {"cmd.help.desc", "帮助", "Help"},
    {"cmd.exit.desc", "退出 mivra", "Quit mivra"},
    {"cmd.model.desc",
     "锁定/自动选择模型 (auto|flash|pro)",
     "Pin/auto-select model (auto|flash|pro)"},
    {"cmd.reasoning.desc",
     "设置 thinking / reasoning_effort(per-role,空值不发)",
     "Set thinking / reasoning_effort (per-role, empty = don't send)"},

    {"undo.done",
     "↩ 已撤销上一轮对话,原输入已回填输入框",
     "↩ Undid the last exchange; your input is back in the box"},
    {"undo.nothing", "没有可撤销的对话", "Nothing to undo"},
    {"undo.streaming",
     "正在生成中,先按 Esc 停止再 /undo",
     "Still streaming — press Esc to stop, then /undo"},

    {"mouse.passthrough.on",
     "🖱 鼠标穿透已开启:文字选择与右键粘贴交回终端处理(mivra 的选区/复制、滚轮、拖拽暂停)。再按 F2 恢复。",
     "🖱 Mouse passthrough ON: the terminal now handles text selection and right-click paste (mivra selection/copy, wheel and drag are paused). Press F2 to restore."},
    {"mouse.passthrough.off",
     "🖱 鼠标捕获已恢复:mivra 接管选区/复制、滚轮与右键粘贴。",
     "🖱 Mouse capture restored: mivra handles selection/copy, wheel and right-click paste."},
    {"mouse.passthrough.badge", "鼠标穿透(F2 切换)", "mouse passthrough (F2)"},

    {"thinking.on",
     "**已开启思考显示** — 之后回合会把模型的思考过程暗显在对话流(仅交互界面,不影响管道输出)。",
     "**Thinking display on** — the model's reasoning will show dimmed in "
     "the chat on following turns (interactive only, not piped output)."},
    {"thinking.off",
     "**已关闭思考显示** — 之后回合只用 spinner 表示思考,不再打印思考内容。",
     "**Thinking display off** — following turns show only a spinner while "
     "thinking, without printing the reasoning."},

    {"workingmode.switched",
     "已切到工作模式:%s。此后每轮对话都会引导用对应 skill、并排除另外两个。",
     "Switched to working mode: %s. Each turn now steers toward its skill "
     "and excludes the other two."},
    {"workingmode.unknown",
     "未知工作模式:%s(可选 vm/velmaris、openspec/spec、sp/superpowers)",
     "Unknown working mode: %s (choose vm/velmaris, openspec/spec, sp/superpowers)"},
    {"workingmode.title", "选择工作模式", "Choose Working Mode"},
    {"workingmode.opt.velmaris", "velmaris    — 务实快速", "velmaris    — pragmatic"},
    {"workingmode.opt.openspec", "openspec    — 规格驱动", "openspec    — spec-driven"},
    {"workingmode.opt.superpowers", "superpowers — 全流程严谨", "superpowers — rigorous"},

    {"sandbox.title", "选择沙箱模式", "Choose Sandbox Mode"},
    {"sandbox.opt.native", "native — OS 隔离(推荐)", "native — OS isolation (recommended)"},
    {"sandbox.opt.off", "off    — 无防护", "off    — no protection"},
    {"sandbox.opt.docker", "docker — 容器隔离", "docker — container isolation"},
    {"sandbox.switched_off",
     "已关闭沙箱(off):命令不做任何隔离,Write/Edit 也不再限制 workspace。仅在你完全信任时用。",
     "Sandbox turned off: commands run with no isolation and Write/Edit are "
     "no longer confined to the workspace. Use only when you fully trust the workload."},
    {"sandbox.switched_native_soft",
     "已切到 native 沙箱(软策略:本平台无 OS 隔离,仅黑名单拦明显危险命令;防误操作,非硬隔离)",
     "Switched to native sandbox (soft policy: no OS isolation on this "
     "platform, only a blacklist for obviously dangerous commands; guards "
     "accidents, not a hard boundary)"},
    {"sandbox.docker_unavailable",
     "Docker 不可用:%s。仍保持 native。",
     "Docker unavailable: %s. Staying on native."},
    {"sandbox.pulling", "拉取镜像", "pulling image"},
    {"sandbox.pull_failed",
     "镜像拉取失败:%s。保持 native。",
     "Image pull failed: %s. Staying on native."},
    {"sandbox.pull_canceled",
     "已取消拉取镜像,保持 native。",
     "Image pull canceled. Staying on native."},
    {"sandbox.switched_docker",
     "已切到 docker 沙箱(镜像 %s):命令在容器里跑,workspace 挂载到 /workspace。首次命令会拉镜像+起容器,可能稍慢。",
     "Switched to docker sandbox (image %s): commands run in a container "
     "with the workspace mounted at /workspace. The first command pulls the "
     "image and starts the container — may be slow."},
    {"sandbox.unknown",
     "未知沙箱模式:%s(可选 off / native / docker)",
     "Unknown sandbox mode: %s (choose off / native / docker)"},

    {"topic.shift",
     "会话主题已切换,建议 /new 开一段新对话 —— 旧话题的上下文对新问题只是噪音,还占着 %d%% 的窗口。",
     "Topic changed — consider /new for a fresh conversation. The old "
     "context is just noise for this question, and it's holding %d%% of the window."},

    {"session.new",
     "已开启全新对话。上一段对话已保存,/sessions 可找回。",
     "Started a new conversation. The previous one is saved — see /sessions."},
    {"session.switched", "↩ 已切换到对话:%s", "↩ Switched to conversation: %s"},
    {"session.streaming",
     "正在生成中,先按 Esc 停止再切换/新建对话",
     "Still streaming — press Esc to stop before switching/new conversation"},
    {"session.rename.usage", "用法:/session-rename <新标题>", "Usage: /session-rename <title>"},
    {"session.renamed", "✎ 已重命名当前对话为:%s", "✎ Renamed current conversation to: %s"},
    {"session.deleted_named", "已删除对话:%s", "Deleted conversation: %s"},
    {"session.delete.cant_default",
     "默认对话不可删除。",
     "The default conversation cannot be deleted."},
    {"session.modal.title", "历史对话", "Conversations"},
    {"session.modal.title_delete", "删除对话", "Delete Conversation"},
    {"session.modal.footer",
     "↑/↓ 选择 · Enter 切换 · Esc 取消",
     "↑/↓ select · Enter switch · Esc cancel"},
    {"session.modal.footer_delete",
     "↑/↓ 选择 · Enter 删除 · Esc 取消",
     "↑/↓ select · Enter delete · Esc cancel"},
    {"session.modal.empty", "(暂无历史对话)", "(no conversations yet)"},
    {"session.untitled", "(未命名)", "(untitled)"},
    {"session.current", "当前对话", "current"},

    {"help.body",
     "\n"
     "**Slash 命令**\n"
     "\n"
     "- `/plan` — 切到只读模式(仅 Read / List / Grep / Glob / Tree / Search / Fetch / Memory)\n"
     "- `/auto` — 切回全工具模式(默认)\n"
     "- `/review` — 切到审核模式(Write / Update / Bash 需确认)\n"
     "- `/mode` — 显示当前模式\n"
     "- `/config` — 重新配置 API key(写入 `~/.mivra/model.yaml`)\n"
     "- `/provider` — 在已配置的供应商间切换(存档在 `~/.mivra/provider.yaml`)\n"
     "- `/skills` — 列出可用 skill\n"
     "- `/skill-add` / `/skill-delete` — 搜 Clawhub 装 skill(也可粘 GitHub URL)/ 删除已装 skill(弹窗)\n"
     "- `/mcp-list` / `/mcp-add` / `/mcp-delete` — 列出 MCP server 及状态 / 添加 / 删除(弹窗)\n"
     "- `/ultracode` — 据描述创建 workflow:/ultracode <描述>\n"
     "- `/workflows` — 列出可用 workflow(`.mivra/workflows/` 与 `.claude/workflows/`)\n"
     "- `/workflow` — 跑 workflow:/workflow <名字> [键=值 …],运行前会先确认\n"
     "- `/lang` — 切换语言 / Switch language\n"
     "- `/reasoning` — 设置 thinking / reasoning_effort(per-role,空值不发)\n"
     "- `/compact` — 手动压缩会话历史(保留最近 15%)\n"
     "- `/new` — 开启一个全新对话(当前对话已保存,可在 /sessions 找回)\n"
     "- `/sessions` — 历史对话列表:↑/↓ 选择,Enter 切换\n"
     "- `/status` — 显示/隐藏右侧状态栏(也可按 Ctrl+B)\n"
     "- `/thinking` — 显示/隐藏模型思考过程(reasoning),暗显在对话流\n"
     "- `/web-config` — 配置 web 面板的 IP 与端口(可开放局域网访问,立即生效并显示新地址)\n"
     "- `/sandbox` — 沙箱模式:off(关闭)/ native(OS 隔离,默认)/ docker(容器隔离)\n"
     "- `/working-mode` — 工作模式:`velmaris`(务实)/ `openspec`(规格驱动)/ `superpowers`(全流程严谨),默认 velmaris\n"
     "- `/undo` — 撤销上一轮对话(原输入回填输入框)\n"
     "- `/help` — 显示本帮助\n"
     "- `/exit` — 退出 mivra\n"
     "\n"
     "**输入**\n"
     "\n"
     "- `@` — 通过文件选择器引用工作区文件(↑/↓ 选择,Tab / Enter 插入)\n"
     "\n"
     "**快捷键**\n"
     "\n"
     "- `Enter` — 发送;模型回复期间按 Enter 会把输入排队,本轮结束后自动发出\n"
     "- `ctrl+j` — 换行\n"
     "- `Ctrl+B` — 显示/隐藏右侧状态栏\n"
     "- `Ctrl+V` — 粘贴剪贴板内容,图片也可以\n"
     "- `F2` — 切换鼠标穿透(选择与粘贴交回终端),重启后仍保持\n"
     "- `鼠标右键` — 鼠标穿透关闭时,把剪贴板文字粘贴到输入框\n"
     "- `Esc` — 中断当前回合(需连按两次,避免 vim 习惯误触;或按 Ctrl+C 单按即停)\n"
     "- `Ctrl+C` — 清空输入框;输入框为空时 1 秒内连按两次退出(有弹窗时先关闭弹窗)",
     "\n"
     "**Slash commands**\n"
     "\n"
     "- `/plan` — Switch to read-only mode (Read / List / Grep / Glob / Tree / Search / Fetch / Memory only)\n"
     "- `/auto` — Switch back to full-tools mode (default)\n"
     "- `/review` — Switch to review mode (Write / Update / Bash need confirmation)\n"
     "- `/mode` — Show current mode\n"
     "- `/config` — Reconfigure API key (written to `~/.mivra/model.yaml`)\n"
     "- `/provider` — Quick-switch between configured providers (archived in `~/.mivra/provider.yaml`)\n"
     "- `/skills` — List available skills\n"
     "- `/skill-add` / `/skill-delete` — Search Clawhub & install a skill (or paste a GitHub URL) / delete an installed one (popup)\n"
     "- `/mcp-list` / `/mcp-add` / `/mcp-delete` — List MCP servers & status / add / delete one (popup)\n"
     "- `/ultracode` — Create a workflow from a description: /ultracode <description>\n"
     "- `/workflows` — List available workflows (`.mivra/workflows/` and `.claude/workflows/`)\n"
     "- `/workflow` — Run a workflow: /workflow <name> [key=value …]; asks for confirmation before running\n"
     "- `/lang` — Switch language / 切换语言\n"
     "- `/reasoning` — Set thinking / reasoning_effort (per-role, empty = don't send)\n"
     "- `/compact` — Manually compact session history (keeps the last 15%)\n"
     "- `/new` — Start a brand-new conversation (current one is saved, see /sessions)\n"
     "- `/sessions` — Conversation history: ↑/↓ select, Enter switch\n"
     "- `/status` — Show/hide the right status panel (or press Ctrl+B)\n"
     "- `/thinking` — Show/hide the model's reasoning, dimmed in the chat\n"
     "- `/web-config` — Set the web dashboard's IP & port (e.g. LAN access; applied at once, shows the new URL)\n"
     "- `/sandbox` — Sandbox mode: off / native (OS isolation, default) / docker (container isolation)\n"
     "- `/working-mode` — Working mode: `velmaris` (pragmatic) / `openspec` (spec-driven) / `superpowers` (rigorous), default velmaris\n"
     "- `/undo` — Undo the last exchange (restores your input)\n"
     "- `/help` — Show this help\n"
     "- `/exit` — Quit mivra\n"
     "\n"
     "**Input**\n"
     "\n"
     "- `@` — Reference a workspace file through the file picker (↑/↓ choose, Tab / Enter insert)\n"
     "\n"
     "**Keybindings**\n"
     "\n"
     "- `Enter` — Send; while the model is responding, Enter queues your input and it's sent when the turn ends\n"
     "- `ctrl+j` — Insert a newline\n"
     "- `Ctrl+B` — Show/hide the right status panel\n"
     "- `Ctrl+V` — Paste from the clipboard, images included\n"
     "- `F2` — Toggle mouse passthrough (the terminal handles selection and paste); remembered across restarts\n"
     "- `Right click` — Paste clipboard text into the input while mouse passthrough is off\n"
     "- `Esc` — Interrupt current turn (press twice; avoids vim-habit misfires. Or Ctrl+C to stop in one press)\n"
     "- `Ctrl+C` — Clear the input; when empty, press twice within 1s to quit (closes modal if open)"},

    {"mode.plan", "plan", "plan"},
    {"mode.auto", "auto", "auto"},
    {"mode.review", "review", "review"},
    {"mode.current_prefix", "当前模式: ", "Current mode: "},
    {"mode.model_suffix", ", 模型: ", ", model: "},
    {"mode.show", "当前模式: %s", "Current mode: %s"},
    {"mode.unknown_cmd",
     "未知命令: %s (输入 /help 查看)",
     "Unknown command: %s (type /help for help)"},

    {"model.locked",
     "已锁定 %s 模型（本会话不再自动路由，也不会被自动升级）。",
     "Locked to the %s model (no auto-routing or auto-upgrade this session)."},
    {"model.unlocked",
     "已切换为自动选择模型（按任务关键词路由 flash/pro）。",
     "Switched to automatic model selection (routed flash/pro by task)."},
    {"model.pin.global",
     "已记为全局默认：之后新开的会话起手用 %s（已有会话仍按各自锁定的模型）。",
     "Saved as the global default — new conversations start with %s "
     "(existing ones keep their own)."},
    {"model.modal.title", "选择模型", "Select model"},
    {"model.opt.auto",
     "auto   — 按任务自动路由 flash / pro",
     "auto   — route flash / pro by task"},
    {"model.opt.flash", "flash  — 锁定 flash（快、省）", "flash  — pin flash (fast, cheap)"},
    {"model.opt.pro", "pro    — 锁定 pro（强、贵）", "pro    — pin pro (stronger, pricier)"},
    {"model.footer",
     "↑/↓ 选择 · Enter 确认 · Esc 取消",
     "↑/↓ select · Enter confirm · Esc cancel"},

    {"reasoning.modal.title",
     "推理参数(空值 = 不发送,走 API 默认 / 兼容 MiMo 等)",
     "Reasoning params (empty = don't send, falls back to API default / MiMo-safe)"},
    {"reasoning.modal.footer",
     "↑/↓ 选行 · ←/→ 改值(立即生效) · Enter / Esc 关闭",
     "↑/↓ row · ←/→ change value (applied instantly) · Enter / Esc close"},

    {"panel.vendor", "模型厂商", "Vendor"},
    {"panel.workspace", "工作区", "Workspace"},
    {"panel.routing", "模型路由", "Routing"},
    {"panel.curmodel", "当前模型", "Model"},
    {"panel.permmode", "权限模式", "Permission"},
    {"panel.context", "上下文", "Context"},
    {"panel.help", "帮助", "Help"},
    {"panel.codegraph", "代码图谱", "CodeGraph"},
    {"panel.sandbox", "沙箱", "Sandbox"},
    {"panel.workmode", "工作模式", "Working mode"},
    {"panel.topic", "会话主题", "Topic"},
    {"panel.todo", "待办", "Todo"},
    {"panel.plan", "计划", "Plan"},
    {"panel.label.used", "占用", "Used"},
    {"panel.label.output", "输出", "Output"},
    {"panel.label.cache", "缓存", "Cache"},
    {"panel.label.sbmode", "隔离", "Isolation"},
    {"panel.label.wmode", "方法", "Method"},
    {"panel.label.endpoint", "接口", "Endpoint"},
    {"panel.label.balance", "余额", "Balance"},
    {"panel.topic.none", "(尚未识别)", "(not identified yet)"},

    {"footer.thinking", "思考中", "Thinking"},
    {"footer.streaming", "输出中", "Responding"},
    {"footer.tool", "调用工具", "Running tool"},
    {"footer.error", "出错", "Error"},

    {"done.done", "完成", "Done"},
    {"done.tools", "次工具调用", "tool calls"},

    {"codegraph.idle", "—", "—"},
    {"codegraph.loading", "加载", "loading"},
    {"codegraph.ready", "就绪", "ready"},
    {"codegraph.stale", "更新", "stale"},
    {"codegraph.disabled", "已禁用", "disabled"},
    {"codegraph.degraded", "降级", "degraded"},

    {"setup.title", "mivra — 配置 API Key", "mivra — Configure API Key"},
    {"setup.provider_label",
     "选择模型提供商 (↑/↓ 切换):",
     "Choose model provider (↑/↓ to switch):"},
    {"setup.input_label", "API key:", "API key:"},
    {"setup.provider.custom", "其它(自定义)", "Other (custom)"},
    {"setup.cur_provider", "提供商:", "Provider:"},
    {"setup.save_path_hint", "保存在 %s", "saved to %s"},
    {"setup.error.custom_flash",
     "Flash 模型需填全 base_url / model / api_key",
     "Flash model needs base_url / model / api_key"},
    {"setup.footer.step_provider",
     "↑/↓ 选择 · Enter 下一步 · Esc 取消 · Ctrl+C 退出",
     "↑/↓ select · Enter next · Esc cancel · Ctrl+C quit"},
    {"setup.footer.step_preset",
     "Enter 保存 · Esc 返回上一步 · Ctrl+C 退出",
     "Enter save · Esc back · Ctrl+C quit"},
    {"setup.footer.step_custom",
     "Tab/↑↓ 切换字段 · Enter 保存 · Esc 返回 · Ctrl+C 退出",
     "Tab/↑↓ fields · Enter save · Esc back · Ctrl+C quit"},
    {"setup.error.empty", "API key 不能为空", "API key cannot be empty"},
    {"setup.error.save", "保存失败: %v", "Save failed: %v"},
    {"setup.error.reload", "重新加载失败: %v", "Reload failed: %v"},
    {"setup.error.required",
     "需先填入 API key 才能继续 (Ctrl+C 退出 mivra)",
     "API key required to proceed (Ctrl+C to quit mivra)"},
    {"setup.saved_to", "✓ 已保存配置到 ", "✓ Config saved to "},

    {"review.title", "Review Required", "Review Required"},
    {"review.desc_prefix", "Review ", "Review "},
    {"review.yes", "  [ YES ]", "  [ YES ]"},
    {"review.no", "  [ NO  ]", "  [ NO  ]"},
    {"review.footer",
     "↑/↓ 选择 · Enter 确认 · Esc 拒绝",
     "↑/↓ select · Enter confirm · Esc reject"},

    {"lang.title", "选择语言 / Choose Language", "Choose Language / 选择语言"},
    {"lang.option.zh", "中文 (Chinese)", "中文 (Chinese)"},
    {"lang.option.en", "English (英文)", "English (英文)"},
    {"lang.footer",
     "↑/↓ 选择 · Enter 确认 · Esc 取消",
     "↑/↓ select · Enter confirm · Esc cancel"},
    {"lang.switched", "✓ 已切换语言: %s", "✓ Language switched: %s"},

    {"provider.title", "切换模型供应商", "Switch Model Provider"},
    {"provider.empty",
     "还没有已保存的供应商配置。先用 /config 配置一个,会自动存档到 provider.yaml。",
     "No saved provider configs yet. Configure one with /config first — "
     "it's archived to provider.yaml automatically."},
    {"provider.unknown",
     "未找到供应商「%s」。/provider 看可选列表。",
     "Provider \"%s\" not found. Run /provider to see the list."},
    {"provider.switched",
     "↩ 已切换到供应商「%s」(flash: %s · pro: %s)",
     "↩ Switched to provider \"%s\" (flash: %s · pro: %s)"},
    {"provider.error.load", "读取 provider.yaml 失败:%v", "Failed to read provider.yaml: %v"},
    {"provider.error.save", "切换供应商失败:%v", "Failed to switch provider: %v"},

    {"misc.terminal_too_small", "终端太小了。", "Terminal too small."},
    {"misc.interrupted",
     "\n"
     "\n"
     "_已中断_\n"
     "\n",
     "\n"
     "\n"
     "_Interrupted_\n"
     "\n"},
    {"misc.ctrlc_again_to_quit",
     "再按一次 Ctrl+C 退出 mivra(1 秒内)",
     "Press Ctrl+C again to quit mivra (within 1 second)"},
    {"misc.esc_again_to_interrupt",
     "再按一次 Esc 中断生成(1 秒内;或按 Ctrl+C 单按即停)",
     "Press Esc again to interrupt (within 1s; or Ctrl+C to stop in one press)"},
    {"misc.input_placeholder",
     "Type a message…  Enter 发送 · ctrl+j 换行 · ctrl+c 清空 · Esc×2 中断",
     "Type a message…  Enter send · ctrl+j newline · ctrl+c clear · Esc×2 interrupt"},
    {"misc.history_suffix", "_(以上为历史对话,共 %d 条)_", "_(history above, %d entries)_"},

    {"upgrade.available",
     "**新版本可用**: `v%s` → `v%s`\n"
     "```\n"
     "%s\n"
     "```",
     "**New version available**: `v%s` → `v%s`\n"
     "```\n"
     "%s\n"
     "```"},

    {"copy.done", "✓ 已复制", "✓ Copied"},

    {"web.ready", "**本地 Web 面板已就绪** <%s>", "**Local web dashboard ready** <%s>"},
    {"web.ready.lan",
     "该地址绑定到了局域网:同网络的设备都能访问并**控制本会话(可执行命令)**。链接含访问令牌且为明文 HTTP,请仅在可信网络使用;改回仅本机用 `/web-config` 把 IP 设为 `127.0.0.1`(或留空)。",
     "This address is bound to your LAN: any device on the network can "
     "access and **control this session (run commands)**. The link carries "
     "an access token over plain HTTP — use only on trusted networks. To "
     "revert to local-only, run `/web-config` and set the IP to `127.0.0.1` (or leave it empty)."},
    {"web.config.title", "配置 Web 面板", "Configure Web Dashboard"},
    {"web.config.hint",
     "格式:IP [端口],用空格分隔\n"
     "IP 留空 = 仅本机 127.0.0.1;0.0.0.0 = 局域网可访问\n"
     "端口留空或 0 = 随机空闲端口\n"
     "面板运行中会立即切到新地址,并保存供下次启动使用",
     "Format: IP [port], separated by a space\n"
     "Empty IP = this machine only (127.0.0.1); 0.0.0.0 = LAN\n"
     "Empty port or 0 = a random free port\n"
     "A running dashboard moves at once; saved for next start"},
    {"web.config.footer",
     "Enter 保存(重启生效) · Esc 取消",
     "Enter to save (effective on restart) · Esc to cancel"},
    {"web.config.saved",
     "✓ 已保存 Web 面板配置:IP %s,端口 %s。",
     "✓ Web dashboard config saved: IP %s, port %s."},
    {"web.config.relisten_failed",
     "配置已保存,但按新地址重启服务失败:%s。下次启动 mivra 会按新配置生效。",
     "Config saved, but restarting the server on the new address failed: "
     "%s. It will take effect next time you start mivra."},
    {"web.config.port.random", "随机", "random"},
    {"web.config.err.host",
     "IP 不合法:请填合法 IP(如 0.0.0.0 / 192.168.1.5)、127.0.0.1 或留空",
     "Invalid IP: enter a valid IP (e.g. 0.0.0.0 / 192.168.1.5), 127.0.0.1, or leave empty"},
    {"web.config.err.port",
     "端口不合法:请填 0–65535 的整数(留空 = 随机)",
     "Invalid port: enter an integer 0–65535 (empty = random)"},

    {"welcome",
     "欢迎使用 **mivra-code**,输入 `/help` 查看命令与快捷键。",
     "Welcome to **mivra-code** — type `/help` for commands and shortcuts."},
};

}  // namespace

// The view points straight at the constant array, which has static storage, so it and the rows
// stay valid for the whole run and nothing is copied. Its length comes from the array, so a new
// row needs no count updated. Rows are not sorted by key ("cmd.plan.desc" stands before
// "cmd.auto.desc"), so a binary search over the view would miss entries. Nothing here checks for a
// repeated key either; with two rows under one key, which text is shown would depend on how the
// caller searches.
std::span<const TextEntry> textTable() { return kTexts; }

}  // namespace mivra::tui

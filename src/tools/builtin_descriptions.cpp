/*
 * Holds the wording that teaches the model when and how to call each built-in tool. The constants
 * are plain string literals, so they are ready before any dynamic initialization runs and stay
 * valid for the whole process. builtin_tools.cpp pairs each text with a schema and an executor.
 * The prose repeats op names, enum values and defaults that the schema or executor also holds, and
 * nothing checks that they agree, so a change on one side has to be carried to the other.
 */
#include "tools/builtin_descriptions.h"

namespace mivra::tools::desc {

const char* const kList = "列出指定目录下的文件和子目录。";

// The op names after the arrows must be spelled as in the allowed list of the op parameter in
// fileTools, because the model picks its op from this text. Parameters named in passing (depth,
// kind, path) are keys of the same schema.
const char* const kCodeGraph =
    "代码图谱:对当前 workspace 做符号级导航,查代码符号(函数/类型/方法)的定义、调用关系、实现者、继承关系，影响范围,要优先于read,glob,grep工具调用。\n"
    "\n"
    "**何时调用**(优先于 Grep):\n"
    "- 某个函数/类型/方法定义在哪 → op=def\n"
    "- 谁调用了某函数(改它的影响面)→ op=callers;某函数调用了哪些 → op=callees\n"
    "- 谁实现了某接口(Go 隐式接口,grep 查不到)→ op=implementers;谁继承/嵌入某类型 → op=subtypes;某类型派生自什么 → "
    "op=supertypes(注:继承/实现边覆盖 Go 及主流 OOP 语言,空结果会列出已覆盖范围、不代表无关系)\n"
    "- 改某符号会牵连哪些下游(影响面/blast radius,传递闭包)→ op=impact(可给 depth)\n"
    "- 谁引用/用到了某个名字 → op=refs\n"
    "- 按名字找符号、或列某类符号 → op=symbols(可加 kind 过滤)\n"
    "- 看一个文件有哪些符号 → op=outline;它 import 了什么 → op=imports(给 path)\n"
    "\n"
    "**何时不要**:搜的是注释/字符串/任意文本(用 Grep);非代码文件。\n"
    "\n"
    "结果是 `文件:行`(+签名/调用方),已截断分页。注:调用关系按名解析,同名会合并。\n"
    "支持语言:Go(stdlib 精确)+ TS/JS/Python/Java/Rust/C/C++/C#/Ruby/PHP/Kotlin/Swift/Scala/Dart/Vue/Svelte。其它(shell/css/json/md 等)用 Grep。";

// Whether a name is needed depends on the op, which the tool's flat list of required parameters
// cannot express. The schema therefore requires op alone, and this text carries the rest of the
// rule: op=def needs a name, while op=outline works from path.
const char* const kCodeGraphName =
    "符号名;def/refs/callers/callees/implementers/subtypes/supertypes/impact 必填,支持 \"Type.Method\" 限定名;symbols 作模糊过滤";

const char* const kRead = "读取文本文件内容，可选 offset/limit 指定行范围。";

// {{WRITE_LIMIT}} is a placeholder and enters the tool table unfilled, because the limit varies
// with the model's context window. Its spelling has to match whatever replaces it, or the model
// would read the braces instead of a number.
const char* const kWrite =
    "写入(覆盖)一个文本文件,缺失的父目录会自动创建。\n"
    "\n"
    "**大小上限**:单次 content 最多 {{WRITE_LIMIT}} 字节,超过会被拒绝(上限随模型的上下文窗口自适应)。"
    "预计超过上限的文件:先用 Write 写入第一部分,其余部分再用 Update 逐段追加。"
    "content 同样计入单次回答的输出上限,分块越小越安全。";

// The advice about the "│" column depends on how Read lays out its lines, so the two change
// together. In the last line the source characters \\\" come out as \", the escaped quote the
// model must write inside its JSON arguments.
const char* const kUpdate =
    "编辑已有文件:把 old_string 替换为 new_string。\n"
    "\n"
    "- old_string 必须与文件内容逐字符一致(包括缩进和空行)。\n"
    "- 从 Read 的输出复制时,只取 \"│\" 列之后的内容,绝不要带上行号前缀。\n"
    "- 为保证唯一匹配,带上 3~5 行上下文。\n"
    "- replace_all=true 时替换所有匹配项。\n"
    "- 两段文本中的双引号必须转义为 \\\"。";

const char* const kGlob = "按 glob 模式查找文件，支持 ** 递归通配，结果按修改时间倒序返回。";

const char* const kGrep = "在文件中按正则查找匹配行，结果为 path:line:content 格式。";

const char* const kTree = "以树状结构显示目录。";

// The 60 seconds repeat kDefaultLimitSeconds in command.cpp. A foreground command that is still
// running at the hand-off time is moved to the background by RunCommand itself, unless its first
// word is sleep, so a bash_1 style handle can also come back from a foreground call.
const char* const kBash =
    "在 shell 中执行命令,返回标准输出和标准错误;可选工作目录和超时(默认 60 秒)。\n"
    "\n"
    "如果 Write/Update 因目标在 workspace 之外而被拒绝,不要用 Bash 绕过。\n"
    "\n"
    "**长驻进程**(dev server、watch、daemon 等)必须用 `run_in_background: true` 启动,"
    "会立即返回 bash_1 这样的句柄,之后用 BashOutput 读输出、用 KillBash 结束。"
    "前台模式下不要用 shell 的 `&` 或 nohup 转入后台。\n"
    "前台模式只用于会自行结束的命令:构建、测试、lint、grep、git、ls、安装依赖、一次性脚本。";

const char* const kBashOutput = "读取后台进程自上次读取以来的新输出,并报告它仍在运行还是已经退出。";

// The call also takes the process off the registry and returns its remaining output, so a later
// BashOutput with the same id finds nothing.
const char* const kKillBash =
    "结束一个后台进程及其整个进程树,释放端口和资源。长驻服务不再需要时调用。";

const char* const kSearch =
    "搜索公开互联网,返回标题、URL 和摘要。\n"
    "\n"
    "**何时调用**:有时效性的事实、最新的文档、不确定的官方 API 细节。\n"
    "**何时不要**:workspace 里的代码、常识、已经知道答案的问题。\n"
    "\n"
    "结果只是摘要,要阅读页面请用 Fetch 抓取。后端读取 Bing 的 HTML 结果页,无需配置、无需 API key,中国大陆可直接访问。";

const char* const kFetch =
    "抓取一个 URL 的内容;HTML 会转为纯文本(去掉 script、style 和导航,优先取 main/article 正文)。\n"
    "\n"
    "**何时调用**:用户给出的 URL、Search 找到的页面、官方文档、issue、博客。\n"
    "**何时不要**:本地内容、已经知道答案的问题。\n"
    "\n"
    "输出在正文前给出 URL、Content-Type 和长度,超过 max_chars 截断;非 HTML 内容(JSON、Markdown、纯文本)原样返回。";

const char* const kMemory =
    "跨日期检索当前 workspace 的历史对话。\n"
    "\n"
    "**何时调用**:用户提到之前聊过的内容;需要回忆以前的决定、改动或根因;继续之前的任务。\n"
    "\n"
    "给 2~4 个关键词;mode=and(默认)需全部命中,mode=or 任一命中即可。"
    "每条命中显示日期、时间、角色和内容的前 400 个字符。没有命中时换同义词或更短的词再试。";

const char* const kLoadSkill =
    "读取一个 skill 的完整内容。当 system prompt 的 Available Skills 列表中，有 skill 的 description 与当前任务匹配时调用。"
    "同一回合内可连续调用多个相关 skill。没有匹配的 skill 时不要调用。同一 skill 在本会话内只调用一次。";

const char* const kOCR =
    "识别本地图片中的全部文字(PP-OCRv5,支持中英文)。\n"
    "只用于对话里给出了路径、而你看不到内容的图片;图片已内嵌显示时不要调用。"
    "路径必须原样使用消息里给出的那条,不要自己搜索或猜测。首次调用会下载约 37 MB 的模型。";

const char* const kSwitchModel =
    "把本回合剩余部分切换到 pro 模型(单向;用户下一次输入会重新路由)。\n"
    "\n"
    "**以下情况切换**:\n"
    "1. 复杂推理\n"
    "2. 长链路规划\n"
    "3. 大段代码编写\n"
    "4. 精确修改\n"
    "5. 大型项目\n"
    "6. 多文件重构\n"
    "7. 用户明确要求\n"
    "8. 连续两轮尝试失败\n"
    "9. 高质量写作\n"
    "10. 历史超过上下文窗口的 70%\n"
    "\n"
    "简单步骤不要切换;已经在 pro 上时不要调用(mivra 会回复无需切换);用户固定使用 flash 时本工具会被忽略。";

// flash, pro and depends_on are the literal values and key that planItems puts in the schema.
const char* const kCreatePlan =
    "把任务拆成一个按依赖关系并发执行的步骤 DAG。\n"
    "\n"
    "**何时调用**:任务包含多个彼此独立、可以并行推进的部分。\n"
    "\n"
    "每个节点的 model:机械性的步骤用 flash,需要思考的步骤用 pro。除非某一步必须等待其它步骤完成,否则不要填 depends_on。\n"
    "\n"
    "返回每个节点一行结论;之后只需写一段简短的最终总结(状态由 mivra 自维护)。";

const char* const kUpdatePlanStatus =
    "更新某个 plan 节点的执行状态。每开始一个 plan 前调用一次(status=running),完成或失败时再调一次(status=done/failed)。"
    "summary 是可选的一段简短结论。mivra 用这些状态实时驱动右栏 Current Plan 区的显示。";

const char* const kTodo =
    "对用户可见的待办清单,用于 3 步及以上、由你自己依次完成的有序任务。\n"
    "每次调用都发送完整列表(全量快照,不是增量),每项包含 content 和 status;同一时间最多一项为 in_progress。\n"
    "可以并行的独立工作请改用 CreatePlan。";

// Which parameters an action needs is told only here and in the parameter texts, since the schema
// requires just action: create needs saveAs and script, run needs name.
const char* const kWorkflow =
    "创建 / 运行 / 列出可复用的 workflow(用 JavaScript 编排多个子 agent 的固定流程)。\n\n"
    "**何时用**:用户想把一套多步、可复用、会重复跑的多子-agent 流程固化下来(多视角审查、扇出研究、流水线、对抗验证等)。一次性简单任务别用。\n\n"
    "**action**:\n"
    "  • `create` — 保存一个新 workflow,需 `saveAs`(kebab-case 名)+ `script`(完整 JS 源码)。"
    "写脚本前先遵循 `creating-workflows` 技能了解格式与 API(parallel 才有并发)。\n"
    "  • `run` — 运行,需 `name`,可选 `args`。**运行前会请用户确认**。\n"
    "  • `list` — 列出可用 workflow。\n\n"
    "不要用 Write 工具手写 workflow 文件,统一走本工具的 create。";

const char* const kExplore =
    "派出一个只读的探索子 agent,在它自己的上下文里搜索本地代码库或外部仓库与网页,只带回结论及其位置或来源。\n"
    "\n"
    "**何时用**:需要查看很多未知的位置;会话已经很长,不想让搜索过程占用上下文。\n"
    "**何时不要**:已经知道具体的文件、符号或 URL(直接用 Read/CodeGraph/Fetch)。\n"
    "\n"
    "可选 thoroughness 指定探索深度。";

const char* const kExploreTask =
    "要探索、定位或带回什么,尽量具体。例如:\"找出认证中间件定义在哪、哪些路由用了它,返回 文件:行\";"
    "\"弄清某个外部仓库是做什么的、核心如何运作\"。";

const char* const kAskUser =
    "在终端对话框里向用户提一道或多道选择题(单选或多选,每题 2~6 个带 label 的选项,value 默认等于 label)。\n"
    "用于需求确认和有限范围的选择,不要用于开放式问题。用户取消时本工具返回失败。";

const char* const kRemember =
    "把用户长期有效的偏好或约定写入记忆文件(AGENTS.md),以后每次启动都会注入。\n"
    "\n"
    "- scope=global:关于用户本人,写入 ~/.mivra/AGENTS.md\n"
    "- scope=project:关于当前代码库,写入 <workspace>/AGENTS.md\n"
    "\n"
    "不确定时先用 AskUser 询问。内容写成一句清晰、可执行的话。";

}  // namespace mivra::tools::desc

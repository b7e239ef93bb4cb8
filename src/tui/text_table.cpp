#include "tui/texts.h"

namespace mivra::tui {

namespace {

// Leading spaces and padded columns are part of the texts.
constexpr TextEntry kTexts[] = {
    {"footer.thinking", "思考中", "Thinking"},
    {"footer.streaming", "输出中", "Responding"},
    {"footer.tool", "调用工具", "Running tool"},
    {"footer.error", "出错", "Error"},
    {"done.done", "完成", "Done"},
    {"done.tools", "次工具调用", "tool calls"},
    {"mouse.passthrough.badge", "鼠标穿透(F2 切换)", "mouse passthrough (F2)"},
    {"topic.shift",
     "会话主题已切换,建议 /new 开一段新对话 —— 旧话题的上下文对新问题只是噪音,还占着 %d%% 的窗口。",
     "Topic changed — consider /new for a fresh conversation. The old context is just noise for "
     "this question, and it's holding %d%% of the window."},
};

}  // namespace

std::span<const TextEntry> textTable() { return kTexts; }

}  // namespace mivra::tui

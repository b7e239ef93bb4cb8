#include "tui/exec_stream.h"

#include <type_traits>

namespace mivra::tui {

std::optional<base::Error> drainExecStream(agent::TurnChan& ch, std::FILE* out) {
  std::optional<base::Error> err;
  // The answer pieces of one model message are printed as they come; the
  // text of the next message of the turn (after a tool call or a reminder)
  // starts on a line of its own, never glued to the end of the one before.
  bool newMessage = false;
  char last = '\n';
  while (std::optional<agent::StreamMsg> msg = ch.Recv()) {
    std::visit(
        [&](auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, agent::TokenMsg>) {
            if (m.Text.empty()) return;
            if (newMessage && last != '\n') std::fputc('\n', out);
            newMessage = false;
            last = m.Text.back();
            std::fwrite(m.Text.data(), 1, m.Text.size(), out);
            std::fflush(out);
          } else if constexpr (std::is_same_v<T, agent::StreamErrMsg>) {
            err = m.Err;
          } else if constexpr (std::is_same_v<T, agent::ToolCallStartMsg>) {
            newMessage = true;
            if (m.ReviewCh) m.ReviewCh->TrySend(false);
          } else if constexpr (std::is_same_v<T, agent::ToolCallResultMsg> || std::is_same_v<T, agent::UsageMsg> ||
                               std::is_same_v<T, agent::HistoryUpdateMsg>) {
            // A model message has ended (its usage, its calls' results, the
            // history it joined).
            newMessage = true;
          } else if constexpr (std::is_same_v<T, agent::AskUserMsg>) {
            if (m.ResponseCh) m.ResponseCh->TrySend(std::string());
          }
        },
        *msg);
  }
  return err;
}

}  // namespace mivra::tui

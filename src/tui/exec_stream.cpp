#include "tui/exec_stream.h"

#include <type_traits>

namespace mivra::tui {

std::optional<base::Error> drainExecStream(agent::TurnChan& ch, std::FILE* out) {
  std::optional<base::Error> err;
  while (std::optional<agent::StreamMsg> msg = ch.Recv()) {
    std::visit(
        [&](auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, agent::TokenMsg>) {
            std::fwrite(m.Text.data(), 1, m.Text.size(), out);
            std::fflush(out);
          } else if constexpr (std::is_same_v<T, agent::StreamErrMsg>) {
            err = m.Err;
          } else if constexpr (std::is_same_v<T, agent::ToolCallStartMsg>) {
            if (m.ReviewCh) m.ReviewCh->TrySend(false);
          } else if constexpr (std::is_same_v<T, agent::AskUserMsg>) {
            if (m.ResponseCh) m.ResponseCh->TrySend(std::string());
          }
        },
        *msg);
  }
  return err;
}

}  // namespace mivra::tui

/*
 * Replaces emoji names written between colons with the emoji themselves, in one pass from left to
 * right that builds a new string. At each colon the scan runs over the characters a name may hold
 * and looks the name up only if a second colon closes it. Whatever does not match a table entry is
 * copied through unchanged, byte by byte, so UTF-8 text around the names survives.
 */
#include <string>
#include <string_view>
#include <unordered_map>

#include "term/markdown.h"

namespace mivra::term {
namespace {

// Built on the first call and then shared; C++ makes that initialisation thread-safe. The views
// point at string literals, which live as long as the program, so returned values never dangle.
// Several names may share one emoji, such as "thumbsup" and "+1".
const std::unordered_map<std::string_view, std::string_view>& shortcodes() {
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"smile", "😄"}, {"smiley", "😃"}, {"grin", "😁"}, {"laughing", "😆"}, {"joy", "😂"}, {"wink", "😉"},
      {"blush", "😊"}, {"heart_eyes", "😍"}, {"thinking", "🤔"}, {"neutral_face", "😐"}, {"cry", "😢"},
      {"sob", "😭"}, {"angry", "😠"}, {"scream", "😱"}, {"sweat_smile", "😅"}, {"sunglasses", "😎"},
      {"thumbsup", "👍"}, {"+1", "👍"}, {"thumbsdown", "👎"}, {"-1", "👎"}, {"clap", "👏"}, {"wave", "👋"},
      {"pray", "🙏"}, {"muscle", "💪"}, {"ok_hand", "👌"}, {"point_right", "👉"}, {"eyes", "👀"},
      {"heart", "❤️"}, {"broken_heart", "💔"}, {"star", "⭐"}, {"sparkles", "✨"}, {"fire", "🔥"},
      {"zap", "⚡"}, {"boom", "💥"}, {"tada", "🎉"}, {"rocket", "🚀"}, {"bulb", "💡"}, {"bug", "🐛"},
      {"wrench", "🔧"}, {"hammer", "🔨"}, {"gear", "⚙️"}, {"lock", "🔒"}, {"unlock", "🔓"}, {"key", "🔑"},
      {"memo", "📝"}, {"pencil", "📝"}, {"book", "📖"}, {"books", "📚"}, {"package", "📦"}, {"file_folder", "📁"},
      {"open_file_folder", "📂"}, {"page_facing_up", "📄"}, {"clipboard", "📋"}, {"pushpin", "📌"},
      {"link", "🔗"}, {"mag", "🔍"}, {"chart_with_upwards_trend", "📈"}, {"bar_chart", "📊"}, {"calendar", "📅"},
      {"hourglass", "⌛"}, {"stopwatch", "⏱️"}, {"alarm_clock", "⏰"}, {"bell", "🔔"}, {"warning", "⚠️"},
      {"no_entry", "⛔"}, {"x", "❌"}, {"white_check_mark", "✅"}, {"heavy_check_mark", "✔️"},
      {"ballot_box_with_check", "☑️"}, {"question", "❓"}, {"exclamation", "❗"}, {"information_source", "ℹ️"},
      {"arrow_right", "➡️"}, {"arrow_left", "⬅️"}, {"arrow_up", "⬆️"}, {"arrow_down", "⬇️"}, {"recycle", "♻️"},
      {"construction", "🚧"}, {"rotating_light", "🚨"}, {"art", "🎨"}, {"lipstick", "💄"}, {"green_heart", "💚"},
      {"blue_heart", "💙"}, {"100", "💯"}, {"computer", "💻"}, {"keyboard", "⌨️"}, {"floppy_disk", "💾"},
      {"cd", "💿"}, {"globe_with_meridians", "🌐"}, {"earth_americas", "🌎"}, {"sun", "☀️"}, {"cloud", "☁️"},
      {"umbrella", "☔"}, {"snowflake", "❄️"}, {"coffee", "☕"}, {"pizza", "🍕"}, {"beer", "🍺"}, {"trophy", "🏆"},
      {"medal", "🏅"}, {"dart", "🎯"}, {"gift", "🎁"}, {"balloon", "🎈"}, {"robot", "🤖"}, {"ghost", "👻"},
      {"skull", "💀"}, {"alien", "👽"}, {"poop", "💩"}, {"see_no_evil", "🙈"}, {"cat", "🐱"}, {"dog", "🐶"},
      {"penguin", "🐧"}, {"snake", "🐍"}, {"crab", "🦀"}, {"whale", "🐳"}, {"seedling", "🌱"}, {"tree", "🌳"},
      {"rainbow", "🌈"}, {"moon", "🌙"}, {"checkered_flag", "🏁"}, {"triangular_flag_on_post", "🚩"},
      {"speech_balloon", "💬"}, {"thought_balloon", "💭"}, {"email", "📧"}, {"inbox_tray", "📥"},
      {"outbox_tray", "📤"}, {"heavy_plus_sign", "➕"}, {"heavy_minus_sign", "➖"}, {"zzz", "💤"},
      {"raised_hands", "🙌"}, {"shrug", "🤷"}, {"facepalm", "🤦"}, {"party_popper", "🎉"}, {"lightning", "⚡"},
  };
  return m;
}

// Every character used in a table key must be accepted here, or that entry can never match; "+"
// and "-" are there for "+1" and "-1". Capitals are not, so ":Smile:" stays as typed.
bool isCodeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

}  // namespace

std::string ReplaceEmojiShortcodes(std::string_view text) {
  if (text.find(':') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ':') {
      size_t j = i + 1;
      while (j < text.size() && isCodeChar(text[j])) ++j;
      // The last test turns away "::", which has no name between its colons.
      if (j < text.size() && text[j] == ':' && j > i + 1) {
        auto it = shortcodes().find(text.substr(i + 1, j - i - 1));
        if (it != shortcodes().end()) {
          out.append(it->second);
          // The closing colon is used up and cannot open another name: ":fire:x:" becomes the
          // emoji followed by "x:".
          i = j + 1;
          continue;
        }
      }
    }
    // After a failed match only the opening colon is copied, so the closing one gets its own try.
    // In "10:30:fire:" the name "30" is unknown, yet the colon after it still opens "fire".
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace mivra::term

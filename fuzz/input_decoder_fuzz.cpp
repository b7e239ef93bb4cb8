// The terminal's input bytes. A terminal hands them over in reads of any
// size, so where the reads split must not change what is decoded; key texts
// must be valid UTF-8 whatever arrived.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "term/input_decoder.h"

namespace {

using namespace mivra;

// One line per message, for comparing two decodings.
std::string describe(const term::Msg& m) {
  if (const auto* k = std::any_cast<term::KeyMsg>(&m)) {
    FUZZ_CHECK(!k->name.empty(), "");
    FUZZ_CHECK(base::ValidUTF8(k->text), fuzz::show(k->text));
    FUZZ_CHECK(base::ValidUTF8(k->name), fuzz::show(k->name));
    return "key " + base::Quote(k->name) + " " + base::Quote(k->text) + (k->alt ? " alt" : "");
  }
  if (const auto* p = std::any_cast<term::PasteMsg>(&m)) return "paste " + base::Quote(p->text);
  if (const auto* mo = std::any_cast<term::MouseMsg>(&m)) {
    return "mouse " + std::to_string(mo->x) + "," + std::to_string(mo->y) + " " +
           std::to_string(static_cast<int>(mo->button)) + " " + std::to_string(static_cast<int>(mo->action)) +
           (mo->shift ? "s" : "") + (mo->alt ? "a" : "") + (mo->ctrl ? "c" : "");
  }
  if (const auto* bg = std::any_cast<term::BackgroundColorMsg>(&m)) {
    FUZZ_CHECK(bg->r >= 0 && bg->r <= 255 && bg->g >= 0 && bg->g <= 255 && bg->b >= 0 && bg->b <= 255, "");
    return "bg " + std::to_string(bg->r) + "," + std::to_string(bg->g) + "," + std::to_string(bg->b);
  }
  return "other";
}

void append(std::string& log, const std::vector<term::Msg>& msgs) {
  for (const term::Msg& m : msgs) log += describe(m) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t step = in.ConsumeIntegralInRange<size_t>(1, 16);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  term::InputDecoder whole;
  std::string a;
  append(a, whole.Feed(bytes));
  append(a, whole.Flush());

  term::InputDecoder pieces;
  std::string b;
  for (size_t i = 0; i < bytes.size(); i += step) append(b, pieces.Feed(std::string_view(bytes).substr(i, step)));
  append(b, pieces.Flush());

  // Past the longest sequence the decoder waits for, a held fragment is
  // dropped as garbage, which depends on the reads by design.
  constexpr size_t kLongestAwaited = 256;
  if (bytes.size() <= kLongestAwaited) FUZZ_CHECK(a == b, "whole:\n" + a + "in reads of " + std::to_string(step) + ":\n" + b);
  return 0;
}

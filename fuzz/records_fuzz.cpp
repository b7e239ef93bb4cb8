// The session store's JSON records and the journal's lines, as found on
// disk. Reading never fails, and what was read writes back to a text that
// reads the same.

#include <sys/mman.h>
#include <unistd.h>

#include "base/fd.h"
#include "fuzz_check.h"
#include "session/journal.h"
#include "session/records.h"

namespace {

using namespace mivra;

// Encode(Parse(text)) is the record as kept; keeping it again changes nothing.
template <typename Parse, typename Encode>
void roundTrip(std::string_view text, Parse parse, Encode encode) {
  const std::string once = encode(parse(text));
  const std::string twice = encode(parse(once));
  FUZZ_CHECK(once == twice, fuzz::show(once) + " / " + fuzz::show(twice));
}

// A journal file made of text, in memory.
std::vector<session::Entry> readJournal(std::string_view text) {
  const base::UniqueFd fd(::memfd_create("journal", MFD_CLOEXEC));
  FUZZ_CHECK(fd, "memfd_create");
  FUZZ_CHECK(::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()), "write");
  return session::ReadJSONL("/proc/self/fd/" + std::to_string(fd.Get()));
}

bool sameEntries(const std::vector<session::Entry>& a, const std::vector<session::Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].Ts == b[i].Ts) || a[i].Role != b[i].Role || a[i].Content != b[i].Content) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  roundTrip(text, session::ParseMeta, session::EncodeMeta);
  roundTrip(text, session::ParseConvMeta, session::EncodeConvMeta);
  roundTrip(text, session::ParseState, session::EncodeState);

  const std::vector<session::Entry> entries = readJournal(text);
  std::string rewritten;
  for (const session::Entry& e : entries) rewritten += session::EncodeEntry(e);
  const std::vector<session::Entry> again = readJournal(rewritten);
  FUZZ_CHECK(sameEntries(entries, again), fuzz::show(rewritten));
  return 0;
}

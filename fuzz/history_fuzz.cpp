// A conversation's history file, as found on disk. Whatever it holds, what
// decodes must encode and decode back to the same messages.

#include "fuzz_check.h"
#include "session/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivra;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  base::Result<std::vector<session::StoredMessage>> msgs = session::DecodeHistory(body);
  if (!msgs.ok()) return 0;
  const std::string encoded = session::EncodeHistory(*msgs);
  base::Result<std::vector<session::StoredMessage>> again = session::DecodeHistory(encoded);
  FUZZ_CHECK(again.ok(), again.ok() ? "" : again.error().Message());
  FUZZ_CHECK(*again == *msgs, fuzz::show(encoded));
  FUZZ_CHECK(session::EncodeHistory(*again) == encoded, "");
  return 0;
}

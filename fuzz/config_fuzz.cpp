// model.yaml and provider.yaml as a user or another tool left them. What
// loads must save, and load back as the same configuration: a save that
// changed a key or a limit would break the endpoint silently.

#include "config/yaml_form.h"
#include "fuzz_check.h"

namespace {

using namespace mivra;

template <typename Decode, typename Encode>
void roundTrip(std::string_view text, Decode decode, Encode encode) {
  auto loaded = decode(text);
  if (!loaded.ok()) return;
  base::Result<std::string> saved = encode(*loaded);
  FUZZ_CHECK(saved.ok(), saved.ok() ? "" : saved.error().Message());
  auto again = decode(*saved);
  FUZZ_CHECK(again.ok(), fuzz::show(*saved) + (again.ok() ? "" : " " + again.error().Message()));
  FUZZ_CHECK(*again == *loaded, fuzz::show(*saved));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, config::DecodeConfig, config::EncodeConfig);
  roundTrip(text, config::DecodeProviders, config::EncodeProviders);
  return 0;
}

#pragma once
// The system clipboard behind one interface: a command-line tool backend
// (wl-copy/wl-paste on Wayland, xclip on X11), an OSC 52 backend that can
// only write (through the terminal), and a fake for tests.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace mivra::term {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual base::Result<std::string> ReadText() = 0;
  // The clipboard's image as PNG bytes.
  virtual base::Result<std::string> ReadImagePNG() = 0;
  virtual base::Status WriteText(const std::string& text) = 0;
};

// Writes go to the terminal as OSC 52 through write_bytes; reads fail.
std::unique_ptr<Clipboard> NewOsc52Clipboard(std::function<void(const std::string&)> write_bytes);

// How long a clipboard tool may run before it is killed and the read or
// write fails; the event loop waits for it.
inline constexpr std::chrono::milliseconds kClipboardWriteLimit{2000};

// wl-copy/wl-paste when WAYLAND_DISPLAY is set and they are on PATH, else
// xclip when DISPLAY is set and it is on PATH; nullptr when neither is there.
// A write gives the tool its text, sends its output to /dev/null and waits at
// most write_limit for it to exit; a read waits as long at most.
std::unique_ptr<Clipboard> NewSystemClipboard(std::chrono::milliseconds write_limit = kClipboardWriteLimit);

// Keeps text and an image in memory; every call may be made to fail.
class FakeClipboard : public Clipboard {
 public:
  std::string text;
  std::string png;
  bool fail = false;
  base::Result<std::string> ReadText() override;
  base::Result<std::string> ReadImagePNG() override;
  base::Status WriteText(const std::string& t) override;
};

}  // namespace mivra::term

#pragma once
// The text recogniser: one per process, made on first use, loading the
// runtime, both models and the character table on its first recognition and
// keeping them until the process ends.
//
// Threads: Recognize and RecognizeText may be called from any thread; mu_
// serialises whole recognitions, the one-time load included, and guards
// everything below it. IsReady, CacheDir and EnsureAssets take no lock.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "ocr/image.h"
#include "ocr/ort_engine.h"
#include "ocr/text.h"

namespace mivra::ocr {

class OCR {
 public:
  // A recogniser over the assets in cacheDir; nothing is loaded yet.
  explicit OCR(std::string cacheDir);
  ~OCR();
  OCR(const OCR&) = delete;
  OCR& operator=(const OCR&) = delete;

  // The process-wide recogniser over DefaultCacheDir(), made once.
  static OCR& Global();

  const std::string& CacheDir() const { return cacheDir_; }
  bool IsReady() const;
  // Fetches the missing assets into CacheDir() (the default sources).
  base::Status EnsureAssets() const;

  // Every text region of the image file, in reading order. Once ctx ends the
  // recognition stops between its steps with ctx's error.
  base::Result<std::vector<Result>> Recognize(const std::string& path,
                                              const base::Context& ctx = base::Context::Background());
  // The regions grouped into lines; "" for an image without text.
  base::Result<std::string> RecognizeText(const std::string& path,
                                          const base::Context& ctx = base::Context::Background());

 private:
  void load();
  base::Result<std::vector<Box>> runDet(const Image& img);
  base::Result<std::string> runRec(const Image& crop);

  const std::string cacheDir_;
  std::mutex mu_;
  std::unique_ptr<Engine> engine_;  // declared before the sessions: it outlives them
  std::unique_ptr<Session> det_;
  std::unique_ptr<Session> rec_;
  std::vector<std::string> charset_;
  bool loaded_ = false;  // set when the one load attempt starts; never cleared
  std::optional<base::Error> loadErr_;
};

}  // namespace mivra::ocr

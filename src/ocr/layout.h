#pragma once
// The asset directory's files, shared by the recogniser that reads them and
// the download that writes them.

#include <string>

namespace mivra::ocr {

// The runtime library under this platform's name for it.
inline constexpr const char* kRuntimeFile = "libonnxruntime.so";
inline constexpr const char* kDetFile = "PP-OCRv5_mobile_det.onnx";
inline constexpr const char* kRecFile = "PP-OCRv5_mobile_rec.onnx";
inline constexpr const char* kDictFile = "ppocrv5_dict.txt";
// Written last; its existence alone means the directory is ready.
inline constexpr const char* kReadyFile = ".ready";

// <home>/.mivra/ocr, or <temp>/mivra/ocr when the home directory is unknown.
std::string DefaultCacheDir();

// Whether <dir>/.ready exists.
bool isReady(const std::string& dir);

}  // namespace mivra::ocr

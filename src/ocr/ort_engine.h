#pragma once
// ONNX Runtime through its C API, loaded at run time from the asset
// directory: the API table, one environment, the CPU memory description, and
// sessions that run float models on caller memory.
//
// Threads: an Engine and its Sessions are used by one thread at a time (the
// recogniser's lock). The runtime library stays loaded until the process
// ends; unloading a library that runs thread pools is not safe.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

struct OrtApi;
struct OrtEnv;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtSessionOptions;

namespace mivra::ocr {

// The C API version the recogniser is written against.
constexpr uint32_t kOrtApiVersion = 23;

// A float output read in place; valid only inside the reader callback.
struct TensorView {
  const float* Data = nullptr;
  size_t Count = 0;
  std::vector<int64_t> Shape;
};

// The error texts of one model's run steps, prefixed by the model's role.
struct RunTexts {
  const char* CreateTensor;  // "det: create input tensor"
  const char* NoInput;       // "det: model has no input"
  const char* Run;           // "det: run"
  const char* ReadOutput;    // "det: read output"
  const char* OutputShape;   // "det: output shape"
};

class Session;

class Engine {
 public:
  // Loads the library and makes the environment (errors only are logged)
  // and the CPU memory description.
  static base::Result<std::unique_ptr<Engine>> Load(const std::string& libraryPath);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // CPU session options: intra-op threads and the memory arena. Released by the holder.
  class Options {
   public:
    ~Options();
    OrtSessionOptions* Get() const { return opts_; }

   private:
    friend class Engine;
    Options(const OrtApi* api, OrtSessionOptions* opts) : api_(api), opts_(opts) {}
    const OrtApi* api_;
    OrtSessionOptions* opts_;
  };
  base::Result<std::unique_ptr<Options>> NewOptions(int intraOpThreads);
  base::Result<std::unique_ptr<Session>> NewSession(const Options& options, const std::string& modelPath);

 private:
  Engine() = default;
  const OrtApi* api_ = nullptr;
  OrtEnv* env_ = nullptr;
  OrtMemoryInfo* cpu_ = nullptr;
};

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::vector<std::string>& InputNames() const { return inputs_; }
  const std::vector<std::string>& OutputNames() const { return outputs_; }

  // Runs the model with input (wrapped, not copied) of the given shape under
  // the first input name, asking for every output, and hands the first
  // output to read. Every value is released on every path.
  base::Status Run(std::vector<float>& input, const std::array<int64_t, 4>& shape, const RunTexts& texts,
                   const std::function<base::Status(const TensorView&)>& read);

 private:
  friend class Engine;
  Session(const OrtApi* api, const OrtMemoryInfo* cpu, OrtSession* session)
      : api_(api), cpu_(cpu), session_(session) {}
  base::Status readNames();
  const OrtApi* api_;
  const OrtMemoryInfo* cpu_;
  OrtSession* session_;
  std::vector<std::string> inputs_, outputs_;
};

}  // namespace mivra::ocr

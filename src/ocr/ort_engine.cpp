/*
 * Loads the ONNX Runtime library at run time and wraps its C API so that a model can be run on a
 * caller's floats and its first output read in place. Engine::Load finds the API table and makes
 * the environment and memory description; NewOptions and then NewSession build on them, and a
 * session fetches its input and output names before it is handed out. Session::Run uses those
 * names to feed one tensor and passes a view of the result to a callback. Sessions borrow the
 * engine's API table and memory description, so the engine has to outlive them.
 */
#include "ocr/ort_engine.h"

#include <dlfcn.h>
#include <onnxruntime_c_api.h>

#include <utility>

namespace mivra::ocr {
namespace {

constexpr const char* kLogId = "mivra-ocr";

// A returned status is a failure: its code and message become the error.
base::Status check(const OrtApi* api, OrtStatus* st) {
  // The C API reports success as a null status, so there is nothing to release on this path.
  if (st == nullptr) return base::Ok();
  base::Error err("onnxruntime error " + std::to_string(static_cast<int>(api->GetErrorCode(st))) + ": " +
                  api->GetErrorMessage(st));
  // The message text belongs to the status, so it is copied into err before this release.
  api->ReleaseStatus(st);
  return err;
}

// Same as check, with context put in front of the error, so that a failed run names the model and
// the step.
base::Status checkAs(const OrtApi* api, OrtStatus* st, const char* context) {
  auto s = check(api, st);
  if (!s.ok()) return base::Wrap(context, s.error());
  return s;
}

// Values the runtime made for one run; released whatever happens.
struct OwnedValues {
  const OrtApi* api;
  std::vector<OrtValue*> values;
  ~OwnedValues() {
    // Slots still null were never filled, for example when the call that should have filled them
    // failed.
    for (OrtValue* v : values) {
      if (v != nullptr) api->ReleaseValue(v);
    }
  }
};

// Holds the type and shape description the runtime allocates for a query, so that the early
// returns in readFloats and readShape release it too.
struct ShapeInfo {
  const OrtApi* api;
  OrtTensorTypeAndShapeInfo* info = nullptr;
  ~ShapeInfo() {
    if (info != nullptr) api->ReleaseTensorTypeAndShapeInfo(info);
  }
};

// The float data and element count of value, read in place.
base::Status readFloats(const OrtApi* api, OrtValue* value, TensorView& view) {
  ShapeInfo si{api};
  MIVRA_TRY(check(api, api->GetTensorTypeAndShape(value, &si.info)));
  size_t count = 0;
  MIVRA_TRY(check(api, api->GetTensorShapeElementCount(si.info, &count)));
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  MIVRA_TRY(check(api, api->GetTensorElementType(si.info, &type)));
  // GetTensorMutableData hands back an untyped pointer, so the element type has to be settled
  // before the cast to float below.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    return base::Error("output is not float (element type " + std::to_string(static_cast<int>(type)) + ")");
  }
  void* data = nullptr;
  MIVRA_TRY(check(api, api->GetTensorMutableData(value, &data)));
  // No copy is made: the pointer leads into the value's own buffer and dies with the value.
  view.Data = static_cast<const float*>(data);
  view.Count = count;
  return base::Ok();
}

// Fills view.Shape in two steps, the number of dimensions first, because GetDimensions writes into
// an array the caller has already sized.
base::Status readShape(const OrtApi* api, OrtValue* value, TensorView& view) {
  ShapeInfo si{api};
  MIVRA_TRY(check(api, api->GetTensorTypeAndShape(value, &si.info)));
  size_t dims = 0;
  MIVRA_TRY(check(api, api->GetDimensionsCount(si.info, &dims)));
  view.Shape.assign(dims, 0);
  return check(api, api->GetDimensions(si.info, view.Shape.data(), dims));
}

}  // namespace

base::Result<std::unique_ptr<Engine>> Engine::Load(const std::string& libraryPath) {
  // RTLD_NOW resolves the symbols here, so an unusable library fails at load and not in the middle
  // of a recognition; RTLD_LOCAL keeps its symbols out of later lookups. The handle is not kept,
  // since the library is never unloaded.
  void* lib = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return base::Error(why != nullptr ? why : "cannot load " + libraryPath);
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto getBase = reinterpret_cast<GetApiBase>(dlsym(lib, "OrtGetApiBase"));
  if (getBase == nullptr) return base::Error("OrtGetApiBase not found in " + libraryPath);
  const OrtApiBase* apiBase = getBase();
  // GetApi returns null when the library is too old for the requested version, which becomes the
  // error below.
  const OrtApi* api = apiBase != nullptr ? apiBase->GetApi(kOrtApiVersion) : nullptr;
  if (api == nullptr) {
    return base::Error("the library does not offer C API version " + std::to_string(kOrtApiVersion));
  }
  // The engine exists before its parts are made, so if CreateCpuMemoryInfo fails, the destructor
  // releases the environment already created.
  std::unique_ptr<Engine> engine(new Engine());
  engine->api_ = api;
  MIVRA_TRY(check(api, api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, kLogId, &engine->env_)));
  MIVRA_TRY(check(api, api->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &engine->cpu_)));
  return engine;
}

Engine::~Engine() {
  // Either pointer may be null when Load gave up half way.
  if (cpu_ != nullptr) api_->ReleaseMemoryInfo(cpu_);
  if (env_ != nullptr) api_->ReleaseEnv(env_);
}

Engine::Options::~Options() {
  if (opts_ != nullptr) api_->ReleaseSessionOptions(opts_);
}

base::Result<std::unique_ptr<Engine::Options>> Engine::NewOptions(int intraOpThreads) {
  OrtSessionOptions* opts = nullptr;
  MIVRA_TRY(check(api_, api_->CreateSessionOptions(&opts)));
  // Ownership is taken before the tuning calls, so the options are released on any way out.
  std::unique_ptr<Options> owned(new Options(api_, opts));
  // Tuning only: a runtime that refuses either still runs the models.
  if (OrtStatus* st = api_->SetIntraOpNumThreads(opts, intraOpThreads)) api_->ReleaseStatus(st);
  // A refusal is ignored, but its status is still an allocation that has to be released.
  if (OrtStatus* st = api_->EnableCpuMemArena(opts)) api_->ReleaseStatus(st);
  return owned;
}

base::Result<std::unique_ptr<Session>> Engine::NewSession(const Options& options, const std::string& modelPath) {
  OrtSession* raw = nullptr;
  MIVRA_TRY(check(api_, api_->CreateSession(env_, modelPath.c_str(), options.Get(), &raw)));
  // Wrapped before the names are read, so a failure in readNames releases the raw session. The
  // memory description is only borrowed from this engine.
  std::unique_ptr<Session> session(new Session(api_, cpu_, raw));
  MIVRA_TRY(session->readNames());
  return session;
}

Session::~Session() {
  if (session_ != nullptr) api_->ReleaseSession(session_);
}

// Fills inputs_ and outputs_ once, before NewSession returns the session; Run relies on both.
base::Status Session::readNames() {
  OrtAllocator* alloc = nullptr;
  MIVRA_TRY(check(api_, api_->GetAllocatorWithDefaultOptions(&alloc)));
  using CountFn = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t*);
  using NameFn = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtAllocator*, char**);
  // Inputs and outputs are listed by the same pair of calls, a count and a name by index, so one
  // lambda serves both with the API functions passed in.
  auto read = [&](CountFn count, NameFn name, std::vector<std::string>& out) -> base::Status {
    size_t n = 0;
    MIVRA_TRY(check(api_, count(session_, &n)));
    for (size_t i = 0; i < n; ++i) {
      char* s = nullptr;
      MIVRA_TRY(check(api_, name(session_, i, alloc, &s)));
      // The runtime allocated this string, so it is copied here and handed back to the same
      // allocator on the next line.
      out.emplace_back(s);
      MIVRA_TRY(check(api_, api_->AllocatorFree(alloc, s)));
    }
    return base::Ok();
  };
  MIVRA_TRY(read(api_->SessionGetInputCount, api_->SessionGetInputName, inputs_));
  return read(api_->SessionGetOutputCount, api_->SessionGetOutputName, outputs_);
}

base::Status Session::Run(std::vector<float>& input, const std::array<int64_t, 4>& shape, const RunTexts& texts,
                          const std::function<base::Status(const TensorView&)>& read) {
  // One empty slot for the input tensor; creating the tensor fills it, and the destructor releases
  // it on every return.
  OwnedValues in{api_, {nullptr}};
  // The tensor points at input's own memory, with its length given in bytes, so input must not be
  // resized or freed before Run returns. Releasing the tensor leaves that memory alone.
  MIVRA_TRY(checkAs(api_,
                    api_->CreateTensorWithDataAsOrtValue(cpu_, input.data(), input.size() * sizeof(float),
                                                         shape.data(), shape.size(),
                                                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in.values[0]),
                    texts.CreateTensor));
  if (inputs_.empty()) return base::Error(texts.NoInput);
  const char* inputName = inputs_[0].c_str();
  // These pointers borrow from the strings in outputs_, which do not change after readNames.
  std::vector<const char*> outputNames;
  for (const std::string& n : outputs_) outputNames.push_back(n.c_str());
  // Null slots ask the runtime to allocate the outputs itself; they then belong to out.
  OwnedValues out{api_, std::vector<OrtValue*>(outputNames.size(), nullptr)};
  MIVRA_TRY(checkAs(api_,
                    api_->Run(session_, nullptr, &inputName, in.values.data(), 1, outputNames.data(),
                              outputNames.size(), out.values.data()),
                    texts.Run));
  if (out.values.empty() || out.values[0] == nullptr) return base::Error(std::string(texts.ReadOutput) + ": no output");
  TensorView view;
  if (auto st = readFloats(api_, out.values[0], view); !st.ok()) return base::Wrap(texts.ReadOutput, st.error());
  if (auto st = readShape(api_, out.values[0], view); !st.ok()) return base::Wrap(texts.OutputShape, st.error());
  // The callback has to run here, while out still holds the values: view.Data dangles once this
  // function returns, so a reader copies whatever it wants to keep.
  return read(view);
}

}  // namespace mivra::ocr

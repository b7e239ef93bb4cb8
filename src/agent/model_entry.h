#pragma once
// The endpoint settings every model request is made from. The agent uses the
// configuration's own records: plain values, passed by value into each agent
// operation, with Vision filled in by the caller.

#include "config/model_config.h"

namespace mivra::agent {

using ModelEntry = config::ModelEntry;
using ModelConfig = config::Config;

}  // namespace mivra::agent

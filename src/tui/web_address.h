#pragma once
// How the panel's address and the endpoint are named to the user.

#include <string>

#include "agent/model_entry.h"

namespace mivra::tui {

// The host (with its port) of the Flash slot's base URL, else the Pro slot's.
std::string endpointHost(const agent::ModelConfig& models);

// Whether the address can be reached from other machines: its host is an IP
// address that is not a loopback address.
bool webURLExposed(const std::string& url);

}  // namespace mivra::tui

#pragma once
// The JSON forms browsers read: keys in declaration order, compact.
//   - an event leaves out every key but "kind" whose value is empty;
//   - a snapshot writes every key but "showThinking" (left out when false),
//     with empty lists as null and an absent usage or approval as null.

#include <string>

#include "base/json_writer.h"
#include "web/records.h"

namespace mivra::web {

void WriteEvent(base::JsonWriter& w, const Event& ev);
void WriteSnapshot(base::JsonWriter& w, const Snapshot& snap);

std::string EventJSON(const Event& ev);
std::string SnapshotJSON(const Snapshot& snap);

}  // namespace mivra::web

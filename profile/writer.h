// Writing a profile's document.
#pragma once

#include "platform/document_sink.h"
#include "profile/model.h"

// Writes `profile` (its exports as held) in pieces to `sink`, gzip-compressed
// when `gzip`, with an index of its export tables in the gzip header; false
// when the sink refused a piece.
bool writeProfile(const SystemProfile& profile, bool gzip, const platform::DocumentSink& sink);

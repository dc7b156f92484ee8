// The record streams of the fuzzer's seed corpus, built by the library: also
// the streams whose saved files one architecture's build loads from another's.
#pragma once
#include <functional>

#include "Stream.h"

// Calls use once for each seed stream with its name; the stream is gone after.
void BuildSeedStreams(const std::function<void(const char* name, VQ::CStream& stream)>& use);

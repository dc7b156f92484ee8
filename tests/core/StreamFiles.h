// Record-stream files saved by one architecture's build and loaded by
// another's: NAME.ARCH.tarv holds the saved stream, NAME.ARCH.json the dump
// of its objects taken by the saving process, whose addresses are the
// identities in the stream.
#pragma once
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "JsonLog.h"
#include "Object.h"
#include "Stream.h"

// The architecture this build saves for, as named in the file names.
inline const char* StreamFileArch() { return STREAM_FILE_ARCH; }

// The dumps of a stream's top-level objects, one a line.
inline std::string DumpText(const VQ::CStream& stream) {
  std::string text;
  for (int i = 0; i < stream.GetObjectCount(); ++i) {
    VQ::CJsonLog log;
    stream.GetObjectAt(i)->DumpLog(log);
    text += log.GetText().GetText() + "\n";
  }
  return text;
}

// The pointer values a dump names, in order, repeats included; 0 stands for
// a null pointer ("(nil)").
inline std::vector<uint64_t> DumpedPointers(const std::string& dump) {
  static const std::regex pointer("\" : \"(0x[0-9a-f]+|\\(nil\\))\"");
  std::vector<uint64_t> found;
  for (std::sregex_iterator it(dump.begin(), dump.end(), pointer), end; it != end; ++it) {
    const std::string value = (*it)[1].str();
    found.push_back(value == "(nil)" ? 0 : std::stoull(value.substr(2), nullptr, 16));
  }
  return found;
}

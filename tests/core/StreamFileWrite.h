// Test helper: a record-stream file written into a test's own folder.
#pragma once
#include <fstream>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "Version.h"

// Writes the header, then the first size bytes of the record stream (all of
// them when size is npos), into name inside folder; answers the file's path.
inline std::string WriteStreamFile(const TempFolder& folder, const std::string& name, const std::vector<char>& records,
                                   size_t size = std::string::npos) {
  const std::string path = folder.File(name);
  std::ofstream file(path, std::ios::binary);
  file.write(VQ::CVersion::CURRENT, VQ::CVersion::LENGTH);
  file.write(records.data(), static_cast<std::streamsize>(size < records.size() ? size : records.size()));
  return path;
}

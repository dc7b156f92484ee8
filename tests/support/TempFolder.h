// Test helper: a folder of the test's own under /tmp (mkdtemp), removed with
// the files written into it when the helper goes, also when the test fails.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Version.h"

class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "tarv-test") {
    std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(&name[0])) m_path = name;
  }
  ~TempFolder() {
    for (const std::string& file : m_files) unlink(file.c_str());
    if (!m_path.empty()) rmdir(m_path.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Made() const { return !m_path.empty(); }
  // Where a file of that name goes; it is removed with the folder.
  std::string File(const std::string& name) {
    m_files.push_back(m_path + "/" + name);
    return m_files.back();
  }
  // A stream file: the header, then the first size bytes of the record
  // stream (all of them when size is npos).
  std::string WriteStream(const std::string& name, const std::vector<char>& records, size_t size = std::string::npos) {
    const std::string path = File(name);
    std::ofstream file(path, std::ios::binary);
    file.write(VQ::CVersion::CURRENT, VQ::CVersion::LENGTH);
    file.write(records.data(), static_cast<std::streamsize>(size < records.size() ? size : records.size()));
    return path;
  }

 private:
  std::string m_path;
  std::vector<std::string> m_files;
};

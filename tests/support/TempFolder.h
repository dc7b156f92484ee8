// Test helper: a folder of the test's own, made unique (mkdtemp) in the
// temporary folder (TMPDIR, else /tmp), and removed with everything in it
// when the object goes, also when the test fails. Every file a test writes
// goes inside one, so that two runs at once (two builds, two users) never
// meet and nothing is left behind.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "tarv-test") : m_szPath(Make(prefix)) {}
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_szPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_szPath; }
  // The path of name inside the folder.
  std::string File(const std::string& name) const { return m_szPath + "/" + name; }

 private:
  static std::string Make(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("cannot make a folder like " + pattern);
    return pattern;
  }

  std::string m_szPath;
};

// Record-stream files saved by the builds of every architecture (x86_64 and
// aarch64) load on this one, and what this build saves is the same bytes. The
// streams hold the saving process's addresses (object identities, bound
// pointers), so saved bytes compare equal once each address of one process is
// renamed to the one at the same place in the other's dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "SeedStreams.h"
#include "StreamBytes.h"  // Bytes
#include "StreamFiles.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct SavedFile {
  std::string name;  // the seed's name
  std::string arch;  // the architecture that saved it
  fs::path path;
  std::vector<char> bytes;
  std::string dump;
};

std::vector<char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Every NAME.ARCH.tarv with its NAME.ARCH.json in the folders of
// STREAM_FILE_DIRS (separated by ':').
std::vector<SavedFile> SavedFiles() {
  std::vector<SavedFile> files;
  const char* dirs = std::getenv("STREAM_FILE_DIRS");
  std::stringstream list(dirs ? dirs : "");
  for (std::string dir; std::getline(list, dir, ':');) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".tarv") continue;
      const std::string stem = path.stem().string();  // NAME.ARCH
      const size_t dot = stem.rfind('.');
      if (dot == std::string::npos) continue;
      fs::path dumpPath = path;
      dumpPath.replace_extension(".json");
      const std::vector<char> dump = ReadBytes(dumpPath);
      files.push_back({stem.substr(0, dot), stem.substr(dot + 1), path, ReadBytes(path), {dump.begin(), dump.end()}});
    }
  }
  return files;
}

// The renaming of this process's addresses to the saving process's, one to
// one. A pair with a null side is no address of either (a load does not
// restore every pointer) and is left out.
class Renaming {
 public:
  bool Pair(uint64_t ours, uint64_t theirs) {
    if (!ours || !theirs) return true;
    return m_kForward.emplace(ours, theirs).first->second == theirs &&
           m_kBack.emplace(theirs, ours).first->second == ours;
  }
  bool Pair(const std::vector<uint64_t>& ours, const std::vector<uint64_t>& theirs) {
    if (ours.size() != theirs.size()) return false;
    for (size_t i = 0; i < ours.size(); ++i)
      if (!Pair(ours[i], theirs[i])) return false;
    return true;
  }
  const std::map<uint64_t, uint64_t>& Map() const { return m_kForward; }

 private:
  std::map<uint64_t, uint64_t> m_kForward, m_kBack;
};

uint64_t ReadLittle(const char* at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(at[i]);
  return value;
}

// The identities of a stream's records, in order: a record opens with the
// name of its object's class and the object's identity.
std::vector<uint64_t> RecordIdentities(const std::vector<char>& bytes) {
  std::vector<uint64_t> identities;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    const uint64_t length = ReadLittle(&bytes[i], 4);
    if (length < 2 || length > 64 || i + 4 + length + 8 > bytes.size()) continue;
    if (!VQ::CObject::FindFactory(std::string(&bytes[i + 4], length))) continue;
    identities.push_back(ReadLittle(&bytes[i + 4 + length], 8));
    i += 4 + length + 7;
  }
  return identities;
}

void WriteLittle64(char* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(value >> (8 * i));
}

// The bytes with each 8-byte little-endian field holding a renamed address
// changed to its new name.
std::vector<char> Renamed(std::vector<char> bytes, const std::map<uint64_t, uint64_t>& renaming) {
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    auto found = renaming.find(ReadLittle(&bytes[i], 8));
    if (found == renaming.end()) continue;
    WriteLittle64(&bytes[i], found->second);
    i += 7;
  }
  return bytes;
}

// Where two byte strings first differ; their common length when one is the
// start of the other, -1 when they are equal.
long FirstDifference(const std::vector<char>& a, const std::vector<char>& b) {
  if (a == b) return -1;
  const size_t common = std::min(a.size(), b.size());
  return std::mismatch(a.begin(), a.begin() + static_cast<long>(common), b.begin()).first - a.begin();
}

void ExpectSameAsSaved(VQ::CStream& stream, const SavedFile& file) {
  TempFolder folder;
  const std::string path = folder.File(file.name + ".tarv");
  ASSERT_TRUE(stream.Save(path.c_str()));
  std::vector<char> bytes = ReadBytes(path);
  // Objects by the order of their records; bound pointers by their place in
  // the dumps, where the objects also appear.
  Renaming renaming;
  ASSERT_TRUE(renaming.Pair(RecordIdentities(bytes), RecordIdentities(file.bytes)));
  ASSERT_TRUE(renaming.Pair(DumpedPointers(DumpText(stream)), DumpedPointers(file.dump)));
  bytes = Renamed(bytes, renaming.Map());
  EXPECT_EQ(FirstDifference(bytes, file.bytes), -1)
      << bytes.size() << " bytes saved, " << file.bytes.size() << " in the file";
}

class StreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_kFiles = SavedFiles();
    ASSERT_FALSE(m_kFiles.empty());
  }
  std::vector<SavedFile> m_kFiles;
};

TEST_F(StreamFiles, EverySeedIsThereFromEveryArchitecture) {
  std::set<std::pair<std::string, std::string>> have;
  for (const SavedFile& file : m_kFiles) have.emplace(file.name, file.arch);
  BuildSeedStreams([&](const char* name, VQ::CStream&) {
    for (const char* arch : {"x86_64", "aarch64"}) EXPECT_TRUE(have.count({name, arch})) << name << "." << arch;
  });
}

TEST_F(StreamFiles, LoadAndSaveAgainTheSameBytes) {
  for (const SavedFile& file : m_kFiles) {
    SCOPED_TRACE(file.name + "." + file.arch);
    VQ::CStream stream;
    ASSERT_TRUE(stream.Load(file.path.c_str()));
    ExpectSameAsSaved(stream, file);
  }
}

TEST_F(StreamFiles, ThisBuildSavesTheSameBytes) {
  std::map<std::string, std::vector<const SavedFile*>> byName;
  for (const SavedFile& file : m_kFiles) byName[file.name].push_back(&file);
  BuildSeedStreams([&](const char* name, VQ::CStream& stream) {
    for (const SavedFile* file : byName[name]) {
      SCOPED_TRACE(file->name + "." + file->arch);
      ExpectSameAsSaved(stream, *file);
    }
  });
}

TEST(StreamFileRenaming, PairsAddressesOneToOne) {
  Renaming renaming;
  EXPECT_TRUE(renaming.Pair({0x10, 0x20, 0, 0x10, 0x40}, {0xa0, 0xb0, 0xc0, 0xa0, 0}));
  EXPECT_EQ(renaming.Map(), (std::map<uint64_t, uint64_t>{{0x10, 0xa0}, {0x20, 0xb0}}));
  EXPECT_FALSE(Renaming(renaming).Pair(0x10, 0xb0));  // one address named two ways
  EXPECT_FALSE(Renaming(renaming).Pair(0x30, 0xa0));  // two addresses named one way
  EXPECT_FALSE(Renaming(renaming).Pair({0x10}, {0xa0, 0xb0}));

  Bytes in;
  in.U8(7).I64(0x10).I64(0x30).I32(0x20);
  Bytes out;
  out.U8(7).I64(0xa0).I64(0x30).I32(0x20);
  EXPECT_EQ(Renamed(in.data, renaming.Map()), out.data);
}

TEST(StreamFileRenaming, RecordIdentitiesFollowClassNames) {
  Bytes bytes;
  bytes.Str("VQRoot").Str("CProgram").I64(0x1234).Str("root").I32(0xFFFF).Str("CDummyCommand").I64(0x5678).Str("");
  EXPECT_EQ(RecordIdentities(bytes.data), (std::vector<uint64_t>{0x1234, 0x5678}));
}

}  // namespace

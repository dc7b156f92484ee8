// What a save does to the file it writes, case by case, beside what a plain
// write (open for writing, empty, write) would have done: where a plain
// write works the save works and leaves the file's owner, mode, links and
// attributes as a plain write would; where a plain write is refused the save
// is refused (16) and the file keeps its bytes. No case leaves a file of
// the save's own behind. The cases of another user save as "nobody" in a
// child process. A file that replaces another is synced before it is put in
// place, and its folder after.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "TempFolder.h"

using apitest::Handle;
using apitest::Node;

namespace {

// One call of fsync: what it synced and what the watched path named then.
struct Sync {
  ino_t synced;
  bool folder;
  ino_t watched;
};
std::string* gs_pkWatched = nullptr;  // recorded while set
std::vector<Sync> gs_kSyncs;

}  // namespace

// The library's calls of fsync reach this one first.
extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat synced, watched;
  if (gs_pkWatched && fstat(fd, &synced) == 0)
    gs_kSyncs.push_back(
        {synced.st_ino, S_ISDIR(synced.st_mode), stat(gs_pkWatched->c_str(), &watched) == 0 ? watched.st_ino : 0});
  return real(fd);
}

namespace {

constexpr int kSkipped = 77;
const std::string kOldBytes = "the old file's bytes";
const char kNewText[] = "the new file's bytes";

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Saves a handle of one small program to path as the given user (root: the
// test's own) in a child process; the save's answer, or kSkipped when the
// child cannot become that user or reach the folder.
int SaveAs(uid_t uid, gid_t gid, const std::string& path) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(kSkipped);
    std::string folder = path.substr(0, path.rfind('/'));
    if (access(folder.c_str(), X_OK) != 0) _exit(kSkipped);
    Handle handle;
    Node node;
    if (Tarv_TreeNodeAttachStaticData(node, kNewText, sizeof(kNewText)) != 0) _exit(1);
    if (Tarv_InsertTreeNode(handle, node.release()) != 0) _exit(1);
    _exit(Tarv_SaveToFile(handle, path.c_str()));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

enum class Who { kNobody, kRoot };

// One case: who saves, the folder and the file it saves over (if any), and
// what must come of it.
struct SaveCase {
  const char* name;
  Who saver;
  Who folderOwner;
  mode_t folderMode;
  bool fileExists;
  Who fileOwner;
  mode_t fileMode;
  size_t nameLength;  // of the file's name; 0 for a short one
  bool secondLink;
  bool attribute;  // the file carries a user attribute
  int expected;
};

const std::vector<SaveCase> kCases = {
    {"a fresh file", Who::kNobody, Who::kNobody, 0755, false, Who::kNobody, 0, 0, false, false, 0},
    {"one's own file", Who::kNobody, Who::kNobody, 0755, true, Who::kNobody, 0640, 0, false, false, 0},
    {"a writable file in a folder one may not write", Who::kNobody, Who::kRoot, 0755, true, Who::kNobody, 0644, 0,
     false, false, 0},
    {"a fresh file of a 250-byte name", Who::kNobody, Who::kNobody, 0755, false, Who::kNobody, 0, 250, false, false, 0},
    {"one's own file of a 250-byte name", Who::kNobody, Who::kNobody, 0755, true, Who::kNobody, 0644, 250, false, false,
     0},
    {"another user's 0666 file in a sticky folder", Who::kNobody, Who::kRoot, 01777, true, Who::kRoot, 0666, 0, false,
     false, 0},
    {"root over another user's file", Who::kRoot, Who::kRoot, 0755, true, Who::kNobody, 0644, 0, false, false, 0},
    {"a file of two links", Who::kNobody, Who::kNobody, 0755, true, Who::kNobody, 0644, 0, true, false, 0},
    {"a file with a user attribute", Who::kNobody, Who::kNobody, 0755, true, Who::kNobody, 0644, 0, false, true, 0},
    {"root over its own 0444 file", Who::kRoot, Who::kRoot, 0755, true, Who::kRoot, 0444, 0, false, false, 0},
    {"one's own 0444 file", Who::kNobody, Who::kNobody, 0755, true, Who::kNobody, 0444, 0, false, false,
     E_TARV_STATUS_STREAM_ERROR},
    {"a fresh file in a folder one may not write", Who::kNobody, Who::kRoot, 0755, false, Who::kNobody, 0, 0, false,
     false, E_TARV_STATUS_STREAM_ERROR},
};

class SaveTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    m_uiNobody = nobody->pw_uid;
    m_uiNobodyGroup = nobody->pw_gid;
    ASSERT_FALSE(m_kScratch.Path().empty());
    ASSERT_EQ(chmod(m_kScratch.Path().c_str(), 0755), 0);  // for nobody to reach
    // How long a save's file is, saved once here.
    const std::string reference = m_kScratch.Path() + "/reference.tarv";
    ASSERT_EQ(SaveAs(geteuid(), getegid(), reference), 0);
    m_uNewSize = ReadAll(reference).size();
    ASSERT_GT(m_uNewSize, sizeof(kNewText));
    m_uiUmask = umask(022);
    umask(m_uiUmask);
  }

  // Whether bytes are what a save writes (the identities in them differ
  // from save to save).
  bool IsSaved(const std::string& bytes) const {
    return bytes.size() == m_uNewSize && bytes.find(kNewText) != std::string::npos;
  }

  uid_t Uid(Who who) const { return who == Who::kNobody ? m_uiNobody : 0; }
  gid_t Gid(Who who) const { return who == Who::kNobody ? m_uiNobodyGroup : 0; }

  // Makes the case's folder and file as it says, saves, and checks.
  void Run(const SaveCase& c, size_t index) {
    SCOPED_TRACE(c.name);
    const std::string folder = m_kScratch.Path() + "/" + std::to_string(index);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), Uid(c.folderOwner), Gid(c.folderOwner)), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const std::string name = c.nameLength ? std::string(c.nameLength, 'n') : "target.tarv";
    const std::string path = folder + "/" + name;
    const std::string second = folder + "/link.tarv";
    std::vector<std::string> names = {name};
    if (c.fileExists) {
      WriteAll(path, kOldBytes);
      ASSERT_EQ(chown(path.c_str(), Uid(c.fileOwner), Gid(c.fileOwner)), 0);
      ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
      if (c.secondLink) {
        ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
        names.push_back("link.tarv");
      }
      if (c.attribute && setxattr(path.c_str(), "user.tarv", "kept", 4, 0) != 0) {
        RecordProperty(std::string("skipped: ") + c.name, "no user attributes here");
        return;
      }
    }
    std::sort(names.begin(), names.end());

    int status = SaveAs(Uid(c.saver), Gid(c.saver), path);
    if (status == kSkipped)
      GTEST_SKIP() << "cannot save as " << (c.saver == Who::kNobody ? "nobody" : "root") << " here";
    std::printf("%-48s answered %d\n", c.name, status);
    EXPECT_EQ(status, c.expected);
    if (c.expected == 0) {
      EXPECT_TRUE(IsSaved(ReadAll(path))) << "the file's bytes";
    } else if (c.fileExists) {
      EXPECT_EQ(ReadAll(path), kOldBytes);
    }
    if (c.expected != 0 && !c.fileExists) names.clear();
    EXPECT_EQ(Listing(folder), names) << "what the folder holds";

    struct stat info;
    if (stat(path.c_str(), &info) != 0) return;
    // An existing file keeps its owner and mode; a fresh one is the saver's.
    uid_t owner = c.fileExists ? Uid(c.fileOwner) : Uid(c.saver);
    mode_t mode = c.fileExists ? c.fileMode : (0666 & ~m_uiUmask);
    EXPECT_EQ(info.st_uid, owner) << "owner";
    EXPECT_EQ(info.st_mode & 07777, mode) << "mode";
    if (c.secondLink) {
      EXPECT_EQ(info.st_nlink, 2u) << "links";
      EXPECT_TRUE(IsSaved(ReadAll(second))) << "the other link's bytes";
    }
    if (c.attribute) {
      char value[8] = {};
      EXPECT_EQ(getxattr(path.c_str(), "user.tarv", value, sizeof(value)), 4) << "the attribute";
    }
  }

  TempFolder m_kScratch{"tarv-targets"};
  uid_t m_uiNobody = 0;
  gid_t m_uiNobodyGroup = 0;
  mode_t m_uiUmask = 022;
  size_t m_uNewSize = 0;
};

TEST_F(SaveTargets, ASaveDoesWhatAPlainWriteWouldHaveDone) {
  for (size_t i = 0; i < kCases.size() && !IsSkipped(); ++i) Run(kCases[i], i);
}

TEST(SaveSync, AReplacementIsSyncedThenPutInPlaceThenItsFolderSynced) {
  TempFolder scratch("tarv-sync");
  ASSERT_FALSE(scratch.Path().empty());
  std::string path = scratch.Path() + "/target.tarv";
  WriteAll(path, kOldBytes);
  struct stat old, folder, now;
  ASSERT_EQ(stat(path.c_str(), &old), 0);
  ASSERT_EQ(stat(scratch.Path().c_str(), &folder), 0);
  Handle handle;
  Node node;
  ASSERT_EQ(Tarv_TreeNodeAttachStaticData(node, kNewText, sizeof(kNewText)), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
  gs_kSyncs.clear();
  gs_pkWatched = &path;
  EXPECT_EQ(Tarv_SaveToFile(handle, path.c_str()), 0);
  gs_pkWatched = nullptr;
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  ASSERT_NE(now.st_ino, old.st_ino) << "not replaced";
  ASSERT_EQ(gs_kSyncs.size(), 2u);
  // The new file, while the old one still stands at the path; then the
  // folder, once the new one stands there.
  EXPECT_FALSE(gs_kSyncs[0].folder);
  EXPECT_EQ(gs_kSyncs[0].synced, now.st_ino);
  EXPECT_EQ(gs_kSyncs[0].watched, old.st_ino);
  EXPECT_TRUE(gs_kSyncs[1].folder);
  EXPECT_EQ(gs_kSyncs[1].synced, folder.st_ino);
  EXPECT_EQ(gs_kSyncs[1].watched, now.st_ino);
}

}  // namespace

// Saves and loads of files. A save replaces the old file only once the new
// one is whole: a save that fails leaves the old file byte for byte and
// nothing beside it, and a save through a symbolic link replaces the file
// it leads to. A load of a file that another process changes meanwhile
// fails or succeeds, and never ends the loading process.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ApiTest.h"
#include "TempFolder.h"

using apitest::Handle;
using apitest::Node;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.' || (std::string(entry->d_name) != "." && std::string(entry->d_name) != ".."))
      names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// A handle holding one program with `bytes` bytes of static data.
void Fill(Handle& handle, size_t bytes) {
  std::vector<char> data(bytes, 'x');
  Node node;
  ASSERT_EQ(Tarv_TreeNodeAttachStaticData(node, data.data(), data.size()), 0);
  ASSERT_EQ(Tarv_InsertTreeNode(handle, node.release()), 0);
}

// In a child of its own mount namespace, with a 64 KiB file system at
// folder: a save that fits, then one that fits nowhere. Exit status 0 when the
// second answered 16 and left the first file as it was and nothing else;
// 77 when no private file system could be had.
int SaveOntoFullFileSystem(const std::string& folder) {
  if (unshare(CLONE_NEWNS) != 0) return 77;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  if (mount("tarv-test", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
  const std::string keep = folder + "/keep.tarv";
  Handle small, large;
  Fill(small, 16 << 10);
  Fill(large, 80 << 10);
  if (Tarv_SaveToFile(small, keep.c_str()) != 0) return 1;
  const std::string before = ReadAll(keep);
  if (Tarv_SaveToFile(large, keep.c_str()) != E_TARV_STATUS_STREAM_ERROR) return 2;
  if (ReadAll(keep) != before) return 3;
  if (Listing(folder) != std::vector<std::string>{"keep.tarv"}) return 4;
  return 0;
}

}  // namespace

TEST(SaveToFile, AFailedSaveKeepsTheOldFileAndLeavesNothing) {
  TempFolder folder("tarv-full");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(SaveOntoFullFileSystem(folder.Path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: first save, 2: second save's answer, 3: old file changed, 4: files left";
}

TEST(SaveToFile, ThroughASymbolicLinkTheLinkStaysAndItsTargetChanges) {
  TempFolder scratch("tarv-link");
  const std::string& folder = scratch.Path();
  const std::string target = folder + "/real.tarv";
  const std::string link = folder + "/link.tarv";
  Handle one, two;
  Fill(one, 16);
  Fill(two, 16);
  Fill(two, 16);
  ASSERT_EQ(Tarv_SaveToFile(one, target.c_str()), 0);
  ASSERT_EQ(symlink("real.tarv", link.c_str()), 0);
  EXPECT_EQ(Tarv_SaveToFile(two, link.c_str()), 0);

  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  Handle loaded;
  ASSERT_EQ(Tarv_LoadByFile(loaded, target.c_str()), 0);
  EXPECT_EQ(loaded.Count(), 2u);
  std::vector<std::string> names = Listing(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.tarv", "real.tarv"}));
}

TEST(LoadByFile, AFileRewrittenDuringTheLoadsNeverEndsTheLoader) {
  TempFolder folder("tarv-rewritten");
  const std::string path = folder.File("rewritten.tarv");
  {
    Handle handle;
    Fill(handle, 4 << 20);
    ASSERT_EQ(Tarv_SaveToFile(handle, path.c_str()), 0);
  }
  const std::string bytes = ReadAll(path);
  constexpr int kRounds = 200;
  // Another process empties the file and writes it again, over and over.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(path.c_str(), O_WRONLY);
    for (int round = 0; fd >= 0 && round < kRounds; ++round) {
      if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) < 0) break;
    }
    _exit(0);
  }
  int loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    Handle handle;
    int status = Tarv_LoadByFile(handle, path.c_str());
    EXPECT_TRUE(status == 0 || status == E_TARV_STATUS_STREAM_ERROR) << status;
    loaded += status == 0;
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  Handle handle;
  EXPECT_EQ(Tarv_LoadByFile(handle, path.c_str()), 0);  // whole again at the end
  RecordProperty("whole loads", loaded);
}

// Shared by the public-interface tests: they see the library only through
// its public header, and its log through the platform log stand-in.
#pragma once
#include <gtest/gtest.h>
#include <log/capture.h>
#include <tarv/tarv.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace apitest {

// Keeps what the library logs while it lives, at a public debug level.
class Log {
 public:
  explicit Log(int level = 2) {
    Tarv_SetDebugLevel(level);
    platform_log::SetEcho(false);
    platform_log::StartCapture();
  }
  ~Log() {
    Tarv_SetDebugLevel(2);
    platform_log::StopCapture();
    platform_log::SetEcho(true);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Lines whose text contains part.
  int Count(const std::string& part) const {
    int n = 0;
    for (const platform_log::Entry& entry : platform_log::Captured())
      if (entry.text.find(part) != std::string::npos) ++n;
    return n;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const platform_log::Entry& entry : platform_log::Captured()) out.push_back(entry.text);
    return out;
  }
  void Clear() { platform_log::StartCapture(); }
};

// One refused (or accepted) call of a table-driven test.
struct Case {
  const char* name;
  std::function<int()> call;
  int expected;
};

// Runs every case in its own log window: 17 comes with one "invalid
// parameter" line, every other answer with none.
inline void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(log.Count("invalid parameter"), c.expected == E_TARV_STATUS_INVALID_PARAMETER ? 1 : 0);
  }
}

// A node that the test owns; released at the end of the scope.
class Node {
 public:
  explicit Node(VQProgramType type = VQ_PROGRAM_ANY) { EXPECT_EQ(Tarv_TreeNodeCreate(type, &m_node), 0); }
  ~Node() {
    if (m_node) Tarv_TreeNodeRelease(m_node);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  Tarv_TreeNode* get() const { return m_node; }
  operator Tarv_TreeNode*() const { return m_node; }  // NOLINT: used as the node itself
  // Hands the caller's reference over (to a handle): no release here.
  Tarv_TreeNode* release() {
    Tarv_TreeNode* node = m_node;
    m_node = nullptr;
    return node;
  }

 private:
  Tarv_TreeNode* m_node = nullptr;
};

// A handle that the test owns.
class Handle {
 public:
  Handle() { EXPECT_EQ(Tarv_CreateHandle(&m_handle), 0); }
  ~Handle() {
    if (m_handle) Tarv_ReleaseHandle(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator Tarv_Handle_s*() const { return m_handle; }  // NOLINT: used as the handle itself
  uint32_t Count() const {
    uint32_t count = 0;
    EXPECT_EQ(Tarv_GetTreeNodeCount(m_handle, &count), 0);
    return count;
  }
  Tarv_TreeNode* At(uint32_t index) const {
    Tarv_TreeNode* node = nullptr;
    EXPECT_EQ(Tarv_GetTreeNode(m_handle, index, &node), 0);
    return node;
  }

 private:
  Tarv_Handle_s* m_handle = nullptr;
};

// Saves the programs of one handle to a buffer and loads them into another.
inline void CopyByBuffer(Tarv_Handle_s* from, Tarv_Handle_s* to) {
  uint32_t size = 0;
  ASSERT_EQ(Tarv_GetBufferSize(from, &size), 0);
  std::vector<char> buffer(size);
  ASSERT_EQ(Tarv_SaveToBuffer(from, buffer.data(), size), 0);
  ASSERT_EQ(Tarv_LoadByBuffer(to, buffer.data(), size), 0);
}

// A command that is not a program, made through the flat functions that the
// library exports beside its public header.
extern "C" Tarv_Command* VQProgram_GetDummyCommand(Tarv_TreeNode* program);
extern "C" int VQProgram_AttachDummyCommand(Tarv_TreeNode* program);

// A command that is not a program, held by a node of its own.
struct NotProgramHolder {
  Node holder;
  Tarv_TreeNode* command = nullptr;
  NotProgramHolder() {
    EXPECT_EQ(VQProgram_AttachDummyCommand(holder), 0);
    command = reinterpret_cast<Tarv_TreeNode*>(VQProgram_GetDummyCommand(holder));
    EXPECT_NE(command, nullptr);
  }
};

}  // namespace apitest

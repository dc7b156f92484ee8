// export_count CALL ROAD N: makes N of the measured calls, for counting
// their instructions under callgrind (see count_exports.sh).
//   CALL: setarg | retainrelease      ROAD: export | direct
//   CALL: pairs                       ROAD: recorded | unrecorded
// The export road calls the library's exported entry points with nothing
// recorded; the direct road calls the driver's entry points themselves.
// The pairs call makes N set-argument + launch pairs through the exported
// entry points (the shared recorded workload), into a pushed node or with
// nothing pushed.
//
// export_count heap N: the heap that recording N pairs into one node keeps,
// per recorded command, beside the same pairs made unrecorded (both measured
// with the node, if any, still alive after the driver has finished).
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Arena.h"
#include "Program.h"
#include "cl/BenchKernel.h"
#include "exports/RecordedPairs.h"
#define TARV_INTERNAL_TYPES
#include "tarv/tarv.h"

namespace {

enum Call { kSetArg, kRetainRelease, kPairs };

void SetKernelArgs(bool viaExport, cl_kernel kernel, int n) {
  auto* const entry = viaExport ? &::clSetKernelArg : VQ::CLSymbols::get().clSetKernelArg;
  int value = 0;
  for (int i = 0; i < n; ++i) entry(kernel, 0, sizeof(value), &value);
}

void RetainReleaseKernel(bool viaExport, cl_kernel kernel, int n) {
  auto* const retain = viaExport ? &::clRetainKernel : VQ::CLSymbols::get().clRetainKernel;
  auto* const release = viaExport ? &::clReleaseKernel : VQ::CLSymbols::get().clReleaseKernel;
  for (int i = 0; i < n; ++i) {
    retain(kernel);
    release(kernel);
  }
}

// n pairs, into the given node when it is not null; the node stays alive.
void Pairs(clbench::Workload& workload, Tarv_TreeNode* node, int n) {
  if (node) Tarv_TreeNodePushStack(node);
  workload.Launches(2 * static_cast<int64_t>(n));
  if (node) Tarv_TreeNodePopStack();
}

// Bytes the heap holds now: small blocks in use, mapped large blocks and
// the command arena's chunks.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + VQ::ArenaBytesHeld();
}

Tarv_TreeNode* NewNode() {
  Tarv_TreeNode* node = nullptr;
  Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node);
  return node;
}

int Heap(int n) {
  static clbench::Workload workload;
  if (!workload.Make()) {
    std::fprintf(stderr, "no OpenCL driver\n");
    return 1;
  }
  Pairs(workload, nullptr, n);  // the driver's own caches reach their size
  size_t before = HeapInUse();
  Pairs(workload, nullptr, n);
  const double unrecorded = static_cast<double>(HeapInUse()) - static_cast<double>(before);
  Tarv_TreeNode* node = NewNode();
  before = HeapInUse();
  Pairs(workload, node, n);
  const double recorded = static_cast<double>(HeapInUse()) - static_cast<double>(before);
  const double commands = 2.0 * n;
  std::printf("recorded %.1f unrecorded %.1f bytes per command\n", recorded / commands, unrecorded / commands);
  Tarv_TreeNodeRelease(node);
  return 0;
}

}  // namespace

// The one function whose instructions are counted. For the pairs call,
// context is the workload and road says whether a node is pushed; the
// node is answered, to be released outside the count.
extern "C" __attribute__((noinline)) Tarv_TreeNode* measured_calls(int call, bool road, void* context, int n) {
  switch (call) {
    case kSetArg:
      SetKernelArgs(road, static_cast<cl_kernel>(context), n);
      return nullptr;
    case kRetainRelease:
      RetainReleaseKernel(road, static_cast<cl_kernel>(context), n);
      return nullptr;
    default: {
      Tarv_TreeNode* node = road ? NewNode() : nullptr;
      Pairs(*static_cast<clbench::Workload*>(context), node, n);
      return node;
    }
  }
}

// Releasing a recorded node, counted on its own (count_exports.sh).
extern "C" __attribute__((noinline)) void measured_release(Tarv_TreeNode* node) {
  if (node) Tarv_TreeNodeRelease(node);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "heap") == 0) return Heap(std::atoi(argv[2]));
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s setarg|retainrelease export|direct N\n", argv[0]);
    std::fprintf(stderr, "       %s pairs recorded|unrecorded N\n", argv[0]);
    std::fprintf(stderr, "       %s heap N\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[3]);
  if (std::strcmp(argv[1], "pairs") == 0) {
    static clbench::Workload workload;
    if (!workload.Make()) {
      std::fprintf(stderr, "no OpenCL driver\n");
      return 1;
    }
    measured_release(measured_calls(kPairs, std::strcmp(argv[2], "recorded") == 0, &workload, n));
    return 0;
  }
  cl_kernel kernel = clbench::MakeKernel();
  if (!kernel) {
    std::fprintf(stderr, "no OpenCL driver\n");
    return 1;
  }
  const int call = std::strcmp(argv[1], "setarg") == 0 ? kSetArg : kRetainRelease;
  measured_calls(call, std::strcmp(argv[2], "export") == 0, kernel, n);
  return 0;
}

// Builds a small program tree, saves it to a file, then in a new process
// loads the file, dumps it as JSON, binds new input and output memory and
// replays it: the recorded host memory copy moves the new input into the new
// output.
//
//   tarv_example            record and save, then replay in a child process
//   tarv_example replay F   load F and replay it (what the child runs)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Config.h"
#include "ContextLocal.h"
#include "Program.h"
#include "VQFunctions.h"

extern char** environ;

namespace {

constexpr int kCount = 8;

int Fail(const char* what, int status) {
  std::fprintf(stderr, "tarv_example: %s failed (%d)\n", what, status);
  return 1;
}

// Records a tree: an input and an output tensor, a copy from one to the
// other, a marker, and a nested program that runs only at initialisation.
int Record(const std::string& path) {
  static float recordedIn[kCount];
  static float recordedOut[kCount];
  const size_t stride[4] = {0, 0, 0, 0};
  const size_t dimension[4] = {1, 1, 1, 1};

  VQ::CProgram* root = VQProgram_Create(VQ_PROGRAM_ANY);
  VQ::CProgram* init = VQProgram_Create(VQ_PROGRAM_INIT);
  int status = VQProgram_AttachInputTensor(root, 0, recordedIn, sizeof(recordedIn), nullptr);
  if (!status) status = VQProgram_AttachOutputTensor(root, 0, recordedOut, sizeof(recordedOut), nullptr);
  if (!status)
    status = VQProgram_AttachMemoryCopy(root, recordedOut, recordedIn, sizeof(recordedIn), stride, stride, dimension);
  if (!status) status = VQProgram_AttachDummyCommand(init);
  if (!status) status = VQProgram_AttachProgram(root, init);
  VQProgram_Release(init);
  if (status) return Fail("building the tree", status);

  VQ::CStream* stream = VQStream_Create();
  VQStream_Insert(stream, root);
  VQProgram_Release(root);  // the stream holds it now
  status = VQStream_SaveToFile(stream, path.c_str());
  VQStream_Release(stream);
  if (status) return Fail("saving", status);
  std::printf("saved %s\n", path.c_str());
  std::fflush(stdout);
  return 0;
}

int Replay(const std::string& path) {
  VQ::CStream* stream = VQStream_Create();
  int status = VQStream_LoadByFile(stream, path.c_str());
  VQ::CProgram* program = status ? nullptr : VQObject_CastToProgram(VQStream_GetObjectOwnership(stream, 0));
  VQStream_Release(stream);
  if (!program) return Fail("loading", status);

  std::string json = path + ".json";
  status = VQProgram_DumpJsonFile(program, json.c_str());
  if (status) return Fail("dumping", status);
  std::ifstream dump(json);
  std::cout << dump.rdbuf() << "\n";

  std::vector<float> input(kCount), output(kCount, 0.0f);
  for (int i = 0; i < kCount; ++i) input[static_cast<size_t>(i)] = 1.5f * static_cast<float>(i);
  status = VQProgram_SetInputHostPtr(program, 0, input.data());
  if (!status) status = VQProgram_SetOutputHostPtr(program, 0, output.data());
  if (status) return Fail("binding", status);

  VQ::CContextLocal context;
  status = program->Run(VQ_PROGRAM_ANY, &context);
  VQProgram_Release(program);
  if (status) return Fail("replaying", status);
  std::printf("replayed in process %d:", static_cast<int>(getpid()));
  for (float value : output) std::printf(" %g", static_cast<double>(value));
  std::printf("\n");
  return output == input ? 0 : Fail("comparing", 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "replay") return Replay(argv[2]);

  char dir[] = "/tmp/tarv-example-XXXXXX";
  if (!mkdtemp(dir)) return Fail("making a folder", 1);
  std::string path = std::string(dir) + "/tree.tarv";
  if (int failed = Record(path)) return failed;

  // The replay runs in a new process, which knows the tree only from the file.
  std::string self = "/proc/self/exe";
  char* childArgv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("replay"), &path[0], nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, childArgv, environ) != 0) return Fail("spawning", 1);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1;
}

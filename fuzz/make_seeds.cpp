// Writes the fuzzer's seed corpus: real record streams saved by the library.
#include <cstdio>
#include <string>

#include "Bool.h"
#include "DummyCommand.h"
#include "Program.h"
#include "Stream.h"
#include "UpdateBool.h"
#include "VQFunctions.h"

namespace {

void Write(const std::string& dir, const char* name, VQ::CStream& stream) {
  char* buffer = nullptr;
  int size = 0;
  if (!stream.Save(buffer, size)) return;
  std::string path = dir + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(buffer, 1, static_cast<size_t>(size), f);
    std::fclose(f);
  }
  delete[] buffer;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  {
    VQ::CStream stream;
    auto* program = new VQ::CProgram();
    program->AttachCommand(new VQ::CDummyCommand());
    stream.Insert(program);
    Write(dir, "program-marker", stream);
  }
  {
    VQ::CStream stream;
    auto* root = new VQ::CProgram(VQ_PROGRAM_EXECUTE);
    root->SetName("root");
    auto* flag = new VQ::CBool();
    auto* guarded = new VQ::CProgram(VQ_PROGRAM_INIT);
    guarded->SetBooleanCondition(flag, true);
    guarded->AttachCommand(new VQ::CDummyCommand());
    root->AttachCommand(guarded);
    root->AttachCommand(new VQ::CUpdateBool(flag, true));
    auto* shared = new VQ::CDummyCommand();
    shared->SetName("shared");
    root->AttachCommand(shared);
    root->AttachCommand(shared);
    stream.Insert(root);
    stream.Insert(new VQ::CProgram(VQ_PROGRAM_END));
    Write(dir, "nested-condition", stream);
  }
  {
    // Data-binding commands and a host memory copy.
    static float in[8], out[8];
    static const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    const size_t stride[4] = {4, 0, 0, 0}, dimension[4] = {2, 1, 1, 1};
    VQ::CProgram* root = VQProgram_Create(VQ_PROGRAM_ANY);
    int fd = 3;
    VQProgram_AttachInputTensor(root, 0, in, sizeof(in), nullptr);
    VQProgram_AttachInputTensor(root, 1, in + 4, 16, &fd);
    VQProgram_AttachOutputTensor(root, 0, out, sizeof(out), nullptr);
    VQProgram_AttachStaticData(root, bytes, sizeof(bytes));
    VQProgram_AttachMemoryCopy(root, out, in, 8, stride, stride, dimension);
    VQ::CStream stream;
    stream.Insert(root);
    VQProgram_Release(root);
    Write(dir, "data-binding", stream);
  }
  {
    // 24 programs, each holding the next in both slots: 1.4 KB whose runs
    // would make 2^24 - 1 visits; the load refuses it.
    VQ::CStream stream;
    auto* top = new VQ::CProgram();
    VQ::CProgram* level = top;
    for (int i = 1; i < 24; ++i) {
      auto* below = new VQ::CProgram();
      level->AttachCommand(below);
      level->AttachCommand(below);
      level = below;
    }
    stream.Insert(top);
    Write(dir, "shared-chain", stream);
  }
  return 0;
}

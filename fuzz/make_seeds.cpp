// Writes the fuzzer's seed corpus: real record streams saved by the library.
#include <cstdio>
#include <string>

#include "Bool.h"
#include "DummyCommand.h"
#include "Program.h"
#include "Stream.h"
#include "UpdateBool.h"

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
  return 0;
}

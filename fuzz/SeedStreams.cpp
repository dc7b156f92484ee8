// The seed streams: real record streams saved by the library.
#include "SeedStreams.h"

#include "Bool.h"
#include "DummyCommand.h"
#include "Program.h"
#include "UpdateBool.h"
#include "VQFunctions.h"

// Builds three small program trees, each inserted into a stream local to its own block and passed
// to the callback before that block ends. They grow from a lone command, through nesting, a run
// condition and sharing, to commands that carry host addresses and sizes.
void BuildSeedStreams(const std::function<void(const char* name, VQ::CStream& stream)>& use) {
  {
    VQ::CStream stream;
    auto* program = new VQ::CProgram();
    program->AttachCommand(new VQ::CDummyCommand());
    stream.Insert(program);
    use("program-marker", stream);
  }
  {
    VQ::CStream stream;
    auto* root = new VQ::CProgram(VQ_PROGRAM_EXECUTE);
    root->SetName("root");
    auto* flag = new VQ::CBool();
    auto* guarded = new VQ::CProgram(VQ_PROGRAM_INIT);
    // The same flag object is the condition here and the target of the update command attached
    // after guarded, so the stream holds two links to one object.
    guarded->SetBooleanCondition(flag, true);
    guarded->AttachCommand(new VQ::CDummyCommand());
    root->AttachCommand(guarded);
    root->AttachCommand(new VQ::CUpdateBool(flag, true));
    auto* shared = new VQ::CDummyCommand();
    shared->SetName("shared");
    root->AttachCommand(shared);
    // Attaching the same object again puts one command in two slots of root.
    root->AttachCommand(shared);
    stream.Insert(root);
    stream.Insert(new VQ::CProgram(VQ_PROGRAM_END));
    use("nested-condition", stream);
  }
  {
    // Data-binding commands and a host memory copy.
    static float in[8], out[8];
    static const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    const size_t stride[4] = {4, 0, 0, 0}, dimension[4] = {2, 1, 1, 1};
    VQ::CProgram* root = VQProgram_Create(VQ_PROGRAM_ANY);
    int fd = 3;
    VQProgram_AttachInputTensor(root, 0, in, sizeof(in), nullptr);
    // Starts at byte 16 of the 32 in the array, so this tensor overlaps the second half of input
    // 0.
    VQProgram_AttachInputTensor(root, 1, in + 4, 16, &fd);
    VQProgram_AttachOutputTensor(root, 0, out, sizeof(out), nullptr);
    VQProgram_AttachStaticData(root, bytes, sizeof(bytes));
    // Two blocks of 8 bytes, 4 bytes apart, cover bytes 0 to 11, within both 32-byte arrays.
    VQProgram_AttachMemoryCopy(root, out, in, 8, stride, stride, dimension);
    VQ::CStream stream;
    stream.Insert(root);
    // Comes after the insert because the stream still needs root in the callback below.
    VQProgram_Release(root);
    use("data-binding", stream);
  }
}

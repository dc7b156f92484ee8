// A program built from source on the real driver, its binary taken, the
// whole launch recorded with the bit-true switch on, saved, and replayed
// in a fresh process, where every recorded handle is foreign.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "Config.h"
#include "ContextGlobal.h"
#include "JobQ.h"
#include "ProgramTestSupport.h"
#include "Status.h"
#include "VQFunctions.h"
#include "WorkerWait.h"
#include "cl/CLBuildProgram.h"
#include "cl/CLCreateKernel.h"
#include "cl/CLCreateProgramWithBinary.h"
#include "cl/CLCreateProgramWithSource.h"
#include "cl/CLEnqueueNDRangeKernel.h"
#include "cl/CLSetKernelArg.h"

namespace {

using progtest::Handle;
using progtest::Raw;

// out[i] = in[i + 1 in the work-group] * factor + OFFSET, through local memory.
const char kSource[] = R"(
#ifndef OFFSET
#define OFFSET 0.0f
#endif
kernel void scale(global const float* in, global float* out, float factor, local float* scratch) {
  size_t l = get_local_id(0);
  scratch[l] = in[get_global_id(0)] * factor;
  barrier(CLK_LOCAL_MEM_FENCE);
  out[get_global_id(0)] = scratch[(l + 1) % get_local_size(0)] + OFFSET;
}
)";
// Overrides the default of 0.0f in the source. If a replay lost the build options, each output
// would be 1.0 too small.
const char kOptions[] = "-DOFFSET=1.0f";
constexpr size_t kCount = 256;
constexpr size_t kLocal = 64;
constexpr float kFactor = 3.0f;

std::vector<float> Input() {
  std::vector<float> in(kCount);
  // Multiples of 0.5 from -20 to 107.5 are exact in a float, and so are the products with 3 and
  // the added 1. The results can therefore be compared for equality.
  for (size_t i = 0; i < kCount; ++i) in[i] = 0.5f * static_cast<float>(i) - 20.0f;
  return in;
}

// Computes on the host what the kernel computes. For factor 3, item 0 reads in[1] = -19.5 and
// gives -57.5; item 63 wraps round to in[0] = -20 and gives -59; item 64 starts the next group,
// reads in[65] = 12.5 and gives 38.5.
std::vector<float> Expected(float factor) {
  std::vector<float> in = Input(), out(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    // The integer division rounds down to the first index of the work-group, for example 130 / 64
    // * 64 = 128.
    size_t group = i / kLocal * kLocal;
    out[i] = in[group + (i - group + 1) % kLocal] * factor + 1.0f;
  }
  return out;
}

// The recorded handles the replay binds to live objects, in file order.
enum Recorded { kContext, kDevice, kQueue, kIn, kOut, kKernel, kProgram, kRecordedCount };

// Enters a memory object the way a recorded buffer creation does.
void NoteRecordedMemory(cl_mem memory) {
  // While recording, the recorded object is itself the live one, so the handle maps to itself. The
  // entry goes into the global map, not into a replay's CContextLocal.
  VQ::CContextGlobal::GetInstance().UseResMap(
      [memory](VQ::CResourceMap& map) { VQResMap_Set(map, memory, memory, 0); });
}

class ProgramReplay : public ::testing::Test {
 protected:
  void TearDown() override {
    // The switch outlives the test object, so it is turned off here even when Record stopped
    // halfway. The null checks below serve the same case.
    VQConfig_DebugBitTrue(false);
    for (cl_mem buffer : m_buffers) VQ::clReleaseMemObject(buffer);
    if (m_kernel) VQ::clReleaseKernel(m_kernel);
    if (m_program) VQ::clReleaseProgram(m_program);
    m_device.Close();
  }

  // Records the whole run into two trees, one creating the program from
  // source and one from the binary taken from it.
  void Record(VQ::CProgram* fromSource, VQ::CProgram* fromBinary) {
    ASSERT_TRUE(m_device.Open());
    cl_int error = CL_SUCCESS;
    const char* sources[] = {kSource};
    m_program = VQ::clCreateProgramWithSource(m_device.context, 1, sources, nullptr, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    VQ::CPointer<VQ::CCLCreateProgramWithSource> source = new VQ::CCLCreateProgramWithSource();
    EXPECT_EQ(source->Record(m_device.context, 1, sources, nullptr, m_program), 0);
    // The driver is called first and the command recorded after it, as Record needs the resulting
    // handles and state. The binary further down exists only once this build has succeeded.
    ASSERT_EQ(VQ::clBuildProgram(m_program, 1, &m_device.device, kOptions, nullptr, nullptr), CL_SUCCESS);
    VQ::CPointer<VQ::CCLBuildProgram> build = new VQ::CCLBuildProgram();
    EXPECT_EQ(build->Record(m_program, 1, &m_device.device, kOptions), 0);
    VQ::CPointer<VQ::CCLCreateProgramWithBinary> binary = new VQ::CCLCreateProgramWithBinary();
    ASSERT_EQ(source->UpdateCLCreateProgramWithBinary(binary), 0);
    ASSERT_EQ(binary->GetBinaries().size(), 1u);
    EXPECT_FALSE(binary->GetBinaries()[0].empty());
    // The binary command stands for the same recorded program handle as the source command, so all
    // later commands fit either tree unchanged.
    EXPECT_EQ(binary->GetCLProgram(), m_program);

    m_kernel = VQ::clCreateKernel(m_program, "scale", &error);
    ASSERT_EQ(error, CL_SUCCESS);
    VQ::CPointer<VQ::CCLCreateKernel> kernel = new VQ::CCLCreateKernel();
    kernel->Record(m_program, "scale", m_kernel);

    std::vector<float> in = Input();
    m_buffers = {m_device.Buffer(kCount * sizeof(float), in.data()), m_device.Buffer(kCount * sizeof(float))};
    for (cl_mem buffer : m_buffers) NoteRecordedMemory(buffer);
    // Must be on before the launch is recorded, because that is when the golden data are taken.
    VQConfig_DebugBitTrue(true);
    // The build belongs to both trees: OpenCL wants a program made from a binary built as well
    // before kernels are created from it.
    std::vector<VQ::CPointer<VQ::CCommand>> commands = {build.Get(), kernel.Get()};
    float factor = kFactor;
    struct Arg {
      size_t size;
      const void* value;
    } args[] = {{sizeof(cl_mem), &m_buffers[0]},
                {sizeof(cl_mem), &m_buffers[1]},
                {sizeof(float), &factor},
                {kLocal * sizeof(float), nullptr}};
    // The arguments cover the kinds a replay must tell apart: two memory handles to translate, a
    // scalar to pass as it is, and local memory, which has a size of 64 floats and a null value.
    for (cl_uint i = 0; i < 4; ++i) {
      ASSERT_EQ(VQ::clSetKernelArg(m_kernel, i, args[i].size, args[i].value), CL_SUCCESS);
      VQ::CPointer<VQ::CCLSetKernelArg> arg = new VQ::CCLSetKernelArg();
      arg->Record(m_kernel, i, args[i].size, args[i].value);
      commands.push_back(arg.Get());
    }
    size_t global = kCount, local = kLocal;
    // The launch runs before it is recorded, so the golden data of the output buffer hold its
    // results.
    ASSERT_EQ(VQ::clEnqueueNDRangeKernel(m_device.queue, m_kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr),
              CL_SUCCESS);
    VQ::CPointer<VQ::CCLEnqueueNDRangeKernel> launch = new VQ::CCLEnqueueNDRangeKernel();
    EXPECT_EQ(launch->Record(m_device.queue, m_kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr), 0);
    EXPECT_EQ(launch->GetCLProgram(), m_program);
    // One entry for each buffer argument; the scalar and the local memory have none.
    ASSERT_EQ(launch->GetGoldenData().size(), 2u);
    commands.push_back(launch.Get());
    EXPECT_EQ(m_device.Read(m_buffers[1], kCount), Expected(kFactor));

    // The creating command goes in first, since a replay must have the program before the shared
    // commands build it and use it. Both trees then refer to the same command objects.
    fromSource->AttachCommand(source);
    fromBinary->AttachCommand(binary);
    for (VQ::CCommand* command : commands) {
      fromSource->AttachCommand(command);
      fromBinary->AttachCommand(command);
    }
  }

  // The order must match the Recorded enum, because the replaying process reads the values back by
  // those indices.
  std::vector<uint64_t> RecordedHandles() const {
    return {Raw(m_device.context), Raw(m_device.device), Raw(m_device.queue), Raw(m_buffers[0]),
            Raw(m_buffers[1]),     Raw(m_kernel),        Raw(m_program)};
  }

  progtest::Device m_device;
  cl_program m_program = nullptr;
  cl_kernel m_kernel = nullptr;
  std::vector<cl_mem> m_buffers;
};

TEST_F(ProgramReplay, RecordedTreesReplayInAFreshProcess) {
  VQ::CPointer<VQ::CProgram> fromSource = new VQ::CProgram();
  VQ::CPointer<VQ::CProgram> fromBinary = new VQ::CProgram();
  // Record uses ASSERT, which leaves just that function; this stops the test before it saves
  // half-recorded trees.
  ASSERT_NO_FATAL_FAILURE(Record(fromSource, fromBinary));
  TempFolder folder("tarv-program");
  const std::string& dir = folder.Path();
  ASSERT_TRUE(progtest::SaveFile(fromSource, dir + "/source.tarv"));
  ASSERT_TRUE(progtest::SaveFile(fromBinary, dir + "/binary.tarv"));
  progtest::WriteValues(dir + "/handles", RecordedHandles());
  // These names must match the ProgramReplayChild tests below. A new child test has to be added
  // here to get its run in a fresh process.
  for (const char* test :
       {"BothTreesComputeTheRecordedResult", "GoldenDataLinkAfterTheLoad", "BitTrueCheckPassesOnTheRecordedInputs",
        "BitTrueCheckCatchesAPerturbedScalar", "BitTrueCheckCatchesPerturbedGoldenData",
        "BitTrueCheckCatchesAnotherSize", "WithoutTheSwitchNothingIsCompared", "ProfiledLaunchWritesItsProfileLine"})
    EXPECT_TRUE(progtest::RunInFreshProcess(std::string("ProgramReplayChild.") + test, dir)) << test;
}

TEST_F(ProgramReplay, SourcesDumpToOneFilePerProgram) {
  VQ::CPointer<VQ::CProgram> fromSource = new VQ::CProgram();
  VQ::CPointer<VQ::CProgram> fromBinary = new VQ::CProgram();
  ASSERT_NO_FATAL_FAILURE(Record(fromSource, fromBinary));
  TempFolder folder("tarv-program");
  // The closing slash is needed, as the dump puts the folder, the prefix, the program's handle and
  // ".cl" together without a separator.
  std::string dir = folder.Path() + "/";
  ASSERT_EQ(VQUtils_DumpCLProgramSources(fromSource, "prog_", dir.c_str()), 0);
  std::ifstream file(dir + "prog_" + progtest::Pointer(m_program) + ".cl");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), kSource);
  EXPECT_EQ(VQUtils_DumpCLProgramSources(fromSource, nullptr, dir.c_str()), E_TARV_STATUS_INVALID_PARAMETER);
}

// ---- the replay half ---------------------------------------------------------

class ProgramReplayChild : public ::testing::Test {
 protected:
  void SetUp() override {
    REPLAY_CHILD_ONLY();
    m_dir = progtest::ReplayDir();
    m_handles = progtest::ReadValues(m_dir + "/handles");
    // A file with fewer or more values than the enum would bind the wrong handles, so the test
    // stops here.
    ASSERT_EQ(m_handles.size(), static_cast<size_t>(kRecordedCount));
    ASSERT_TRUE(m_device.Open());
  }
  void TearDown() override {
    VQConfig_DebugBitTrue(false);
    for (cl_mem buffer : m_buffers) VQ::clReleaseMemObject(buffer);
    m_buffers.clear();
    m_device.Close();
  }

  // Binds the recorded context, device, queue and buffers to live ones;
  // the output buffer holds outFloats values.
  void Bind(VQ::CContextLocal& context, size_t outFloats = kCount) {
    std::vector<float> in = Input();
    // The previous list is overwritten, so a test that reads results after one replay and starts
    // another releases the first buffers itself.
    m_buffers = {m_device.Buffer(kCount * sizeof(float), in.data()), m_device.Buffer(outFloats * sizeof(float))};
    // The recorded program and kernel are left unbound: the replay creates them and enters them
    // under their recorded handles.
    VQResMap_Set(context.m_kResMap, Handle<cl_context>(m_handles[kContext]), m_device.context, 0);
    VQResMap_Set(context.m_kResMap, Handle<cl_device_id>(m_handles[kDevice]), m_device.device, 0);
    VQResMap_Set(context.m_kResMap, Handle<cl_command_queue>(m_handles[kQueue]), m_device.queue, 0);
    VQResMap_Set(context.m_kResMap, Handle<cl_mem>(m_handles[kIn]), m_buffers[0], 0);
    VQResMap_Set(context.m_kResMap, Handle<cl_mem>(m_handles[kOut]), m_buffers[1], 0);
  }

  // Releases the program and kernel the replay made.
  void ReleaseCreated(VQ::CContextLocal& context) {
    cl_kernel kernel = VQResMap_Get(context.m_kResMap, Handle<cl_kernel>(m_handles[kKernel]));
    if (kernel) {
      cl_program program = nullptr;
      // The program is reached through the kernel and must be asked for before the kernel is
      // released. The query adds no reference, so the one release below is for the reference the
      // replay created.
      VQ::clGetKernelInfo(kernel, CL_KERNEL_PROGRAM, sizeof(program), &program, nullptr);
      VQ::clReleaseKernel(kernel);
      if (program) VQ::clReleaseProgram(program);
    }
  }

  int Replay(const char* file, size_t outFloats = kCount, VQ::CProgram** keep = nullptr) {
    VQ::CPointer<VQ::CProgram> program = progtest::LoadProgramFile(m_dir + "/" + file);
    EXPECT_TRUE(program);
    if (!program) return -1;
    // The edit changes the loaded tree in memory, after the load and before the run. The saved
    // file stays as it was for the other tests.
    if (m_edit) m_edit(program);
    // Each replay starts from a new map, so no program or kernel of an earlier one can stand in
    // for one that this replay failed to create.
    VQ::CContextLocal context;
    Bind(context, outFloats);
    int status = program->Run(VQ_PROGRAM_ANY, &context);
    ReleaseCreated(context);
    return status;
  }

  // Finds the argument by its kernel index, not by its place in the tree, and gives that place in
  // slot so that the caller can replace the command. When nothing matches, the result is null and
  // slot keeps its value.
  VQ::CCLSetKernelArg* ArgumentCommand(VQ::CProgram* program, cl_uint index, int* slot) {
    for (int i = 0; i < program->GetCommandCount(); ++i) {
      auto* arg = VQ::ObjectCast<VQ::CCLSetKernelArg>(program->GetCommand(i).Get());
      if (arg && arg->GetIndex() == index) {
        *slot = i;
        return arg;
      }
    }
    return nullptr;
  }

  VQ::CCLEnqueueNDRangeKernel* Launch(VQ::CProgram* program) {
    std::vector<VQ::CObject*> found;
    program->GetAllObjectsByNameRTTI(found, nullptr, &VQ::CCLEnqueueNDRangeKernel::ms_kRTTI, false);
    // Null for no launch and for several, so a test never picks one of many by chance. The cast
    // relies on the type filter of the search above.
    return found.size() == 1 ? static_cast<VQ::CCLEnqueueNDRangeKernel*>(found[0]) : nullptr;
  }

  std::string m_dir;
  std::vector<uint64_t> m_handles;
  progtest::Device m_device;
  std::vector<cl_mem> m_buffers;
  // Empty unless a test sets it, in which case Replay calls it once per replay.
  std::function<void(VQ::CProgram*)> m_edit;
};

TEST_F(ProgramReplayChild, BothTreesComputeTheRecordedResult) {
  for (const char* file : {"source.tarv", "binary.tarv"}) {
    SCOPED_TRACE(file);
    VQ::CContextLocal context;
    ASSERT_EQ(Replay(file), 0);
    EXPECT_EQ(m_device.Read(m_buffers[1], kCount), Expected(kFactor));
    // The next Replay fills m_buffers anew, so these are released once their content has been
    // compared.
    for (cl_mem buffer : m_buffers) VQ::clReleaseMemObject(buffer);
    m_buffers.clear();
  }
}

TEST_F(ProgramReplayChild, GoldenDataLinkAfterTheLoad) {
  VQ::CPointer<VQ::CProgram> program = progtest::LoadProgramFile(m_dir + "/binary.tarv");
  ASSERT_TRUE(program);
  VQ::CCLEnqueueNDRangeKernel* launch = Launch(program);
  ASSERT_TRUE(launch);
  ASSERT_EQ(launch->GetGoldenData().size(), 2u);
  // The pairs follow the order of the kernel arguments and still name the recorded handles, which
  // the replay has to translate to live ones.
  EXPECT_EQ(launch->GetGoldenData()[0].m_mem, Handle<cl_mem>(m_handles[kIn]));
  EXPECT_EQ(launch->GetGoldenData()[1].m_mem, Handle<cl_mem>(m_handles[kOut]));
  for (const VQ::CGoldenPair& pair : launch->GetGoldenData()) {
    ASSERT_TRUE(pair.m_kData);
    EXPECT_EQ(pair.m_kData->GetDataSize(), kCount * sizeof(float));
  }
  // The output's golden data hold the values after the recorded launch: the first is -57.5, not
  // the buffer's content before it.
  const float* golden = reinterpret_cast<const float*>(launch->GetGoldenData()[1].m_kData->GetData());
  EXPECT_EQ(std::vector<float>(golden, golden + kCount), Expected(kFactor));
}

TEST_F(ProgramReplayChild, BitTrueCheckPassesOnTheRecordedInputs) {
  VQConfig_DebugBitTrue(true);
  EXPECT_EQ(Replay("binary.tarv"), 0);
  EXPECT_EQ(Replay("source.tarv"), 0);
}

TEST_F(ProgramReplayChild, BitTrueCheckCatchesAPerturbedScalar) {
  VQConfig_DebugBitTrue(true);
  m_edit = [this](VQ::CProgram* program) {
    int slot = -1;
    VQ::CCLSetKernelArg* factor = ArgumentCommand(program, 2, &slot);
    ASSERT_TRUE(factor);
    VQ::CPointer<VQ::CCLSetKernelArg> other = new VQ::CCLSetKernelArg();
    // 3 becomes 4.5, so the first output is -19.5 * 4.5 + 1 = -86.75 where the golden data hold
    // -57.5.
    float perturbed = kFactor * 1.5f;
    other->Record(factor->GetCLKernel(), 2, sizeof(perturbed), &perturbed);
    // Put into the same slot, so the new value is set before the launch and nothing sets the old
    // one afterwards.
    program->SetCommand(slot, other);
  };
  EXPECT_EQ(Replay("binary.tarv"), E_TARV_STATUS_COMPARE_MISMATCH);
}

TEST_F(ProgramReplayChild, BitTrueCheckCatchesPerturbedGoldenData) {
  VQConfig_DebugBitTrue(true);
  m_edit = [this](VQ::CProgram* program) {
    VQ::CCLEnqueueNDRangeKernel* launch = Launch(program);
    ASSERT_TRUE(launch && launch->GetGoldenData().size() == 2);
    float* golden = reinterpret_cast<float*>(launch->GetGoldenData()[1].m_kData->GetData());
    // Here the replay computes the right result and the golden data are wrong: 37 of the 256
    // values, at indices 0, 7 and so on up to 252, are raised by 5.
    for (size_t i = 0; i < kCount; i += 7) golden[i] += 5.0f;
  };
  EXPECT_EQ(Replay("binary.tarv"), E_TARV_STATUS_COMPARE_MISMATCH);
}

TEST_F(ProgramReplayChild, BitTrueCheckCatchesAnotherSize) {
  VQConfig_DebugBitTrue(true);
  // The live output buffer has 2048 bytes against 1024 of golden data. This gets a status of its
  // own, distinct from that of differing contents, though the kernel still writes the same 256
  // values.
  EXPECT_EQ(Replay("binary.tarv", kCount * 2), E_TARV_STATUS_SIZE_MISMATCH);
}

TEST_F(ProgramReplayChild, WithoutTheSwitchNothingIsCompared) {
  m_edit = [this](VQ::CProgram* program) {
    float* golden = reinterpret_cast<float*>(Launch(program)->GetGoldenData()[1].m_kData->GetData());
    // Combines both faults, altered golden data and a doubled buffer. Either would fail with the
    // switch on, so 0 shows that neither size nor content was looked at.
    golden[0] += 5.0f;
  };
  EXPECT_EQ(Replay("binary.tarv", kCount * 2), 0);
}

TEST_F(ProgramReplayChild, ProfiledLaunchWritesItsProfileLine) {
  ASSERT_EQ(VQConfig_StartProfileCL(), 0);
  EXPECT_EQ(Replay("binary.tarv"), 0);
  // The profile line comes through the job queue, so the worker has to finish before profiling
  // ends and the file is written.
  WaitForWorker(VQ::CThreadJobQ::GetInstance());
  std::string path = m_dir + "/profile.log";
  ASSERT_EQ(VQConfig_EndProfileCL(path.c_str()), 0);
  std::ifstream file(path);
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  // The handles expected in the line are the recorded ones, not those the replay created, so a
  // line can be matched to the recorded trace.
  std::string named = ", program=" + progtest::Pointer(Handle<void*>(m_handles[kProgram])) +
                      ", kernel=" + progtest::Pointer(Handle<void*>(m_handles[kKernel])) +
                      ", name=scale, option=" + kOptions;
  // The times differ from run to run, so the test checks how the line starts, that it has a time
  // field, and its exact end.
  EXPECT_EQ(line.rfind("queued=", 0), 0u) << line;
  EXPECT_NE(line.find(", time="), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - named.size()), named);
  EXPECT_FALSE(std::getline(file, line)) << "one launch, one line";
}

}  // namespace

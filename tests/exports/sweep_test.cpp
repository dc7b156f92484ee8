// Every exported OpenCL entry point, through a stand-in driver that keeps
// what it receives: each passes every argument unchanged and in order (a
// value of its own per argument), and hands back the driver's result and
// out-values unchanged, on success and on failure, with and without a node
// on the calling thread's recording stack.
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ContextTls.h"
#include "LogCapture.h"
#include "Program.h"
#include "fakes/SweepDriver.h"

namespace {

// Memory the pointer arguments point into: one zeroed slot per argument.
// A slot for a list of pointers (strings, binaries, handles) holds pointers
// to zeroed memory, so whatever reads the list finds empty strings and
// null-filled objects rather than null pointers.
struct Arena {
  alignas(64) unsigned char slots[16][1024];
};
alignas(64) const unsigned char gs_zeros[4096] = {};

// A value of its own for argument i: small numbers, so that whatever
// recording does with a count or a size stays inside the arena.
template <typename T>
T MakeArgument(Arena& arena, size_t i) {
  const uint64_t own = i + 1;
  if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    return reinterpret_cast<T>(static_cast<uintptr_t>(0xF000000u + own));
  } else if constexpr (std::is_pointer_v<T>) {
    if constexpr (std::is_pointer_v<std::remove_cv_t<std::remove_pointer_t<T>>>) {
      const void** list = reinterpret_cast<const void**>(&arena.slots[i][0]);
      for (size_t k = 0; k < sizeof(arena.slots[i]) / sizeof(void*); ++k) list[k] = gs_zeros;
    }
    return reinterpret_cast<T>(&arena.slots[i][0]);
  } else {
    return static_cast<T>(own);
  }
}

// What the caller finds through an argument after the call: the value of a
// writable event, error-code, count or size pointer; 0 for anything else.
template <typename T>
uint64_t ReadBack(T argument) {
  if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_pointer_t<T>;
    if constexpr (std::is_same_v<Pointee, cl_event> || std::is_same_v<Pointee, cl_int> ||
                  std::is_same_v<Pointee, cl_uint> || std::is_same_v<Pointee, size_t>)
      return SweepBits(*argument);
  }
  return 0;
}

struct Observed {
  std::vector<uint64_t> arguments;
  std::vector<uint64_t> readBack;
  uint64_t returned = 0;
};

template <typename R, typename... A, size_t... I>
Observed CallWithOwnValues(R(CL_API_CALL* entry)(A...), std::index_sequence<I...>) {
  [[maybe_unused]] static Arena arena;
  arena = Arena{};
  std::tuple<A...> arguments{MakeArgument<A>(arena, I)...};
  Observed observed;
  observed.arguments = {SweepBits(std::get<I>(arguments))...};
  if constexpr (std::is_void_v<R>)
    std::apply(entry, arguments);
  else
    observed.returned = SweepBits(std::apply(entry, arguments));
  observed.readBack = {ReadBack(std::get<I>(arguments))...};
  return observed;
}

template <typename R, typename... A>
Observed CallWithOwnValues(R(CL_API_CALL* entry)(A...)) {
  return CallWithOwnValues(entry, std::index_sequence_for<A...>{});
}

enum class Kind { RECORDED, ANSWERS_3, NEVER };

// What the attach list says an entry's attach function does.
Kind KindOf(const std::string& name, bool handed) {
  static const std::set<std::string> recorded = {
#define CL_ATTACH(attach, params, args, refused, programRefused) "cl" #attach,
#include "cl/CLAttach.def"
#undef CL_ATTACH
  };
  if (!handed) return Kind::NEVER;
  return recorded.count(name) ? Kind::RECORDED : Kind::ANSWERS_3;
}

struct Entry {
  const char* name;
  Kind kind;
  bool returnsObject;  // a created object, a mapped or an allocated pointer
  Observed (*call)();
};

const Entry kEntries[] = {
#define CL_ENTRY(shape, ret, name, params, args, kind, attach)                                            \
  {#name, KindOf(#name, std::string(#kind) == "ATTACH"),                                                  \
   std::string(#shape) == "CREATE" || std::string(#shape) == "MAP" || std::string(#shape) == "SVM_ALLOC", \
   [] { return CallWithOwnValues(&::name); }},
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY
};

SweepCall TheCallOf(const std::string& name, std::vector<SweepCall>& calls) {
  SweepCall found;
  int count = 0;
  for (const SweepCall& call : calls) {
    if (call.name != name) continue;
    found = call;
    ++count;
  }
  EXPECT_EQ(count, 1) << name << " reached the driver " << count << " times";
  return found;
}

class Sweep : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  void SetUp() override { ASSERT_TRUE(driver_.Load()) << dlerror(); }

  SweepControls driver_;
};

TEST_P(Sweep, EveryEntryPointPassesItsCallThroughUnchanged) {
  const bool succeed = std::get<0>(GetParam());
  const bool recording = std::get<1>(GetParam());
  VQ::CPointer<VQ::CProgram> node(new VQ::CProgram());
  if (recording) VQ::CContextTls::GetInstance()->m_kProgramStack.Push(node.Get());
  LogCapture log;
  int index = 0;
  for (const Entry& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    const cl_int status = succeed ? CL_SUCCESS : -1000 - index;
    driver_.setEntry(index, status);
    std::vector<SweepCall> discarded;
    driver_.takeCalls(&discarded);
    const Observed observed = entry.call();
    std::vector<SweepCall> calls;
    driver_.takeCalls(&calls);
    const SweepCall call = TheCallOf(entry.name, calls);
    EXPECT_EQ(call.arguments, observed.arguments);
    EXPECT_EQ(call.stored, observed.readBack);
    EXPECT_EQ(call.returned, observed.returned);
    ++index;
  }
  if (recording) VQ::CContextTls::GetInstance()->m_kProgramStack.Pop();
  // Without a node nothing is said; with one, each entry point says what
  // became of its call.
  if (!recording) {
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
    EXPECT_EQ(node->GetCommandCount(), 0);
    return;
  }
  for (const Entry& entry : kEntries) {
    const std::string name = std::string("'") + entry.name + "'";
    const std::vector<std::string> failed = log.Matching(name + " record failed (");
    const std::vector<std::string> never = log.Matching(name + " will not be implemented in Tarv.");
    EXPECT_EQ(never.size(), entry.kind == Kind::NEVER ? 1u : 0u) << entry.name;
    if (entry.kind == Kind::ANSWERS_3) {
      ASSERT_EQ(failed.size(), 1u) << entry.name;
      EXPECT_NE(failed[0].find(name + " record failed (3)."), std::string::npos) << failed[0];
    }
    if (entry.kind == Kind::NEVER) {
      EXPECT_TRUE(failed.empty()) << entry.name;
    }
    // A call the driver failed hands over a null object, which recording
    // refuses.
    if (entry.kind == Kind::RECORDED && entry.returnsObject && !succeed) {
      ASSERT_EQ(failed.size(), 1u) << entry.name;
      EXPECT_NE(failed[0].find(name + " record failed (17)."), std::string::npos) << failed[0];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DriverAnswers, Sweep, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& answer) {
                           return std::string(std::get<0>(answer.param) ? "Success" : "Failure") +
                                  (std::get<1>(answer.param) ? "Recording" : "NotRecording");
                         });

TEST(Registry, SaysWhatBecomesOfEveryEntryPoint) {
  int counts[3] = {};
  for (const Entry& entry : kEntries) ++counts[static_cast<int>(entry.kind)];
  EXPECT_EQ(counts[static_cast<int>(Kind::RECORDED)], 37);
  EXPECT_EQ(counts[static_cast<int>(Kind::ANSWERS_3)], 43);
  EXPECT_EQ(counts[static_cast<int>(Kind::NEVER)], 21);
  for (const Entry& entry : kEntries) {
    const bool query = std::strncmp(entry.name, "clGet", 5) == 0;
    if (query) {
      EXPECT_EQ(entry.kind, Kind::NEVER) << entry.name;
    }
  }
}

}  // namespace

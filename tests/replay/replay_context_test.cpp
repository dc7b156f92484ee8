// The replay context: address map rules, handle map rules, extra context
// properties.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ContextLocal.h"

namespace {

using VQ::CBufferMap;
using Address = CBufferMap::Address;

// Recorded addresses start at A, live ones at L or L2. The two live bases lie 0x40000 apart, so a
// lookup answered from the wrong range gives a clearly different value.
constexpr Address A = 0x10000;
constexpr Address L = 0x50000;
constexpr Address L2 = 0x90000;
// Only 0x100 bytes remain from here to the end of the 64-bit space. A range of 0x200 bytes would
// have a wrapped end of 0x100, and computing it that way would falsely cover or evict the range at
// 0x10.
constexpr Address kTop = 0xFFFFFFFFFFFFFF00ull;

// Set and Map differ when the new range lies inside an existing one: Set evicts the older range it
// overlaps, while Map keeps the enclosing range underneath and answers from the inner one first.
enum class Op { Set, Map, Erase, Decrement };

// Erase and Decrement steps look only at the address, so their live and size stay 0.
struct Step {
  Op op;
  Address address;
  Address live;
  uint64_t size;
};

struct Lookup {
  Address address;
  Address expected;  // 0: no live address
};

// The start must be the exact key of the entry, not just an address inside it, because the test
// fetches it with GetEntry.
struct Entry {
  Address start;
  uint64_t size;
  uint32_t count;
};

// The steps run in order on a fresh map, and the lookups and entries describe the state after the
// last step, not anything in between.
struct AddressCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<Lookup> lookups;
  std::vector<Entry> entries;  // the whole map afterwards
};

Step Set(Address address, Address live, uint64_t size) { return {Op::Set, address, live, size}; }
Step Map(Address address, Address live, uint64_t size) { return {Op::Map, address, live, size}; }
Step Erase(Address address) { return {Op::Erase, address, 0, 0}; }
Step Decrement(Address address) { return {Op::Decrement, address, 0, 0}; }

// A case's description as a test name.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  std::string name;
  // GoogleTest accepts only letters, digits and underscores in parameter names, so "size 0 is
  // stored" becomes "size_0_is_stored". Two descriptions that differ only in punctuation would
  // collide and must be avoided. The cast is needed because isalnum is undefined for negative char
  // values.
  for (char c : param.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The result is a number in pointer form; the tests compare it and never read through it.
const void* P(Address address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

const std::vector<AddressCase>& AddressCases() {
  // Ranges are half open. In "overlap from below evicts", 129 bytes from A reach A + 128, the
  // first byte of the older range, so one shared byte evicts all of it; with 128 bytes they would
  // merely touch and both stay. In the re-entry case, A + 16 lies inside the range and live base
  // and size are equal, so the covering entry's count rises to 2 and A + 16 still maps to L + 16.
  static const std::vector<AddressCase> cases = {
      {"inside and end", {Set(A, L, 256)}, {{A, L}, {A + 255, L + 255}, {A + 256, 0}, {A - 1, 0}}, {{A, 256, 1}}},
      {"same range twice counts two uses", {Set(A, L, 256), Set(A, L, 256)}, {{A, L}}, {{A, 256, 2}}},
      {"one unmap of two uses keeps it",
       {Set(A, L, 256), Set(A, L, 256), Decrement(A)},
       {{A + 1, L + 1}},
       {{A, 256, 1}}},
      {"second unmap erases", {Set(A, L, 256), Set(A, L, 256), Decrement(A), Decrement(A + 200)}, {{A, 0}}, {}},
      {"overlap evicts the older range",
       {Set(A, L, 256), Set(A + 128, L2, 256)},
       {{A, 0}, {A + 127, 0}, {A + 128, L2}, {A + 383, L2 + 255}},
       {{A + 128, 256, 1}}},
      {"overlap from below evicts",
       {Set(A + 128, L, 256), Set(A, L2, 129)},
       {{A + 128, L2 + 128}, {A + 200, 0}},
       {{A, 129, 1}}},
      {"touching ranges stay",
       {Set(A, L, 256), Set(A + 256, L2, 256)},
       {{A + 255, L + 255}, {A + 256, L2}},
       {{A, 256, 1}, {A + 256, 256, 1}}},
      {"one range evicts several",
       {Set(A, L, 16), Set(A + 32, L, 16), Set(A + 64, L, 16), Set(A + 96, L, 16), Set(A + 8, L2, 64)},
       {{A, 0}, {A + 8, L2}, {A + 96, L}},
       {{A + 8, 64, 1}, {A + 96, 16, 1}}},
      {"re-entry inside a range counts the covering entry",
       {Set(A, L, 256), Set(A + 16, L, 256)},
       {{A + 16, L + 16}},
       {{A, 256, 2}}},
      {"same start with another size replaces", {Set(A, L, 256), Set(A, L, 128)}, {{A + 200, 0}}, {{A, 128, 1}}},
      {"size 0 is stored but maps nothing", {Set(A, L, 0)}, {{A, 0}}, {{A, 0, 1}}},
      {"size 0 inside a range keeps the range",
       {Set(A, L, 256), Set(A + 16, L2, 0)},
       {{A + 16, L + 16}},
       {{A, 256, 1}, {A + 16, 0, 1}}},
      {"size 0 at a range's start overwrites it", {Set(A, L, 256), Set(A, L2, 0)}, {{A + 1, 0}}, {{A, 0, 1}}},
      {"a range over size-0 entries keeps them",
       {Set(A + 16, L2, 0), Set(A, L, 256)},
       {{A + 16, L + 16}},
       {{A, 256, 1}, {A + 16, 0, 1}}},
      {"null live address maps to null", {Set(A, 0, 256)}, {{A, 0}, {A + 4, 0}}, {{A, 256, 1}}},
      {"erase from inside, whatever the count", {Set(A, L, 256), Set(A, L, 256), Erase(A + 100)}, {{A, 0}}, {}},
      {"erase and unmap outside ranges change nothing",
       {Set(A, L, 256), Erase(A + 256), Decrement(A - 1)},
       {{A, L}},
       {{A, 256, 1}}},
      {"address 0 is never entered", {Set(0, L, 256), Erase(0), Decrement(0)}, {{0, 0}, {1, 0}}, {}},
      {"a range at the top does not wrap",
       {Set(kTop, L, 0x200), Set(0x10, L2, 16)},
       {{kTop + 0xFF, L + 0xFF}, {0x10, L2}, {0x8, 0}, {kTop - 1, 0}},
       {{0x10, 16, 1}, {kTop, 0x200, 1}}},
      {"a mapping inside a range is kept over it",
       {Set(A, L, 256), Map(A + 64, L2, 32)},
       {{A, L}, {A + 64, L2}, {A + 95, L2 + 31}, {A + 96, L + 96}},
       {{A, 256, 1}, {A + 64, 32, 1}}},
      {"the unmap of a mapping inside a range leaves the range",
       {Set(A, L, 256), Map(A + 64, L2, 32), Decrement(A + 70)},
       {{A + 64, L + 64}, {A + 255, L + 255}},
       {{A, 256, 1}}},
      {"the same mapping inside a range twice counts two uses",
       {Set(A, L, 256), Map(A + 64, L2, 32), Map(A + 64, L2, 32), Decrement(A + 64)},
       {{A + 64, L2}},
       {{A, 256, 1}, {A + 64, 32, 1}}},
      {"a mapping across a range's end replaces it",
       {Set(A, L, 256), Map(A + 240, L2, 32)},
       {{A, 0}, {A + 240, L2}},
       {{A + 240, 32, 1}}},
      {"a binding over a mapping inside a range replaces both",
       {Set(A, L, 256), Map(A + 64, L2, 32), Set(A, L2, 128)},
       {{A + 64, L2 + 64}, {A + 200, 0}},
       {{A, 128, 1}}},
      {"a huge range does not overflow its end",
       {Set(A, L, UINT64_MAX), Set(A - 16, L2, 8)},
       {{A + 0x100000, L + 0x100000}, {A - 16, L2}, {A - 8, 0}},
       {{A - 16, 8, 1}, {A, UINT64_MAX, 1}}},
  };
  return cases;
}

class AddressMap : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressMap, FollowsTheRules) {
  const AddressCase& c = GetParam();
  CBufferMap map;
  for (const Step& step : c.steps) {
    switch (step.op) {
      case Op::Set:
        VQBufMap_Set(map, P(step.address), P(step.live), step.size);
        break;
      case Op::Map:
        // SetMapped is called on the map itself and takes plain integers, so no pointer conversion
        // is needed here.
        map.SetMapped(step.address, step.live, step.size);
        break;
      case Op::Erase:
        VQBufMap_Erase(map, P(step.address));
        break;
      case Op::Decrement:
        VQBufMap_DecrementReferences(map, P(step.address));
        break;
    }
  }
  for (const Lookup& lookup : c.lookups)
    EXPECT_EQ(VQBufMap_Get(map, P(lookup.address)), P(lookup.expected)) << std::hex << lookup.address;
  // Equal counts, together with finding each expected start below, show that no extra entry was
  // left behind. This also catches size-0 entries, which no lookup can reveal.
  EXPECT_EQ(map.GetCount(), c.entries.size());
  for (const Entry& entry : c.entries) {
    const CBufferMap::_Buffer* buffer = map.GetEntry(entry.start);
    // A fatal check, since the next lines dereference the entry.
    ASSERT_NE(buffer, nullptr) << std::hex << entry.start;
    EXPECT_EQ(buffer->m_ulSize, entry.size);
    EXPECT_EQ(buffer->m_uiUseCount, entry.count);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, AddressMap, ::testing::ValuesIn(AddressCases()), CaseName<AddressCase>);

// The map must answer like a plain scan in start order, whatever the mix.
TEST(AddressMapModel, AgreesWithALinearScanOverManyRandomOperations) {
  // The reference model: entries sorted by start and searched one by one, with no shortcut that
  // could hide an error.
  struct Plain {
    std::map<Address, CBufferMap::_Buffer> entries;
    const std::pair<const Address, CBufferMap::_Buffer>* Cover(Address a) const {
      // Comparing the distance from the start with the size avoids computing an end that could
      // overflow. It also means a size-0 entry covers nothing, as no distance is below 0.
      for (auto& e : entries)
        if (a >= e.first && a - e.first < e.second.m_ulSize) return &e;
      return nullptr;
    }
  } plain;
  CBufferMap map;
  // A fixed seed makes each run produce the same sequence, so a failing step number can be
  // reproduced.
  uint64_t seed = 12345;
  auto next = [&seed](uint64_t range) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The multiplication wraps modulo 2^64, and the low bits of such a generator repeat quickly,
    // so the upper 31 bits are used. The range must not be 0.
    return (seed >> 33) % range;
  };
  for (int i = 0; i < 20000; ++i) {
    // Starts run from 1 to 4096. Address 0 is left out because the map never enters it, whereas
    // the model would.
    Address a = 1 + next(4096);
    // Out of ten values, six set a range, two drop a use and two erase.
    uint64_t op = next(10);
    if (op < 6) {
      // With just three live bases, one of them null, and small sizes, starts often land in
      // existing ranges. One draw in five forces size 0 to exercise empty entries.
      Address live = next(3) * 0x100000;
      uint64_t size = next(5) == 0 ? 0 : next(96);
      auto* cover = plain.Cover(a);
      // The live base is compared as given, without adding the offset of the start inside the
      // range. Only an equal base and size count as another use; anything else replaces.
      if (cover && cover->second.m_lLive == static_cast<int64_t>(live) && cover->second.m_ulSize == size) {
        // Cover returns a pointer to const, but the model's map is not const itself, so writing
        // through the cast is allowed.
        const_cast<CBufferMap::_Buffer&>(cover->second).m_uiUseCount++;
      } else {
        // The overlap rule is taken from CBufferMap and applied to each entry in turn, so the
        // comparison is about which entries the map finds and removes.
        CBufferMap::COverlapFinder overlaps(a, size);
        // The loop header has no increment because erase already returns the following entry;
        // advancing an erased iterator would be undefined.
        for (auto it = plain.entries.begin(); it != plain.entries.end();)
          it = overlaps(it->first, it->second) ? plain.entries.erase(it) : std::next(it);
        // Assignment through the key also overwrites an entry with the same start that the overlap
        // rule let stand, as happens when a size-0 range is set at another's start.
        plain.entries[a] = {static_cast<int64_t>(live), size, 1};
      }
      map.Set(a, live, size);
    } else if (op < 8) {
      // Any address inside a range drops one use of it, and the last use removes the entry. An
      // uncovered address changes nothing.
      if (auto* cover = plain.Cover(a)) {
        auto& b = const_cast<CBufferMap::_Buffer&>(cover->second);
        if (b.m_uiUseCount <= 1)
          plain.entries.erase(cover->first);
        else
          --b.m_uiUseCount;
      }
      map.DecrementReferences(a);
    } else {
      if (auto* cover = plain.Cover(a)) plain.entries.erase(cover->first);
      map.Erase(a);
    }
    // The last byte a range can reach is 4096 + 94 = 4190, so probes up to 4200 also test the
    // tails and the empty space behind them.
    Address probe = 1 + next(4200);
    auto* cover = plain.Cover(probe);
    // A null live base yields 0 whatever the offset. Otherwise the offset is added: start 100,
    // live 0x100000 and probe 107 give 0x100007.
    Address expected = cover && cover->second.m_lLive ? cover->second.m_lLive + (probe - cover->first) : 0;
    // Stops at the first difference, because later steps would only repeat its effects.
    ASSERT_EQ(VQBufMap_Get(map, P(probe)), P(expected)) << "step " << i;
  }
  // The lookups cannot see size-0 entries, use counts or ranges with a null live base, so the
  // whole contents are compared once at the end.
  ASSERT_EQ(map.GetCount(), plain.entries.size());
  for (auto& e : plain.entries) {
    const CBufferMap::_Buffer* b = map.GetEntry(e.first);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_ulSize, e.second.m_ulSize);
    EXPECT_EQ(b->m_uiUseCount, e.second.m_uiUseCount);
  }
}

// ---- handle map ----------------------------------------------------------------

struct FakeObject {};
using Handle = FakeObject*;
Handle H(uintptr_t value) { return reinterpret_cast<Handle>(value); }

// One handle is looked up after all steps have run. An expected value of 0 means that it must not
// be in the map at all.
struct HandleCase {
  std::string name;
  // Operations: 'S' set (recorded, live, tag), '+' retain, '-' release.
  struct Step {
    char op;
    uintptr_t recorded;
    uintptr_t live = 0;
    uint32_t tag = 0;
  };
  std::vector<Step> steps;
  uintptr_t lookup;
  uintptr_t expected;
  uint32_t expectedTag;    // only checked when expected is not 0
  uint32_t expectedCount;  // only checked when expected is not 0
};

class HandleMap : public ::testing::TestWithParam<HandleCase> {};

TEST_P(HandleMap, FollowsTheRules) {
  const HandleCase& c = GetParam();
  VQ::CResourceMap map;
  for (const HandleCase::Step& s : c.steps) {
    if (s.op == 'S') VQResMap_Set(map, H(s.recorded), H(s.live), s.tag);
    if (s.op == '+') VQResMap_IncrementReferences(map, H(s.recorded));
    if (s.op == '-') VQResMap_DecrementReferences(map, H(s.recorded));
  }
  // No case uses tag 77, so finding it unchanged proves that a failed lookup left the output
  // alone.
  uint32_t tag = 77;
  EXPECT_EQ(VQResMap_Get(map, H(c.lookup), &tag), H(c.expected));
  if (c.expected) {
    EXPECT_EQ(tag, c.expectedTag);
    // The map's key is the integer value of the recorded handle. A missing key makes at() throw,
    // which fails the test.
    EXPECT_EQ(map.m_kMap.at(static_cast<int64_t>(c.lookup)).m_uiRefCount, c.expectedCount);
  } else {
    EXPECT_EQ(tag, 77u) << "the tag is written only when found";
    EXPECT_EQ(map.m_kMap.count(static_cast<int64_t>(c.lookup)), 0u);
  }
}

// Creation itself counts as one use, so two retains give 3 and a single release erases an entry
// never retained. Setting the same handle again starts over at 1 instead of adding to the count.
INSTANTIATE_TEST_SUITE_P(
    Rules, HandleMap,
    ::testing::Values(HandleCase{"entered", {{'S', 0x100, 0x900, 1}}, 0x100, 0x900, 1, 1},
                      HandleCase{"unknown", {{'S', 0x100, 0x900, 1}}, 0x200, 0, 0, 0},
                      HandleCase{
                          "retained twice", {{'S', 0x100, 0x900, 0}, {'+', 0x100}, {'+', 0x100}}, 0x100, 0x900, 0, 3},
                      HandleCase{"second creation resets count, live and tag",
                                 {{'S', 0x100, 0x900, 0}, {'+', 0x100}, {'S', 0x100, 0xA00, 1}},
                                 0x100,
                                 0xA00,
                                 1,
                                 1},
                      HandleCase{"release of count 1 erases", {{'S', 0x100, 0x900, 0}, {'-', 0x100}}, 0x100, 0, 0, 0},
                      HandleCase{"retain then two releases erase",
                                 {{'S', 0x100, 0x900, 0}, {'+', 0x100}, {'-', 0x100}, {'-', 0x100}},
                                 0x100,
                                 0,
                                 0,
                                 0},
                      HandleCase{"retain and release of others change nothing",
                                 {{'S', 0x100, 0x900, 0}, {'+', 0x200}, {'-', 0x300}, {'-', 0}},
                                 0x100,
                                 0x900,
                                 0,
                                 1},
                      HandleCase{"key 0 is never entered", {{'S', 0, 0x900, 0}}, 0, 0, 0, 0}),
    CaseName<HandleCase>);

TEST(HandleMapTypes, AFileDescriptorEntryMapsAConstVariableToAWritableOne) {
  VQ::CResourceMap map;
  // Only the pointer's value serves as the key; nothing is stored at that address.
  const int* recorded = reinterpret_cast<const int*>(0x4000);
  int live = 7;
  VQResMap_Set(map, recorded, &live, 1);
  uint32_t tag = 0;
  EXPECT_EQ(VQResMap_Get(map, recorded, &tag), &live);
  EXPECT_EQ(tag, 1u);
}

TEST(HandleMapTypes, AnEntryAnswersOnlyForTheKindOfObjectThatEnteredIt) {
  VQ::CResourceMap map;
  cl_context recorded = reinterpret_cast<cl_context>(0x100);
  cl_context live = reinterpret_cast<cl_context>(0x900);
  VQResMap_Set(map, recorded, live, 1);
  uint32_t tag = 77;
  // The numeric value is the same as the context's, so only the handle's type can make these
  // lookups fail.
  EXPECT_EQ(VQResMap_Get(map, reinterpret_cast<cl_kernel>(0x100), &tag), nullptr);
  EXPECT_EQ(VQResMap_Get(map, reinterpret_cast<cl_mem>(0x100), &tag), nullptr);
  EXPECT_EQ(VQResMap_Get(map, reinterpret_cast<cl_event>(0x100), &tag), nullptr);
  EXPECT_EQ(tag, 77u) << "another kind is not found";
  // Retains and releases of another kind leave the count alone.
  VQResMap_IncrementReferences(map, reinterpret_cast<cl_command_queue>(0x100));
  // The count stands at 1. If kinds were ignored, the retain above and these two releases would
  // bring it to 0 and erase the entry, and the lookup that follows would fail.
  VQResMap_DecrementReferences(map, reinterpret_cast<cl_event>(0x100));
  VQResMap_DecrementReferences(map, reinterpret_cast<cl_mem>(0x100));
  EXPECT_EQ(VQResMap_Get(map, recorded, &tag), live);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(map.m_kMap.at(0x100).m_uiRefCount, 1u);
  // A creation of another kind under the same value replaces the entry.
  VQResMap_Set(map, reinterpret_cast<cl_kernel>(0x100), reinterpret_cast<cl_kernel>(0xA00), 0);
  // There is one entry per numeric value, so the kernel has displaced the context instead of
  // standing beside it.
  EXPECT_EQ(VQResMap_Get(map, recorded), nullptr);
  EXPECT_EQ(VQResMap_Get(map, reinterpret_cast<cl_kernel>(0x100)), reinterpret_cast<cl_kernel>(0xA00));
}

// ---- context -----------------------------------------------------------------

TEST(ContextLocal, StartsEmpty) {
  VQ::CContextLocal context;
  EXPECT_TRUE(context.m_kResMap.m_kMap.empty());
  EXPECT_TRUE(context.GetBufMap().IsEmpty());
  EXPECT_FALSE(context.m_kFunc4Fd.alloc_func);
  EXPECT_FALSE(context.m_kFunc4Fd.is_protected_func);
  EXPECT_FALSE(context.m_kFunc4Fd.free_func);
  EXPECT_EQ(context.m_kFunc4Fd.m_pUser, nullptr);
  EXPECT_TRUE(context.GetCLContextExtendedProp().empty());
}

TEST(ContextLocal, ExtraPropertiesAreZeroTerminated) {
  VQ::CContextLocal context;
  const int64_t terminated[] = {0x4084, 5, 0};
  // A count of 3 includes the closing 0, and no second one is added. A count of 2 leaves it out,
  // and it is appended, giving the same list.
  context.SetCLContextExtendedProp(terminated, 3);
  EXPECT_EQ(context.GetCLContextExtendedProp(), (std::vector<int64_t>{0x4084, 5, 0}));
  context.SetCLContextExtendedProp(terminated, 2);
  EXPECT_EQ(context.GetCLContextExtendedProp(), (std::vector<int64_t>{0x4084, 5, 0}));
  // A count of 0 discards the earlier list and leaves it empty, without a lone terminator.
  context.SetCLContextExtendedProp(terminated, 0);
  EXPECT_TRUE(context.GetCLContextExtendedProp().empty());
}

TEST(ContextLocal, DeletionCallsNoCallbackAndClosesNothing) {
  int freed = 0;
  auto context = std::make_unique<VQ::CContextLocal>();
  // The callback holds a reference to the counter, which is declared before the context and
  // therefore outlives it.
  context->m_kFunc4Fd.free_func = [&freed](int, void*) { ++freed; };
  VQResMap_Set(context->m_kResMap, H(0x10), H(0x20), 1);
  VQBufMap_Set(context->m_kBufMap, P(A), P(L), 16);
  // The context is destroyed here, before the check, with both maps filled, so a callback made by
  // its destructor would be counted.
  context.reset();
  EXPECT_EQ(freed, 0);
}

}  // namespace

/*
 * Checks a map from object pointers to object pointers that also keeps its entries in insertion
 * order. The tests fill it with made-up pointers, look entries up by key and by index, empty and
 * refill it, and ask for the order sorted by key.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "LinkMap.h"

namespace {

using VQ::CLinkMap;
using VQ::CObject;

// The numbers become pointers that are compared but not dereferenced by these tests, so no objects
// need to exist.
CObject* Key(uint64_t bits) { return reinterpret_cast<CObject*>(static_cast<uintptr_t>(bits)); }

// Identities as records carry them: neighbouring objects, a page apart,
// crowding one granule and one page, and differing only above the page.
struct KeyCase {
  const char* what;
  uint64_t first, step;
};
// In the last case the keys are 7, 2^32 + 7, 2 * 2^32 + 7 and so on, which would all collide in a
// hash that looked at the low 32 bits alone.
const KeyCase kCases[] = {{"neighbours", 0x7f0000001000, 48},
                          {"one page apart", 0x10000, 0x1000},
                          {"consecutive", 1, 1},
                          {"same low bits", 7, uint64_t{1} << 32}};
constexpr int kCount = 30000;

TEST(LinkMap, FindsEachKeyItsValueAndRefusesAKeyTwice) {
  for (const KeyCase& c : kCases) {
    CLinkMap map;
    for (int k = 0; k < kCount; ++k) ASSERT_TRUE(map.Insert(Key(c.first + c.step * k), Key(k + 1))) << c.what;
    // Key 5 is offered again with a null value. The loop below then still finds Key(6) there, so
    // the refusal must leave the old entry intact.
    EXPECT_FALSE(map.Insert(Key(c.first + c.step * 5), nullptr)) << c.what;
    ASSERT_EQ(map.Size(), static_cast<size_t>(kCount)) << c.what;
    for (int k = 0; k < kCount; ++k) {
      const CLinkMap::CEntry* entry = map.Find(Key(c.first + c.step * k));
      ASSERT_NE(entry, nullptr) << c.what << " " << k;
      ASSERT_EQ(entry->m_pValue, Key(k + 1)) << c.what;
      ASSERT_EQ(&map[k], entry) << c.what << ": the entries keep the insertion order";
    }
    EXPECT_EQ(map.Find(Key(c.first + c.step * kCount)), nullptr) << c.what;
  }
}

TEST(LinkMap, ClearedMapHoldsNothingAndFillsAgain) {
  CLinkMap map;
  // The size hints lie below and far above the 1000 entries present; contents and behaviour must
  // not depend on them.
  for (size_t expected : {size_t{0}, size_t{100}, size_t{1} << 20}) {
    for (int k = 0; k < 1000; ++k) ASSERT_TRUE(map.Insert(Key(0x1000 + 16 * k), nullptr));
    map.Clear(expected);
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(Key(0x1000)), nullptr);
    map.Reserve(expected);
    EXPECT_TRUE(map.Insert(Key(0x1000), Key(1)));
    ASSERT_NE(map.Find(Key(0x1000)), nullptr);
    map.Clear(expected);
  }
}

TEST(LinkMap, SortedOrderAscendsByKey) {
  const std::vector<uint64_t> keys = {0x5000, 0x1000, 0x7f00000000, 0x1010, 0x4fff, 3, uint64_t{1} << 62};
  for (bool ascending : {false, true}) {
    std::vector<uint64_t> inserted = keys;
    if (ascending) std::sort(inserted.begin(), inserted.end());
    CLinkMap map;
    for (uint64_t key : inserted) map.Insert(Key(key), nullptr);
    std::vector<uint32_t> order;
    // The result lists indices into the map, not keys. For the unsorted round it starts with 5,
    // the position of key 3.
    map.SortedOrder(order);
    ASSERT_EQ(order.size(), keys.size());
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(map[order[i - 1]].m_pkKey, map[order[i]].m_pkKey);
  }
}

}  // namespace

/*
 * Works out how many command visits a run of a program graph would make, without expanding shared
 * programs. CVisitCounter walks each distinct program once on an explicit stack and keeps its
 * total, the CountRunVisits overloads apply it to one program or a list, and the two limit checks
 * log and answer false above kMaxProgramVisits.
 */
#include "ProgramExpansion.h"

#include <unordered_map>

#include "Debug.h"

namespace VQ {

namespace {

uint64_t CappedSum(uint64_t a, uint64_t b, uint64_t limit) {
  uint64_t sum = a + b;
  // With limit 10, 7 + 5 gives 11: any excess becomes limit + 1, so sums under a limit like
  // kMaxProgramVisits cannot wrap.
  return sum > limit ? limit + 1 : sum;
}

// Run visits of programs, each distinct program counted once and its count
// kept for every further slot that holds it. Programs form no cycle (a
// program never holds itself), so the walk ends.
class CVisitCounter {
 public:
  explicit CVisitCounter(uint64_t limit) : m_ulLimit(limit) {}

  uint64_t Count(const CProgram* root) {
    if (uint64_t known = Known(root)) return known;
    // Visits start at 1 for the program itself, which leaves 0 free to mean not walked yet in
    // Known.
    std::vector<Frame> path{{root, 0, 1}};
    while (!path.empty()) {
      Frame& frame = path.back();
      if (frame.next == frame.program->GetCommandCount()) {
        uint64_t done = frame.visits;
        m_kCounts[frame.program] = done;
        path.pop_back();
        // A program holding an empty one in both slots gets 1 + 1 here and 1 more from the kept
        // count, making 3; its own double holder gets 7.
        if (!path.empty()) path.back().visits = CappedSum(path.back().visits, done, m_ulLimit);
        continue;
      }
      CCommand* command = frame.program->GetCommand(frame.next++);
      if (!command) continue;
      const CProgram* nested = ObjectCast<CProgram>(command);
      uint64_t known = nested ? Known(nested) : 1;
      if (known) {
        frame.visits = CappedSum(frame.visits, known, m_ulLimit);
      } else {
        // This may reallocate path and invalidate frame, so frame must not be used afterwards.
        path.push_back({nested, 0, 1});
      }
    }
    return m_kCounts[root];
  }

 private:
  struct Frame {
    const CProgram* program;
    int next;
    uint64_t visits;
  };

  // The count of a program already walked, 0 for one not walked yet.
  uint64_t Known(const CProgram* program) const {
    auto it = m_kCounts.find(program);
    return it == m_kCounts.end() ? 0 : it->second;
  }

  uint64_t m_ulLimit;
  std::unordered_map<const CProgram*, uint64_t> m_kCounts;
};

}  // namespace

uint64_t CountRunVisits(const CProgram* program, uint64_t limit) {
  return program ? CVisitCounter(limit).Count(program) : 0;
}

uint64_t CountRunVisits(const std::vector<CObject*>& objects, uint64_t limit) {
  // One counter serves the whole list: a program shared between entries is walked once, yet adds
  // its visits to each.
  CVisitCounter counter(limit);
  uint64_t total = 0;
  for (const CObject* object : objects) {
    if (const CProgram* program = ObjectCast<CProgram>(object)) total = CappedSum(total, counter.Count(program), limit);
  }
  return total;
}

bool RunVisitsWithinLimit(const CProgram* program, const char* caller) {
  if (CountRunVisits(program) <= kMaxProgramVisits) return true;
  VQ_LOG(VQ_LOG_ERROR, nullptr, "%s: the program's shared sub-programs expand to more than %llu command visits", caller,
         static_cast<unsigned long long>(kMaxProgramVisits));
  return false;
}

bool LoadedRunsWithinLimit(const std::vector<CObject*>& topLevel) {
  if (CountRunVisits(topLevel) <= kMaxProgramVisits) return true;
  VQ_LOG(VQ_LOG_ERROR, nullptr,
         "CStream: the loaded programs' shared sub-programs expand to more than %llu command visits",
         static_cast<unsigned long long>(kMaxProgramVisits));
  return false;
}

}  // namespace VQ

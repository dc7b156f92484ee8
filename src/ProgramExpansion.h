// Bounds on the work that programs sharing sub-programs can cause. A program
// held by two slots runs twice and is dumped twice, so a small graph of
// shared programs can stand for a tree of exponential size; the counts here
// take each distinct program once and are linear in the graph.
#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Program.h"

namespace VQ {

// The most command visits one run (or dump) of a program graph may make: a
// tree of this many commands would take hundreds of megabytes to record, so
// only shared sub-programs reach it (a chain of 24 programs, each holding
// the next in both slots, makes 2^24 - 1).
constexpr uint64_t kMaxProgramVisits = 16000000;

// Command visits of one run of the program with every mask and condition
// holding: the program itself, then every occupied slot, a nested program
// with its own visits. Counting stops at limit + 1.
uint64_t CountRunVisits(const CProgram* program, uint64_t limit = kMaxProgramVisits);

// The sum of the run visits of the programs among objects (others count
// nothing); stops at limit + 1.
uint64_t CountRunVisits(const std::vector<CObject*>& objects, uint64_t limit = kMaxProgramVisits);

// Whether one run or dump of the program stays within kMaxProgramVisits;
// when not, logs at level 2 with who asked.
bool RunVisitsWithinLimit(const CProgram* program, const char* caller);

// Whether the runs of the top-level programs of a loaded stream together stay
// within kMaxProgramVisits; when not, logs at level 2.
bool LoadedRunsWithinLimit(const std::vector<CObject*>& topLevel);

// Calls visit(command) for the program and for every distinct command of its
// subtree, once each, depth first, parent before children, slots in order;
// stops as soon as visit answers true, and then answers true.
template <class Visit>
bool VisitEachOnce(CProgram* root, Visit visit) {
  struct Frame {
    CProgram* program;
    int next;
  };
  if (visit(static_cast<CCommand*>(root))) return true;
  std::unordered_set<const CCommand*> seen{root};
  std::vector<Frame> path{{root, 0}};
  while (!path.empty()) {
    Frame& frame = path.back();
    if (frame.next == frame.program->GetCommandCount()) {
      path.pop_back();
      continue;
    }
    CCommand* command = frame.program->GetCommand(frame.next++);
    if (!command || !seen.insert(command).second) continue;
    if (visit(command)) return true;
    if (CProgram* nested = ObjectCast<CProgram>(command)) path.push_back({nested, 0});
  }
  return false;
}

}  // namespace VQ

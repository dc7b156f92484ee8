// The small-object workload of the record-stream benchmarks: a stream
// holding one program of n marker commands.
#pragma once
#include "DummyCommand.h"
#include "Program.h"
#include "Stream.h"

struct Tree {
  explicit Tree(int n) {
    auto* program = new VQ::CProgram();
    for (int i = 0; i < n; ++i) program->AttachCommand(new VQ::CDummyCommand());
    stream.Insert(program);
  }
  VQ::CStream stream;
};

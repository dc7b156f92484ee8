// Every forwarding function called with zeroed arguments, for drivers that
// lack entry points: each must answer the failure result of its shape and
// leave the recording flag as its shape says.
#pragma once
#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>

#include "ContextTls.h"
#include "cl/OpenCL.h"

namespace cltest {

enum class Shape { QUERY, STATUS, CREATE, MAP, SVM_ALLOC, SVM_FREE };

enum class Outcome { kStatusOutOfResources, kNull, kNothing, kOther };

template <typename R, typename... A>
R CallZeroed(R (*fn)(A...), cl_int* errcode_ret) {
  std::tuple<std::decay_t<A>...> args{};
  if constexpr (sizeof...(A) > 0) {
    using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<std::decay_t<A>...>>;
    if constexpr (std::is_same_v<Last, cl_int*>) std::get<sizeof...(A) - 1>(args) = errcode_ret;
  }
  return std::apply(fn, args);
}

template <auto Fn>
Outcome Run(cl_int* errcode_ret) {
  using R = decltype(CallZeroed(Fn, errcode_ret));
  if constexpr (std::is_void_v<R>) {
    CallZeroed(Fn, errcode_ret);
    return Outcome::kNothing;
  } else if constexpr (std::is_pointer_v<R>) {
    return CallZeroed(Fn, errcode_ret) == nullptr ? Outcome::kNull : Outcome::kOther;
  } else {
    return CallZeroed(Fn, errcode_ret) == CL_OUT_OF_RESOURCES ? Outcome::kStatusOutOfResources : Outcome::kOther;
  }
}

struct Entry {
  const char* name;
  Shape shape;
  Outcome (*run)(cl_int* errcode_ret);
  bool (*exported)();
};

inline const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
#define CL_ENTRY(shape, ret, name, params, args, ...) \
  {#name, Shape::shape, &Run<&VQ::name>, [] { return VQ::CLSymbols::get().name != nullptr; }},
#include "cl/CLEntryPoints.def"
#undef CL_ENTRY
  };
  return entries;
}

inline Outcome Expected(Shape shape) {
  switch (shape) {
    case Shape::QUERY:
    case Shape::STATUS:
      return Outcome::kStatusOutOfResources;
    case Shape::SVM_FREE:
      return Outcome::kNothing;
    default:
      return Outcome::kNull;
  }
}

// Calls every entry point the loaded driver lacks; returns how many.
inline int SweepMissingEntryPoints() {
  VQ::CProgramStack& stack = VQ::CContextTls::GetInstance()->m_kProgramStack;
  int swept = 0;
  for (const Entry& entry : Entries()) {
    if (entry.exported()) continue;
    SCOPED_TRACE(entry.name);
    const bool reportsError = entry.shape == Shape::CREATE || entry.shape == Shape::MAP;
    cl_int errcode = 12345;
    stack.Disable();
    EXPECT_EQ(entry.run(&errcode), Expected(entry.shape));
    EXPECT_EQ(errcode, reportsError ? CL_OUT_OF_RESOURCES : 12345);
    // A query leaves the flag alone; every other call sets it on its way out.
    EXPECT_EQ(stack.IsEnabled(), entry.shape != Shape::QUERY);
    // Without an error-code pointer nothing is stored.
    EXPECT_EQ(entry.run(nullptr), Expected(entry.shape));
    ++swept;
  }
  stack.Enable();
  return swept;
}

}  // namespace cltest

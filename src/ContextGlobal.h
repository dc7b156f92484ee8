// What the OpenCL commands need to know across programs, for the whole
// process: memory objects seen while recording, the memory objects of each
// recorded kernel's arguments, and the build options and kernel names of a
// replay, which the timing jobs read on the worker thread.
#pragma once
#include <CL/cl.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ResourceMap.h"

namespace VQ {

class CContextGlobal {
 public:
  static CContextGlobal& GetInstance() {
    static CContextGlobal ms_kInstance;
    return ms_kInstance;
  }

  virtual ~CContextGlobal() = default;
  CContextGlobal(const CContextGlobal&) = delete;
  CContextGlobal& operator=(const CContextGlobal&) = delete;

  void RecordProgramBuildOption(cl_program program, const char* options);
  // A copy of the options, or "None" for a program never built on replay.
  std::string GetProgramBuildOption(cl_program program);
  void RecordKernelName(cl_kernel kernel, const char* name);
  // A copy of the name, or "None" for a kernel not created by a replay.
  std::string GetKernelName(cl_kernel kernel);
  // Removes the options of a program, or the name of a kernel, that a
  // replay has given back to the driver.
  void ForgetProgramBuildOption(cl_program program);
  void ForgetKernelName(cl_kernel kernel);
  void RecordKernelMemObject(cl_kernel kernel, int index, cl_mem memory);
  // Appends the kernel's memory objects in ascending argument order.
  void GetKernelMemObjects(cl_kernel kernel, std::vector<cl_mem>& out);

  // Runs f on the memory-object map (through the VQResMap_ functions) with
  // the maps' lock held.
  template <class F>
  decltype(auto) UseResMap(F&& f) {
    std::lock_guard<std::mutex> guard(m_kLock);
    return f(m_kResMap);
  }

 private:
  CContextGlobal() = default;
  template <class Key>
  void SetText(std::map<Key, std::string>& texts, Key key, const char* text);
  template <class Key>
  std::string GetText(const std::map<Key, std::string>& texts, Key key);
  template <class Key>
  void EraseText(std::map<Key, std::string>& texts, Key key);

  // Shared by every recording and replaying thread and the worker thread.
  std::mutex m_kLock;
  CResourceMap m_kResMap;
  std::map<cl_program, std::string> m_kBuildOptions;
  std::map<cl_kernel, std::string> m_kKernelNames;
  std::map<cl_kernel, std::map<int32_t, cl_mem>> m_kKernelMemObjects;
};

}  // namespace VQ

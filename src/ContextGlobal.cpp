#include "ContextGlobal.h"

namespace VQ {

namespace {

template <class Key>
std::string TextOrNone(const std::map<Key, std::string>& texts, Key key) {
  auto it = texts.find(key);
  return it == texts.end() ? std::string("None") : it->second;
}

}  // namespace

void CContextGlobal::RecordProgramBuildOption(cl_program program, const char* options) {
  std::lock_guard<std::mutex> guard(m_kLock);
  m_kBuildOptions[program] = options ? options : "";
}

std::string CContextGlobal::GetProgramBuildOption(cl_program program) {
  std::lock_guard<std::mutex> guard(m_kLock);
  return TextOrNone(m_kBuildOptions, program);
}

void CContextGlobal::RecordKernelName(cl_kernel kernel, const char* name) {
  std::lock_guard<std::mutex> guard(m_kLock);
  m_kKernelNames[kernel] = name ? name : "";
}

std::string CContextGlobal::GetKernelName(cl_kernel kernel) {
  std::lock_guard<std::mutex> guard(m_kLock);
  return TextOrNone(m_kKernelNames, kernel);
}

void CContextGlobal::RecordKernelMemObject(cl_kernel kernel, int index, cl_mem memory) {
  std::lock_guard<std::mutex> guard(m_kLock);
  m_kKernelMemObjects[kernel][index] = memory;
}

void CContextGlobal::GetKernelMemObjects(cl_kernel kernel, std::vector<cl_mem>& out) {
  std::lock_guard<std::mutex> guard(m_kLock);
  auto it = m_kKernelMemObjects.find(kernel);
  if (it == m_kKernelMemObjects.end()) return;
  for (const auto& argument : it->second) out.push_back(argument.second);
}

}  // namespace VQ

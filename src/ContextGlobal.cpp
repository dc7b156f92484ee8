#include "ContextGlobal.h"

namespace VQ {

template <class Key>
void CContextGlobal::SetText(std::map<Key, std::string>& texts, Key key, const char* text) {
  std::lock_guard<std::mutex> guard(m_kLock);
  // Null is replaced first because a std::string must not be assigned from a null pointer.
  texts[key] = text ? text : "";
}

template <class Key>
std::string CContextGlobal::GetText(const std::map<Key, std::string>& texts, Key key) {
  std::lock_guard<std::mutex> guard(m_kLock);
  auto it = texts.find(key);
  return it == texts.end() ? std::string("None") : it->second;
}

template <class Key>
void CContextGlobal::EraseText(std::map<Key, std::string>& texts, Key key) {
  std::lock_guard<std::mutex> guard(m_kLock);
  texts.erase(key);
}

void CContextGlobal::RecordProgramBuildOption(cl_program program, const char* options) {
  SetText(m_kBuildOptions, program, options);
}

std::string CContextGlobal::GetProgramBuildOption(cl_program program) { return GetText(m_kBuildOptions, program); }

void CContextGlobal::RecordKernelName(cl_kernel kernel, const char* name) { SetText(m_kKernelNames, kernel, name); }

std::string CContextGlobal::GetKernelName(cl_kernel kernel) { return GetText(m_kKernelNames, kernel); }

void CContextGlobal::ForgetProgramBuildOption(cl_program program) { EraseText(m_kBuildOptions, program); }

void CContextGlobal::ForgetKernelName(cl_kernel kernel) { EraseText(m_kKernelNames, kernel); }

void CContextGlobal::RecordKernelMemObject(cl_kernel kernel, int index, cl_mem memory) {
  std::lock_guard<std::mutex> guard(m_kLock);
  // Recording the same argument index again replaces its earlier memory object.
  m_kKernelMemObjects[kernel][index] = memory;
}

void CContextGlobal::GetKernelMemObjects(cl_kernel kernel, std::vector<cl_mem>& out) {
  std::lock_guard<std::mutex> guard(m_kLock);
  auto it = m_kKernelMemObjects.find(kernel);
  // An unknown kernel leaves out as it was.
  if (it == m_kKernelMemObjects.end()) return;
  for (const auto& argument : it->second) out.push_back(argument.second);
}

}  // namespace VQ

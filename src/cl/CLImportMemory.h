// The recorded clImportMemoryARM: a dma-buf import takes its descriptor from
// the variable a data-binding command bound on replay; a host-memory import
// takes its memory from the bound host ranges.
#pragma once
#include <CL/cl_ext.h>

#include "cl/CLCommand.h"

namespace VQ {

class CCLImportMemory final : public CCLCommand {
  VQ_CL_COMMAND(CCLImportMemory)
 public:
  CCLImportMemory() = default;
  CCLImportMemory(const CCLImportMemory& other) : CCLCommand(other) {}

  int Record(cl_context context, cl_mem_flags flags, const cl_import_properties_arm* properties, void* memory,
             size_t size, cl_mem mem);
  int Run(VQProgramType type, CContextLocal* context) override;

  // Values of the import properties, terminator included; 0 for none.
  int GetPropertyCount() const { return static_cast<int>(m_kProperties.size()); }
  // Whether the type key names a dma-buf before the list ends (a key that is
  // not positive ends it, so a list is never read past its terminator).
  static bool IsImportDMA(const cl_import_properties_arm* properties);

  template <class A>
  void Fields(A& a) {
    a("m_context", m_context, Json::Ptr);
    a("m_flags  ", m_flags, Json::Hex64);
    a("m_kProperties", m_kProperties, Json::None);
    a("m_memory ", m_memory, Json::Ptr);
    a("m_size   ", m_size, Json::Int);
    a("m_clMem  ", m_clMem, Json::Ptr);
  }

  const std::vector<cl_import_properties_arm>& GetProperties() const { return m_kProperties; }
  cl_mem GetMem() const { return m_clMem; }

 private:
  int ImportDmaBuf(CContextLocal& context, cl_context live, cl_mem& mem, cl_int& error);
  int ImportHostMemory(CContextLocal& context, cl_context live, cl_mem& mem, cl_int& error);

  cl_context m_context = nullptr;
  cl_mem_flags m_flags = 0;
  std::vector<cl_import_properties_arm> m_kProperties;
  void* m_memory = nullptr;
  size_t m_size = 0;
  cl_mem m_clMem = nullptr;
};

}  // namespace VQ

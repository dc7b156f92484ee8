// The flat functions of the OpenCL layer over a recorded tree.
#include <cstdio>
#include <string>
#include <vector>

#include "Debug.h"
#include "ExportGuard.h"
#include "Log.h"
#include "Program.h"
#include "Status.h"
#include "VQFunctions.h"
#include "cl/CLCreateProgramWithSource.h"
#include "cl/OpenCL.h"

namespace {

// Writes the sources one after the other; a file that does not open is skipped.
void WriteSources(const std::string& path, const std::vector<std::string>& sources) {
  // Mode "wt" empties an existing file first, so a repeated dump replaces the earlier text.
  FILE* file = std::fopen(path.c_str(), "wt");
  if (!file) return;
  for (const std::string& source : sources) std::fwrite(source.data(), 1, source.size(), file);
  std::fclose(file);
}

}  // namespace

int VQUtils_DumpCLProgramSources(VQ::CProgram* program, const char* prefix, const char* directory) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(program && prefix && directory);
    std::vector<VQ::CObject*> found;
    // The match on ms_kRTTI is what makes the static_cast in the loop below valid.
    program->GetAllObjectsByNameRTTI(found, nullptr, &VQ::CCLCreateProgramWithSource::ms_kRTTI, false);
    VQ_LOG(VQ_LOG_INFO, nullptr, "CCLCreateProgramWithSource count = %d", static_cast<int>(found.size()));
    for (VQ::CObject* object : found) {
      auto* command = static_cast<VQ::CCLCreateProgramWithSource*>(object);
      // Directory and prefix are joined as they stand, so the directory must bring its own
      // separator: "/tmp/" and "a_" with handle 0x5000 give "/tmp/a_0x5000.cl". Commands with
      // equal recorded handles share one path, and the later one's sources remain.
      std::string path =
          std::string(directory) + prefix + VQ::Format("%p.cl", static_cast<void*>(command->GetCLProgram()));
      VQ_LOG(VQ_LOG_INFO, nullptr, "VQDumpCLProgramSources - %s", path.c_str());
      WriteSources(path, command->GetSources());
    }
    // Also the answer when no source program was found or a file could not be opened.
    return E_TARV_STATUS_SUCCESS;
  });
}

// Registers every saveable class's factory when the library is loaded, in
// this order: the recorded OpenCL commands, then the core classes.
#include "Bool.h"
#include "DummyCommand.h"
#include "DynamicData.h"
#include "InitOrder.h"
#include "InputTensors.h"
#include "MemoryCopy.h"
#include "OutputTensors.h"
#include "Program.h"
#include "StaticData.h"
#include "UpdateBool.h"
#include "cl/CLCommands.h"

// The core's saveable classes, after the OpenCL commands of CLCommands.def.
#define VQ_CORE_CLASSES(X) \
  X(CProgram)              \
  X(CMemoryCopy)           \
  X(CStaticData)           \
  X(CDynamicData)          \
  X(CInputTensors)         \
  X(COutputTensors)        \
  X(CUpdateBool)           \
  X(CDummyCommand)         \
  X(CBool)

namespace VQ {

class CRegisterFactory {
 public:
  CRegisterFactory() {
#define VQ_CL_CLASS(Class) Class::RegisterFactory();
#include "cl/CLCommands.def"
#undef VQ_CL_CLASS
#define VQ_REGISTER(Class) Class::RegisterFactory();
    VQ_CORE_CLASSES(VQ_REGISTER)
#undef VQ_REGISTER
  }
};

namespace {
CRegisterFactory gs_kRegisterFactory VQ_INIT_ORDER(VQ_INIT_REGISTER_FACTORY);
}

}  // namespace VQ

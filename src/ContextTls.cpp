#include "ContextTls.h"

#include <pthread.h>

#include "Config.h"
#include "Debug.h"
#include "ExportGuard.h"
#include "Program.h"
#include "Status.h"

namespace VQ {

__thread CContextTls* CContextTls::t_pkContext = nullptr;
__thread bool CProgramStack::t_bEnable = true;

namespace {

pthread_key_t gs_key;
pthread_once_t key_once = PTHREAD_ONCE_INIT;
// Set once the library is being unloaded: threads that end afterwards must
// not run the key's destructor.
bool gs_bKeyDeleted = false;

}  // namespace

// Runs when a thread ends. While its stack is emptied the context stays the
// thread's context, so code that the release of a program runs and that
// enters the library again on this thread finds it instead of making a new one.
void DestroyContext(void* value) {
  CContextTls* context = static_cast<CContextTls*>(value);
  if (!context) return;
  CContextTls::t_pkContext = context;
  while (!context->m_kProgramStack.IsEmpty()) context->m_kProgramStack.Pop();
  CContextTls::t_pkContext = nullptr;
  delete context;
}

namespace {

void CreateKey() { pthread_key_create(&gs_key, &DestroyContext); }

struct CKeyTerm {
  ~CKeyTerm() {
    pthread_once(&key_once, CreateKey);
    pthread_key_delete(gs_key);
    gs_bKeyDeleted = true;
  }
};
CKeyTerm gs_kKeyTerm;

}  // namespace

CContextTls* CContextTls::CreateInstance() {
  pthread_once(&key_once, CreateKey);
  CContextTls* context = gs_bKeyDeleted ? nullptr : static_cast<CContextTls*>(pthread_getspecific(gs_key));
  if (!context) {
    context = new CContextTls();
    if (!gs_bKeyDeleted) pthread_setspecific(gs_key, context);
  }
  t_pkContext = context;
  return context;
}

CProgramStack::CProgramStack() = default;
CProgramStack::~CProgramStack() = default;

void CProgramStack::Push(CProgram* program) { m_kStack.emplace_back(program); }

void CProgramStack::Pop() {
  if (m_kStack.empty()) return;
  // Taken off first, released after: a release that reaches this stack again
  // sees it consistent.
  CPointer<CProgram> top = m_kStack.back();
  m_kStack.pop_back();
}

}  // namespace VQ

int VQProgramStack_Push(VQ::CProgram* program) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    if (!VQ::CConfig::GetInstance().m_bRecordEnable.load(std::memory_order_relaxed)) return E_TARV_STATUS_SUCCESS;
    if (!program) {
      VQ_LOG_INVALID_PARAMETER();
      return E_TARV_STATUS_INVALID_PARAMETER;
    }
    VQ::CContextTls::GetInstance()->m_kProgramStack.Push(program);
    return E_TARV_STATUS_SUCCESS;
  });
}

void VQProgramStack_Pop() {
  VQ::ExportGuardedVoid(__func__, [] {
    if (!VQ::CConfig::GetInstance().m_bRecordEnable.load(std::memory_order_relaxed)) return;
    VQ::CContextTls::GetInstance()->m_kProgramStack.Pop();
  });
}

VQ::CProgram* VQProgramStack_GetTop() {
  return VQ::ExportGuarded<VQ::CProgram*>(__func__, nullptr,
                                          [] { return VQ::CContextTls::GetInstance()->m_kProgramStack.GetTop(); });
}

/*
 * Records a program created from source text, replays its creation on a live context, and can turn
 * the recorded program into a binary command. Record copies the texts, so the caller's arrays are
 * not needed later. Run hands those copies to the driver and enters the new program under the
 * recorded handle. UpdateCLCreateProgramWithBinary does not use the replayed program: it queries
 * the driver with the recorded handle itself, so it depends on the flag that Record sets.
 */
#include "cl/CLCreateProgramWithSource.h"

#include "cl/OpenCL.h"

#include <cstring>

#include "cl/CLCreateProgramWithBinary.h"

namespace VQ {

VQ_IMPLEMENT_CL_COMMAND(CCLCreateProgramWithSource)

namespace {

// Entry i of a source call: the first lengths[i] bytes, or the whole
// zero-terminated text when no length (or 0) is given.
std::string SourceText(const char* text, const size_t* lengths, cl_uint i) {
  if (!text) return std::string();
  // An explicit length may cut the text short or keep zero bytes inside it: length 3 on "abcdef"
  // stores "abc".
  if (lengths && lengths[i] != 0) return std::string(text, lengths[i]);
  return std::string(text);
}

// Logs a failed program query and answers 23.
int QueryFailed(const char* what, cl_int error) {
  VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithSource: clGetProgramInfo %s is fail(%d)", what, error);
  return E_TARV_STATUS_PROGRAM_QUERY_FAILED;
}

}  // namespace

int CCLCreateProgramWithSource::Record(cl_context context, cl_uint count, const char** strings, const size_t* lengths,
                                       cl_program program) {
  VQ_CL_RECORD_BEGIN();
  m_context = context;
  // Only the address of the first string is kept here, as a number; Run works from m_kSources
  // instead.
  m_string = strings && count > 0 ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(strings[0])) : 0;
  // Clearing first keeps a second Record from appending to the texts of the first.
  m_kSources.clear();
  if (strings)
    for (cl_uint i = 0; i < count; ++i) m_kSources.push_back(SourceText(strings[i], lengths, i));
  m_program = program;
  m_bRecordedHere = true;
  return E_TARV_STATUS_SUCCESS;
}

int CCLCreateProgramWithSource::UpdateCLCreateProgramWithBinary(CCLCreateProgramWithBinary* binary) {
  if (!m_program) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithSource: m_program(%p) is null", static_cast<void*>(m_program));
    return E_TARV_STATUS_PROGRAM_QUERY_FAILED;
  }
  // A handle from another process means nothing to this driver, so the call must stop before the
  // first query.
  if (!m_bRecordedHere) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithSource: program(%p) was not recorded in this process",
           static_cast<void*>(m_program));
    return E_TARV_STATUS_PROGRAM_QUERY_FAILED;
  }
  // The device count comes first because it sizes the arrays of the three queries that follow.
  cl_uint count = 0;
  cl_int error = VQ::clGetProgramInfo(m_program, CL_PROGRAM_NUM_DEVICES, sizeof(count), &count, nullptr);
  if (error != CL_SUCCESS) return QueryFailed("CL_PROGRAM_NUM_DEVICES", error);
  std::vector<cl_device_id> devices(count);
  error = VQ::clGetProgramInfo(m_program, CL_PROGRAM_DEVICES, count * sizeof(cl_device_id),
                               count ? devices.data() : nullptr, nullptr);
  if (error != CL_SUCCESS) return QueryFailed("CL_PROGRAM_DEVICES", error);
  std::vector<size_t> sizes(count);
  error = VQ::clGetProgramInfo(m_program, CL_PROGRAM_BINARY_SIZES, count * sizeof(size_t),
                               count ? sizes.data() : nullptr, nullptr);
  if (error != CL_SUCCESS) return QueryFailed("CL_PROGRAM_BINARY_SIZES", error);
  std::vector<std::vector<unsigned char>> bytes(count);
  // CL_PROGRAM_BINARIES fills buffers the caller supplies, one pointer per device. A null pointer
  // makes the driver skip that device, so sizes {120, 0} lead to one buffer of 120 bytes and one
  // null entry.
  std::vector<unsigned char*> starts(count, nullptr);
  for (cl_uint i = 0; i < count; ++i) {
    bytes[i].resize(sizes[i]);
    if (sizes[i] != 0) starts[i] = bytes[i].data();
  }
  error = VQ::clGetProgramInfo(m_program, CL_PROGRAM_BINARIES, count * sizeof(unsigned char*),
                               count ? starts.data() : nullptr, nullptr);
  if (error != CL_SUCCESS) return QueryFailed("CL_PROGRAM_BINARIES", error);
  std::vector<const unsigned char*> binaries(starts.begin(), starts.end());
  return binary->Record(m_context, count, devices.data(), sizes.data(), binaries.data(), m_program);
}

int CCLCreateProgramWithSource::Run(VQProgramType, CContextLocal* context) {
  VQ_CL_RUN_BEGIN(context);
  cl_context liveContext = Required(*context, m_context, "CCLCreateProgramWithSource: context is null");
  if (!liveContext) return E_TARV_STATUS_NO_LIVE_HANDLE;
  std::vector<const char*> texts;
  std::vector<size_t> lengths;
  // The pointers stay valid because m_kSources does not change before the driver call. An empty
  // text passes length 0, which OpenCL takes as zero-terminated, so it still arrives empty.
  for (const std::string& source : m_kSources) {
    texts.push_back(source.c_str());
    lengths.push_back(source.size());
  }
  const cl_uint count = static_cast<cl_uint>(texts.size());
  cl_int status = CL_SUCCESS;
  // With no recorded texts the driver gets count 0 and null arrays, which OpenCL answers with
  // CL_INVALID_VALUE, so the replay reports a failed operation.
  cl_program live = VQ::clCreateProgramWithSource(liveContext, count, count ? texts.data() : nullptr,
                                                  count ? lengths.data() : nullptr, &status);
  if (status != CL_SUCCESS) {
    VQ_LOG(VQ_LOG_ERROR, nullptr, "CCLCreateProgramWithSource: clCreateProgramWithSource is fail(%d)", status);
    return E_TARV_STATUS_OPERATION_FAILED;
  }
  Enter(*context, m_program, live, 0);
  return E_TARV_STATUS_SUCCESS;
}

}  // namespace VQ

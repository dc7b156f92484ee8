/*
 * Exports a container of objects that is filled by hand or from saved data, written to a file or
 * to memory, and emptied object by object. A stream has one owner from create to release and no
 * reference count, unlike the objects in it. The stream's true or false results are turned into
 * status codes.
 */
#include "Debug.h"
#include "ExportGuard.h"
#include "Object.h"
#include "Status.h"
#include "Stream.h"
#include "VQFunctions.h"

namespace {

int StreamStatus(bool ok) { return ok ? E_TARV_STATUS_SUCCESS : E_TARV_STATUS_STREAM_ERROR; }

}  // namespace

VQ::CStream* VQStream_Create() {
  return VQ::ExportGuarded<VQ::CStream*>(__func__, nullptr, [&]() -> VQ::CStream* { return new VQ::CStream(); });
}

int VQStream_Release(VQ::CStream* stream) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(stream);
    // Deleted outright, so the caller's pointer is invalid from here on.
    delete stream;
    return E_TARV_STATUS_SUCCESS;
  });
}

int VQStream_Insert(VQ::CStream* stream, VQ::CObject* object) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(stream && object);
    return StreamStatus(stream->Insert(object));
  });
}

int VQStream_LoadByFile(VQ::CStream* stream, const char* path) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(stream && path);
    return StreamStatus(stream->Load(path));
  });
}

int VQStream_SaveToFile(VQ::CStream* stream, const char* path) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(stream && path);
    return StreamStatus(stream->Save(path));
  });
}

int VQStream_LoadByBuffer(VQ::CStream* stream, const char* buffer, int size) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    // An empty buffer counts as a bad argument, not as a stream error.
    VQ_REFUSE_UNLESS(stream && buffer && size > 0);
    return StreamStatus(stream->Load(buffer, size, 0));
  });
}

int VQStream_SaveToBuffer(VQ::CStream* stream, char** buffer, int* size) {
  return VQ::ExportGuarded(__func__, [&]() -> int {
    VQ_REFUSE_UNLESS(stream && buffer && size);
    return StreamStatus(stream->Save(*buffer, *size));
  });
}

int VQStream_GetObjectCount(VQ::CStream* stream) {
  // A null stream counts as empty; no error is reported.
  return VQ::ExportGuarded(__func__, [&]() -> int { return stream ? stream->GetObjectCount() : 0; });
}

// The caller receives the stream's reference: one added, the stream's dropped.
VQ::CObject* VQStream_GetObjectOwnership(VQ::CStream* stream, int index) {
  return VQ::ExportGuarded<VQ::CObject*>(__func__, nullptr, [&]() -> VQ::CObject* {
    VQ::CObject* object = stream ? stream->GetObjectAt(index) : nullptr;
    if (!object) return nullptr;
    // Must come before Remove: an object held only by the stream goes from 1 reference to 2 and
    // back to 1, while the other order would reach 0 and destroy what is returned.
    object->IncrementReferences();
    stream->Remove(object);
    return object;
  });
}

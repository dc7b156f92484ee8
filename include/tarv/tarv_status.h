/* The status codes every function of libtarv answers. Includable from C
   and C++. */
#ifndef TARV_TARV_STATUS_H
#define TARV_TARV_STATUS_H

enum E_TARV_STATUS {
  /* Done. */
  E_TARV_STATUS_SUCCESS = 0,
  /* A push was refused because recording is disabled (Tarv_SetEnable). */
  E_TARV_STATUS_RECORD_DISABLED = 1,
  /* All 128 handles are in use. */
  E_TARV_STATUS_NO_FREE_HANDLE = 2,
  /* The OpenCL call, or the copy kind, has no recording: nothing was recorded. */
  E_TARV_STATUS_NOT_IMPLEMENTED = 3,
  /* A save, load or list operation failed (an unreadable, cut or foreign
     file, a short buffer), or a binding found no tensor command or no tensor
     of that order. */
  E_TARV_STATUS_STREAM_ERROR = 16,
  /* An argument was refused (null, zero, out of range). */
  E_TARV_STATUS_INVALID_PARAMETER = 17,
  /* The handle is not a live handle. */
  E_TARV_STATUS_INVALID_HANDLE = 18,
  /* The object is not a program (tree node). */
  E_TARV_STATUS_NOT_PROGRAM = 19,
  /* Replay met a recorded OpenCL handle that has no live counterpart: the
     command that would have made it was not recorded or failed. */
  E_TARV_STATUS_NO_LIVE_HANDLE = 20,
  /* Replay met a recorded host or SVM address that lies in no bound range. */
  E_TARV_STATUS_NO_LIVE_ADDRESS = 21,
  /* An OpenCL program query failed, while recording or while explaining a
     rejected program binary on replay. */
  E_TARV_STATUS_PROGRAM_QUERY_FAILED = 23,
  /* An OpenCL call or query failed on replay, no working-memory descriptor
     could be had, or a condition flag is missing. */
  E_TARV_STATUS_OPERATION_FAILED = 24,
  /* The recorded and the current devices, device names or driver version
     numbers differ. */
  E_TARV_STATUS_DEVICE_MISMATCH = 25,
  /* What the call looks for is not there (a recorded context or queue, a
     handle entry for the node). */
  E_TARV_STATUS_NOT_FOUND = 26,
  /* The JSON dump could not be written. */
  E_TARV_STATUS_JSON_FAILED = 27,
  /* The program holds no tensor command (flat VQ functions). */
  E_TARV_STATUS_TENSORS_NOT_FOUND = 28,
  /* Bit-true check: the recorded and the replayed data sizes differ. */
  E_TARV_STATUS_SIZE_MISMATCH = 29,
  /* Bit-true check: the replayed values differ from the recorded ones. */
  E_TARV_STATUS_COMPARE_MISMATCH = 30,
  /* No OpenCL driver with clBuildProgram could be loaded for the run. */
  E_TARV_STATUS_OPENCL_UNAVAILABLE = 31
};

#endif /* TARV_TARV_STATUS_H */

/* A C client that chose its own OpenCL target (given on the command line):
   the public header compiles for it, and the attach functions whose types
   belong to later targets answer it. */
#include <stdio.h>
#include <tarv/tarv.h>

int main(void) {
  int svm = Tarv_AttachclSVMAlloc(NULL, NULL, 0, 16, 0, NULL);
  int image = Tarv_AttachclCreateImage(NULL, NULL, 0, NULL, NULL, NULL, NULL);
  int pipe = Tarv_AttachclCreatePipe(NULL, NULL, 0, 4, 4, NULL, NULL);
  printf("target %d: %d %d %d\n", CL_TARGET_OPENCL_VERSION, svm, image, pipe);
  return svm == E_TARV_STATUS_INVALID_PARAMETER && image == E_TARV_STATUS_INVALID_PARAMETER &&
                 pipe == E_TARV_STATUS_NOT_IMPLEMENTED
             ? 0
             : 1;
}

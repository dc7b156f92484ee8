/* A client of the installed library: sees only <tarv/tarv.h>. */
#include <stdio.h>
#include <stdlib.h>
#include <tarv/tarv.h>

/* Takes one program through its whole life from plain C: record a copy between host arrays, save
   it to memory, load it into a second handle, bind new host pointers and run it. Each step needs
   the one before, so CHECK evaluates its call once and, on an unexpected status, prints it and
   returns 1 from main. */
#define CHECK(expr, want)                                            \
  do {                                                               \
    int got_ = (expr);                                               \
    if (got_ != (want)) {                                            \
      fprintf(stderr, "%s: %d, not %d\n", #expr, got_, (int)(want)); \
      return 1;                                                      \
    }                                                                \
  } while (0)

int main(void) {
  Tarv_TreeNode* node = NULL;
  Tarv_Handle_s* handle = NULL;
  Tarv_Handle_s* loaded = NULL;
  Tarv_TreeNode* copy = NULL;
  float recorded[2] = {0, 0}, out[2] = {0, 0}, in[2] = {5, 6};
  Tarv_MemoryCopy_s desc = {sizeof in, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
  uint32_t size = 0, count = 0;
  char* buffer;
  bool enabled = false;

  CHECK(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, NULL), E_TARV_STATUS_INVALID_PARAMETER);
  CHECK(Tarv_TreeNodeCreate(VQ_PROGRAM_EXECUTE, &node), E_TARV_STATUS_SUCCESS);
  CHECK(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_INPUT, 0, recorded, sizeof recorded), 0);
  CHECK(Tarv_TreeNodeAttachHostPtr(node, E_TARV_HOST_SOURCE_OUTPUT, 0, out, sizeof out), 0);
  CHECK(Tarv_TreeNodeAttachDataCopy(node, 0, out, recorded, &desc), 0);
  CHECK(Tarv_AttachclCreateImage2D(node, NULL, 0, NULL, 0, 0, 0, NULL, NULL), E_TARV_STATUS_NOT_IMPLEMENTED);
  CHECK(Tarv_GetEnable(&enabled), 0);
  if (!enabled) return 1;

  CHECK(Tarv_CreateHandle(&handle), 0);
  CHECK(Tarv_InsertTreeNode(handle, node), 0);
  /* The size has to be asked for after the insert, as it sets both the allocation and the length
     passed to the save and the load. */
  CHECK(Tarv_GetBufferSize(handle, &size), 0);
  buffer = malloc(size);
  CHECK(Tarv_SaveToBuffer(handle, buffer, size), 0);
  CHECK(Tarv_ReleaseHandle(handle), 0);
  /* The same pointer value is passed again on purpose: a released handle must be answered with a
     status. */
  CHECK(Tarv_ReleaseHandle(handle), E_TARV_STATUS_INVALID_HANDLE);

  CHECK(Tarv_CreateHandle(&loaded), 0);
  CHECK(Tarv_LoadByBuffer(loaded, buffer, size), 0);
  /* Freed before the run, so the loaded program must not depend on the caller's buffer. */
  free(buffer);
  CHECK(Tarv_GetTreeNodeCount(loaded, &count), 0);
  if (count != 1) return 1;
  CHECK(Tarv_GetTreeNode(loaded, 0, &copy), 0);
  /* Recording used the address of recorded, which holds zeros; binding in instead makes the replay
     deliver 5 and 6, which tells the new binding from the old one. */
  CHECK(Tarv_SetHostPtr(loaded, copy, E_TARV_HOST_SOURCE_INPUT, 0, in), 0);
  out[0] = out[1] = 0;
  CHECK(Tarv_SetHostPtr(loaded, copy, E_TARV_HOST_SOURCE_OUTPUT, 0, out), 0);
  CHECK(Tarv_Run(loaded, VQ_PROGRAM_EXECUTE, copy), 0);
  if (out[0] != 5 || out[1] != 6) return 1;
  CHECK(Tarv_ReleaseHandle(loaded), 0);
  puts("client ok");
  return 0;
}

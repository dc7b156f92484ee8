/* Records into a node that stays pushed to the end: the releases that the
   cache library's exit handler makes after the library's tear-down find a
   recording top, and must be forwarded without being recorded into state
   that is gone. The exit must succeed. */
#include <CL/cl.h>
#include <stdio.h>

#include "tarv/tarv.h"

int cache_warm(void);

int main(void) {
  Tarv_TreeNode* node = NULL;
  if (Tarv_TreeNodeCreate(VQ_PROGRAM_ANY, &node) != 0 || Tarv_TreeNodePushStack(node) != 0) return 1;
  int status = cache_warm();
  printf("cache warm: %d\n", status);
  fflush(stdout);
  return status == CL_SUCCESS ? 0 : 1;
}

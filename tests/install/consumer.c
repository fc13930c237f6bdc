/* A C program of a project that installed vorta. */
#include "consumer.h"

int main(void) {
  const int failed = check_c_interface();
  printf("%s: vorta %s, %d failures\n", failed ? "FAILED" : "passed", vorta_version(), failed);
  return failed ? 1 : 0;
}

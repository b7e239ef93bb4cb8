// A library whose initialiser waits for the test: while it runs, the thread
// that opened the library holds the dynamic loader's lock, as one opening
// libcurl and its thirty libraries does for milliseconds. It writes a byte to
// the descriptor named by MIVRA_TEST_INIT_STARTED, then reads one from the
// descriptor named by MIVRA_TEST_INIT_RELEASE.

#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void waitForTheTest(void) {
  const char* started = getenv("MIVRA_TEST_INIT_STARTED");
  const char* release = getenv("MIVRA_TEST_INIT_RELEASE");
  if (started == NULL || release == NULL) return;
  char c = 1;
  if (write(atoi(started), &c, 1) != 1) return;
  (void)!read(atoi(release), &c, 1);
}

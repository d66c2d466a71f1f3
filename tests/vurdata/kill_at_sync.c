/* Loaded into a program under test (LD_PRELOAD): counts the calls that
 * make written data durable (fsync, fdatasync) and, when VUR_KILL_AT_SYNC
 * is K, kills the process with SIGKILL as it makes the K-th, before the call
 * is made. With VUR_SYNC_TALLY naming a file, the number of calls made so
 * far is written there at each call, so a whole run tells how many there
 * are. RTLD_NEXT needs _GNU_SOURCE, which the build defines. */
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long calls;

static void Count(void) {
  ++calls;
  const char* tally = getenv("VUR_SYNC_TALLY");
  if (tally && *tally) {
    const int fd = open(tally, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      char text[32];
      const int n = snprintf(text, sizeof text, "%ld\n", calls);
      if (n > 0 && write(fd, text, (size_t)n) < 0) {
        /* the tally is only a help for the test */
      }
      close(fd);
    }
  }
  const char* at = getenv("VUR_KILL_AT_SYNC");
  if (at && *at && strtol(at, NULL, 10) == calls) kill(getpid(), SIGKILL);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  Count();
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  Count();
  return real(fd);
}

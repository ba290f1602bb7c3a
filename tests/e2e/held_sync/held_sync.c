// A slow disk for the end-to-end tests, loaded into the program with LD_PRELOAD:
// an fsync of a file whose name starts with $KELMO_HELD_SYNC_NAME creates the file
// $KELMO_HELD_SYNC_HELD, then waits until the file $KELMO_HELD_SYNC_RELEASE exists
// (without it, for ever). Every other fsync goes straight to the C library.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int name_starts_with(int fd, const char* prefix) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  const char* slash = strrchr(target, '/');
  const char* name = slash ? slash + 1 : target;
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

int fsync(int fd) {
  const char* prefix = getenv("KELMO_HELD_SYNC_NAME");
  if (prefix && *prefix && name_starts_with(fd, prefix)) {
    const char* held = getenv("KELMO_HELD_SYNC_HELD");
    const char* release = getenv("KELMO_HELD_SYNC_RELEASE");
    if (held) close(open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    while (!release || access(release, F_OK) != 0) usleep(10 * 1000);
  }
  int (*real)(int);
  *(void**)&real = dlsym(RTLD_NEXT, "fsync");  // the form POSIX gives for a function's address
  return real(fd);
}

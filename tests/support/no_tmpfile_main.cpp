// no_tmpfile PROGRAM [ARG...]: runs PROGRAM where no file system has unnamed
// files (see no_tmpfile.h).
#include <unistd.h>

#include <cstdio>

#include "tests/support/no_tmpfile.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: no_tmpfile PROGRAM [ARG...]\n");
    return 2;
  }
  if (!zor::testing::WithoutUnnamedFiles()) {
    std::perror("no_tmpfile: seccomp");
    return 127;
  }
  execvp(argv[1], argv + 1);
  std::perror("no_tmpfile: exec");
  return 127;
}

// owner_only_check PATH: exits 0 when only the current user may read or
// change the file at PATH, 1 when others may too (or it cannot be read), 2 on
// a wrong call. The command-line tests run it, under the same system as the
// program they test, to see the file as that program's users do.
#include <cstdio>

#include "support/owner_only.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: owner_only_check PATH\n");
    return 2;
  }
  return xfr::testing::OnlyOwnerMayAccess(argv[1]) ? 0 : 1;
}

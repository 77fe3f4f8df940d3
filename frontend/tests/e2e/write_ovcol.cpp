// Writes a collection file for a window test: write_ovcol FILE COLLECTIONS MEMBERS.
// Its members are named after no sound of the test's libraries.
#include <cstdio>
#include <cstdlib>

#include "domain_transfer_testing/ovcol_writer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_ovcol FILE COLLECTIONS MEMBERS\n");
    return 2;
  }
  const bool written = orvane::domain::transfer::testing::write_ovcol(argv[1], std::atoi(argv[2]), std::atoi(argv[3]),
                                                                      "elsewhere_", 1000);
  if (!written) std::fprintf(stderr, "could not write %s\n", argv[1]);
  return written ? 0 : 1;
}

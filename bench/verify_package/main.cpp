// verify_package: the installer's package check (CUpdater::VerifyPackage) on one file, as a
// program of its own so that bench/installer.sh can time it side by side with md5sum.
//   verify_package FILE MD5
// Prints the call's own wall and CPU time in seconds ("1.732 1.720"): the program links the whole
// installer library, whose loading would otherwise count (about 15 ms, a tenth of a 64 MiB check).
// Exits 0 when the file's MD5 is MD5, 1 when not (or it cannot be read), 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "installer/Updater/Updater.h"
#include "platform/drives.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: verify_package FILE MD5\n", stderr);
    return 2;
  }
  const std::wstring path = platform::ToDrivePath(argv[1]);
  if (path.empty()) {
    std::fprintf(stderr, "verify_package: %s is on no drive\n", argv[1]);
    return 2;
  }
  const std::wstring expected = platform::Utf8ToWide(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpuStart = std::clock();
  const bool good = CUpdater::VerifyPackage(path, expected);
  const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %.3f\n", wall, cpu);
  if (!good) {
    std::fprintf(stderr, "verify_package: %s does not match %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}

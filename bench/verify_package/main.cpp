// verify_package: the installer's package check (CUpdater::VerifyPackage) on one file, as a
// program of its own so that bench/installer.sh can time it side by side with md5sum.
//   verify_package FILE MD5
// Exits 0 when the file's MD5 is MD5, 1 when not (or it cannot be read), 2 on bad arguments.
#include <cstdio>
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
  if (!CUpdater::VerifyPackage(path, platform::Utf8ToWide(argv[2]))) {
    std::fprintf(stderr, "verify_package: %s does not match %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}

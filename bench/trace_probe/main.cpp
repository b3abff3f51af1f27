// trace_probe: readings of a program's run time, CPU time and memory at chosen lines of its trace
// (see TraceProbe.h); bench/installer.sh cuts the installer's download out of a whole install.
#include <cstdio>
#include <string>

#include "bench/trace_probe/TraceProbe.h"

int main(int argc, char** argv) {
  bench::ProbeOptions options;
  std::string error;
  if (!bench::ParseProbeOptions(argc, argv, &options, &error)) {
    if (!error.empty()) std::fprintf(stderr, "trace_probe: %s\n", error.c_str());
    std::fputs(bench::ProbeUsage(), stderr);
    return 2;
  }
  return bench::RunProbe(options);
}

// Runs one program with its trace on standard error and takes readings of it at given trace lines:
// how long it has run, how much CPU time all its threads have used and its peak resident memory,
// the moment the line arrives. A benchmark can so cut one phase (say, the download) out of a run
// that also starts up, checks and installs. The reading is taken while the program goes on, so it
// is late by the time the probe needs to be scheduled, a fraction of a millisecond when idle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ProbeMark {
  std::string name;  // the reading's name in the result
  std::string text;  // the first trace line holding it triggers the reading
};

struct ProbeOptions {
  std::vector<ProbeMark> marks;
  std::string logPath;     // every trace line, as it arrives
  std::string resultPath;  // the readings, written when the program has ended
  uint32_t maxSeconds = 900;
  std::vector<std::string> command;  // program and arguments
};

struct ProbeReading {
  std::string name;
  double wallSeconds = 0;  // since the program was started
  double cpuSeconds = 0;   // user plus system time of all its threads
  uint64_t peakKb = 0;     // peak resident memory so far (0: the program was already ending)
};

// Parses "--name value" pairs up to "--", then the command. False with *error set (empty for
// --help).
bool ParseProbeOptions(int argc, char** argv, ProbeOptions* options, std::string* error);
const char* ProbeUsage();

// Runs the command to its end (or kills it after maxSeconds) and writes the result file: one line
// "NAME WALL CPU PEAK_KB" per mark reached, in the order reached, then "exit WALL CPU PEAK_KB CODE"
// with the totals from the kernel (CODE is 128 + the signal for a program ended by one). Returns
// the program's exit code, or 125 when the probe itself failed.
int RunProbe(const ProbeOptions& options);

}  // namespace bench

/*
 * Runs a command with its standard error fed through a pipe, copies every line to the log and, at
 * the first line holding each mark's text, records wall time, the child's process CPU time and its
 * VmHWM peak. RunProbe forks and execs the command, then in one loop polls the pipe and reaps the
 * child with wait4, killing it once past maxSeconds. LineReader splits the bytes into lines and
 * takes the readings; SetEnded switches it to the kernel's end totals for lines still in the pipe.
 * The readings and an exit line go to the result file.
 */
#include "bench/trace_probe/TraceProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "bench/common/CommandLine.h"

namespace bench {

namespace {

// The child's pid for ForwardSignal; it is set before the handlers are installed, so a handler
// always finds the pid.
volatile sig_atomic_t g_child = 0;

// The probe's own stop signals go on to the program, which then ends as it would; the probe
// writes what it has and exits with it.
void ForwardSignal(int signal) {
  if (g_child > 0) kill(g_child, signal);
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process-wide CPU clock counts every thread, those already ended included.
double ProcessCpuSeconds(pid_t pid) {
  clockid_t clock{};
  timespec ts{};
  // -1 when the process's CPU clock cannot be obtained or read.
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

uint64_t PeakResidentKb(pid_t pid) {
  // VmHWM is given in kB after its label, and strtoull skips the blanks in between; 0 when the
  // file or the line is missing.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

double Seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

class LineReader {
 public:
  LineReader(const ProbeOptions& options, pid_t pid, double start, std::ofstream* log)
      : m_options(options), m_pid(pid), m_start(start), m_log(log), m_reached(options.marks.size(), false) {}

  // Takes what a read returned; readings for the complete lines in it.
  void Take(const char* data, size_t size) {
    // Bytes after the last newline stay in m_pending for the next read: "a\nb" yields the line "a"
    // and keeps "b".
    m_pending.append(data, size);
    size_t begin = 0;
    for (size_t end; (end = m_pending.find('\n', begin)) != std::string::npos; begin = end + 1)
      Line(std::string_view(m_pending).substr(begin, end - begin));
    m_pending.erase(0, begin);
  }

  void Finish() {
    if (!m_pending.empty()) Line(m_pending);
    m_pending.clear();
  }

  const std::vector<ProbeReading>& Readings() const { return m_readings; }

  // Lines read after the program's end (still in the pipe) get the totals at its end: the
  // process can no longer be read.
  void SetEnded(const ProbeReading& end) { m_end = end; }

 private:
  void Line(std::string_view line) {
    // The reading comes first: writing the log line costs time the program does not wait for.
    for (size_t i = 0; i < m_options.marks.size(); ++i) {
      // Each mark fires once, at the first matching line, and one line can fire several marks, in
      // the order the marks were given.
      if (m_reached[i] || line.find(m_options.marks[i].text) == std::string_view::npos) continue;
      m_reached[i] = true;
      // After the child has ended its process can no longer be read, so the end totals stand in,
      // renamed to the mark.
      if (m_end) {
        m_readings.push_back(*m_end);
        m_readings.back().name = m_options.marks[i].name;
      } else {
        m_readings.push_back({m_options.marks[i].name, Now() - m_start, ProcessCpuSeconds(m_pid), PeakResidentKb(m_pid)});
      }
    }
    *m_log << line << '\n';
    // Flushed per line so the log is complete up to the latest line while the program still runs.
    m_log->flush();
  }

  const ProbeOptions& m_options;
  pid_t m_pid;
  double m_start;
  std::ofstream* m_log;
  std::vector<bool> m_reached;
  std::vector<ProbeReading> m_readings;
  std::string m_pending;
  std::optional<ProbeReading> m_end;
};

}  // namespace

bool ParseProbeOptions(int argc, char** argv, ProbeOptions* options, std::string* error) {
  int split = 1;
  while (split < argc && std::strcmp(argv[split], "--") != 0) ++split;
  const bool walked = WalkOptions(split, argv, error, [&](const std::string& name, const std::string& value) {
    if (name == "--mark") {
      const size_t equals = value.find('=');
      // Name and text must both be non-empty; the first '=' splits, so "dl=a=b" gives name "dl"
      // and text "a=b".
      if (equals == 0 || equals == std::string::npos || equals + 1 == value.size()) {
        *error = "--mark needs NAME=TEXT, not '" + value + "'";
        return false;
      }
      options->marks.push_back({value.substr(0, equals), value.substr(equals + 1)});
    } else if (name == "--log") {
      options->logPath = value;
    } else if (name == "--result") {
      options->resultPath = value;
    } else {
      return MaxSecondsOrUnknown(name, value, &options->maxSeconds, error);
    }
    return true;
  });
  if (!walked) return false;
  for (int i = split + 1; i < argc; ++i) options->command.emplace_back(argv[i]);
  if (options->logPath.empty() || options->resultPath.empty() || options->command.empty()) {
    *error = "--log, --result and a command after -- are required";
    return false;
  }
  return true;
}

const char* ProbeUsage() {
  return "usage: trace_probe --log FILE --result FILE [--mark NAME=TEXT]... [--max-seconds S] -- PROGRAM [ARGS...]\n"
         "  Runs PROGRAM with its standard error read line by line into --log. At the first line\n"
         "  holding each TEXT it notes the run time, the CPU time and the peak memory so far; the\n"
         "  readings and the totals at the end go to --result. Exits with the program's code.\n";
}

int RunProbe(const ProbeOptions& options) {
  std::ofstream log(options.logPath, std::ios::trunc);
  if (!log) {
    std::fprintf(stderr, "trace_probe: cannot write %s\n", options.logPath.c_str());
    return 125;
  }
  int fds[2];
  // O_CLOEXEC closes both pipe ends in the child at exec; the stderr copy made by dup2 stays open,
  // so the program writes into the pipe.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("trace_probe: pipe");
    return 125;
  }
  std::vector<char*> argv;
  for (const std::string& a : options.command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("trace_probe: fork");
    return 125;
  }
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only when exec failed; the message goes into the pipe, and so into the log, and 127
    // becomes the exit code.
    const std::string message = "trace_probe: cannot run " + options.command[0] + ": " + std::strerror(errno) + "\n";
    (void)!write(STDERR_FILENO, message.data(), message.size());
    _exit(127);
  }
  // The parent's write end must close, or read would never see the end of the pipe.
  close(fds[1]);
  g_child = pid;
  struct sigaction action{};
  action.sa_handler = ForwardSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  LineReader reader(options, pid, start, &log);
  char buffer[65536];
  int status = 0;
  rusage usage{};
  bool ended = false;
  bool killed = false;
  // A program may leave a child behind that holds the pipe open (the installer starts the
  // launcher), so the end of the run is the program's exit, not the pipe's end.
  bool open = true;
  while (!ended) {
    // Once the pipe has ended, the negative fd makes poll ignore it, so the call only sleeps 100
    // ms between checks of the child.
    pollfd fd{open ? fds[0] : -1, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0 && open) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) reader.Take(buffer, static_cast<size_t>(n));
      if (n == 0) open = false;
    }
    // WNOHANG keeps the loop going; the reap also fills usage with the child's CPU time and peak
    // resident size.
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) ended = true;
    if (!ended && !killed && Now() - start > options.maxSeconds) {
      std::fprintf(stderr, "trace_probe: %s ran longer than %u s; killed\n", options.command[0].c_str(),
                   options.maxSeconds);
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  const double end = Now();
  const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  reader.SetEnded({"", end - start, cpu, static_cast<uint64_t>(usage.ru_maxrss)});
  // What the program wrote before its end is still in the pipe.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) reader.Take(buffer, static_cast<size_t>(n));
  reader.Finish();
  close(fds[0]);

  // A signal gives 128 plus its number: a SIGKILL after maxSeconds yields 137.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ostringstream result;
  result.setf(std::ios::fixed);
  result.precision(4);
  for (const ProbeReading& r : reader.Readings())
    result << r.name << ' ' << r.wallSeconds << ' ' << r.cpuSeconds << ' ' << r.peakKb << '\n';
  result << "exit " << end - start << ' ' << cpu << ' ' << usage.ru_maxrss << ' ' << code << '\n';
  std::ofstream out(options.resultPath, std::ios::trunc);
  out << result.str();
  // A result that cannot be written turns the run into 125 even when the program succeeded.
  if (!out.flush()) {
    std::fprintf(stderr, "trace_probe: cannot write %s\n", options.resultPath.c_str());
    return 125;
  }
  return code;
}

}  // namespace bench

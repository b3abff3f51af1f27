/*
 * Implements the clean-up: CleanEarlierInstall refuses a directory that IsCleanableInstallDir
 * rejects, then runs the process sweep, whose outcome it ignores, then deletes the bin and patch
 * trees and the listed files. The sweep asks ops.find for one process at a time and hands it to
 * ops.end, counting attempts per pid.
 */
#include "installer/Install/EarlierInstall.h"

#include <algorithm>
#include <map>

#include "commonlib/logger/Log.h"
#include "commonlib/util/CommonUtils.h"
#include "commonlib/util/FileUtils.h"
#include "platform/process.h"

namespace install {

namespace {

// After a termination the process is given this long to be gone, so that the next pass does not
// find it dying.
constexpr uint32_t kEndedWaitMs = 1000;

bool IsOnlyDotsAndBlanks(const std::wstring& element) {
  // An empty element has no character outside ". " either, so it is refused too: "C:\a\\b" fails.
  return element.find_first_not_of(L". ") == std::wstring::npos;
}

bool EndProcess(uint32_t processId) {
  const auto process = platform::Process::Open(processId, platform::SYNCHRONIZE | platform::PROCESS_TERMINATE);
  if (!process) return false;
  // A process already ending gets 100 ms; past that it is terminated and given kEndedWaitMs. True
  // whenever it could be opened, even if termination failed.
  if (process->Wait(100) != platform::WAIT_OBJECT_0) {
    process->Terminate(0);
    process->Wait(kEndedWaitMs);
  }
  return true;
}

}  // namespace

bool IsCleanableInstallDir(const std::wstring& installDir) {
  const std::wstring dir = NormalizePath(installDir);
  if (!IsValidInstallPath(dir)) return false;
  // Elements are checked after each backslash only; the drive part before the first one is left to
  // IsValidInstallPath.
  size_t start = dir.find(L'\\');
  if (start == std::wstring::npos) return false;  // "X:" alone
  while (start != std::wstring::npos) {
    const size_t end = dir.find(L'\\', start + 1);
    // With end at npos the length wraps to a huge value and substr takes the rest: "C:\Games\.."
    // ends on "..", and "C:\" on an empty element, both refused.
    if (IsOnlyDotsAndBlanks(dir.substr(start + 1, end - start - 1))) return false;
    start = end;
  }
  return true;
}

bool IsOverEarlierInstall(const std::wstring& launcherPath, const std::wstring& installDir) {
  const std::wstring earlier = GetParentDirectory(launcherPath);
  const std::wstring target = NormalizePath(installDir);
  // Only ASCII letters are folded, so "C:\Game" matches "c:\game" but other letters must match
  // exactly.
  const auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  return !earlier.empty() && earlier.size() == target.size() &&
         std::equal(earlier.begin(), earlier.end(), target.begin(),
                    [&fold](wchar_t a, wchar_t b) { return fold(a) == fold(b); });
}

ProcessSweepOps RealProcessSweepOps() { return {&FindProcessByPath, &EndProcess}; }

bool EndProcessesUnder(const std::wstring& dir, const ProcessSweepOps& ops) {
  std::map<uint32_t, int> attempts;
  for (int pass = 0; pass < kMaxSweepPasses; ++pass) {
    const uint32_t processId = ops.find(dir);
    if (processId == 0) return true;
    // Each pid may be ended three times; a fourth find of the same pid stops the sweep, as does
    // reaching kMaxSweepPasses passes.
    if (++attempts[processId] > kMaxEndAttemptsPerProcess) {
      LOGW(L"CleanEarlierInstall() 进程 %u 结束后仍在运行，停止结束进程", processId);
      return false;
    }
    if (!ops.end(processId)) {
      LOGW(L"CleanEarlierInstall() 无法打开进程 %u，停止结束进程", processId);
      return false;
    }
    LOGI(L"CleanEarlierInstall() 结束进程 %u", processId);
  }
  LOGW(L"CleanEarlierInstall() 结束进程次数达到上限 %d", kMaxSweepPasses);
  return false;
}

bool CleanEarlierInstall(const std::wstring& installDir, const ProcessSweepOps& ops) {
  if (!IsCleanableInstallDir(installDir)) {
    LOGE(L"CleanEarlierInstall() 安装目录不可清理:\"%s\"", installDir);
    return false;
  }
  const std::wstring dir = NormalizePath(installDir);
  EnableDebugPrivilege();
  // The sweep's result is ignored: the files are deleted even when processes remain.
  EndProcessesUnder(dir, ops);
  DeleteDirectoryTree(dir + L"\\bin\\");
  DeleteDirectoryTree(dir + L"\\patch\\");
  for (const wchar_t* name : kEarlierInstallFiles) DeleteFileIfExists(dir + L"\\" + name);
  LOGI(L"CleanEarlierInstall() 清理完成 %s", dir);
  return true;
}

}  // namespace install

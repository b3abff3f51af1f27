/*
 * Builds the launcher's path inside an install directory and its command line, then starts it and
 * logs how that went. LaunchLauncher returns RunProcess's result unchanged, and zero means
 * started.
 */
#include "installer/Install/Launcher.h"

#include "commonlib/logger/Log.h"
#include "commonlib/util/CommonUtils.h"
#include "platform/format.h"

namespace install {

std::wstring LauncherPathIn(const std::wstring& installDir) { return installDir + L"\\" + kLauncherName; }

std::wstring LauncherCommandLine(const std::wstring& exe, int32_t gameId) {
  // For gameId 42 the line is the exe followed by -i "42" -d.
  return platform::StrFormat(L"%s -i \"%d\" -d", exe, gameId);
}

uint32_t LaunchLauncher(const std::wstring& exe, int32_t gameId) {
  const std::wstring commandLine = LauncherCommandLine(exe, gameId);
  const uint32_t result = RunProcess(exe, commandLine);
  if (result != 0) LOGE(L"LaunchLauncher() 启动失败 %s err:%u", exe, result);
  else LOGI(L"LaunchLauncher() 已启动 %s", commandLine);
  return result;
}

}  // namespace install

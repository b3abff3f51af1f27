/*
 * The installer's main window runs the whole flow. At start it looks for an installed launcher and
 * then either asks about overwriting or looks for a local package; in hidden mode it picks a
 * directory and starts downloading at once. Clicks move through the welcome, directory and
 * progress pages. An attempt either uses the local package or creates a CUpdater, whose callbacks
 * feed the progress bar and lead to StartInstall. StartInstall hands a job to CInstallThread,
 * which reports back through the window messages handled in HandleMessage.
 */
#include "installer/MainDlg.h"

#include "commonlib/logger/Log.h"
#include "commonlib/util/CommonUtils.h"
#include "commonlib/util/FileUtils.h"
#include "installer/AppSettings.h"
#include "installer/Install/EarlierInstall.h"
#include "installer/Install/Launcher.h"
#include "installer/Install/LauncherDetection.h"
#include "installer/Install/LocalPackage.h"
#include "installer/MainApp.h"
#include "installer/MsgBoxDlg.h"
#include "installer/ProgressBar.h"
#include "installer/Updater/Updater.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/message_loop.h"
#include "platform/text.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "uitoolkit/backend/Display.h"
#include "uitoolkit/controls/Container.h"
#include "uitoolkit/controls/Edit.h"
#include "uitoolkit/controls/Option.h"
#include "uitoolkit/controls/Progress.h"

namespace {

// The toolkit does not send this timer as WM_TIMER: its ticks come back through Notify as kTimer
// notifications from m_pProgress and move the flash along.
constexpr unsigned kFlashTimerId = 1;  // the toolkit's timer of the progress control
constexpr uint32_t kFlashPeriodMs = 20;
// Each firing calls OnInstallTimer, which advances the counter shared with the install thread.
constexpr uint32_t kInstallPeriodMs = 100;
// Delay before OnRetryTimer asks the updater's URL list again after a failure.
constexpr uint32_t kRetryPeriodMs = 5000;
// This timer fires once: OnOverwriteTimer kills it before asking, so the question is asked from
// the message loop after InitWindow has returned.
constexpr uint32_t kOverwritePeriodMs = 100;

constexpr int kPageWelcome = 0;
constexpr int kPageDirectory = 1;
constexpr int kPageProgress = 2;

constexpr ui::Color kTipColor = 0xFF444343;
constexpr ui::Color kErrorColor = 0xFFFF0000;

constexpr wchar_t kNoticeTitle[] = L"提示信息";
constexpr wchar_t kDownloadingText[] = L"下载中";
constexpr wchar_t kInstallingText[] = L"安装中";
constexpr wchar_t kEmptyBarAttribute[] = L"file='progress_bk.png' corner='3,3,3,3'";

// Retry firings in hidden mode, over the whole process.
int g_hiddenRetryFirings = 0;

}  // namespace

// The resource id is only the default; InitWindow replaces it with a nonzero id from the
// application.
CMainDlg::CMainDlg() : m_gameId(platform::WideToInt32(LoadResString(IDS_PRODUCT_ID))) {}

CMainDlg::~CMainDlg() {
  // The thread holds its own copies; destroying it only ends its waits.
  m_installThread.reset();
  // Stop destroys the updater's helper window and cancels its download before the object goes, so
  // late engine callbacks find no updater.
  if (m_pUpdater) m_pUpdater->Stop();
  m_pUpdater.reset();
}

bool CMainDlg::Hidden() const { return CMainApp::GetInstance()->m_hide; }

void CMainDlg::SetText(ui::Control* control, const std::wstring& text) {
  if (control) control->SetText(text);
}

void CMainDlg::InitWindow() {
  // Window icons and the system menu belong to the native frame, which this platform's
  // undecorated windows do not have.
  m_pTab = Find<ui::TabLayout>(L"tb_main");
  m_pInstall = FindControl(L"btn_install");
  m_pAgree = Find<ui::Option>(L"opt_agree");
  m_pAgreement = FindControl(L"btn_agreement");
  m_pFree = FindControl(L"btn_free");
  m_pEdit = Find<ui::Edit>(L"edit_input");
  m_pSelect = FindControl(L"btn_select");
  m_pTip = FindControl(L"lb_tip");
  m_pInstall2 = FindControl(L"btn_install2");
  m_pProgress = Find<ui::Progress>(L"pro_InstallProgress");
  m_pDownload = FindControl(L"lb_download");
  m_pSpeed = FindControl(L"lb_speed");
  m_pMin = FindControl(L"btn_min");
  m_pClose = FindControl(L"btn_close");
  // Starts the progress control's own flash timer, which Notify turns into RedrawProgress(true).
  if (m_pProgress) m_pProgress->SetTimer(kFlashTimerId, kFlashPeriodMs);

  CMainApp* app = CMainApp::GetInstance();
  // An id of 0 from the application keeps the one from the resources.
  if (app->m_id != 0) m_gameId = app->m_id;
  m_launcherFound = DetectInstalledLauncher();
  LOGI(L"CMainDlg::InitWindow() 启动器:%d %s 游戏id:%d", m_launcherFound ? 1 : 0, m_launcherPath, m_gameId);

  // Hidden mode shows no pages: the chosen directory is also the download directory, and if no
  // directory can be chosen the window closes with 1 at once.
  if (app->m_hide) {
    m_installDir = ChooseSilentInstallDir();
    m_downloadDir = m_installDir;
    LOGI(L"CMainDlg::InitWindow() 静默安装目录:%s", m_installDir);
    if (m_installDir.empty()) {
      Close(1);
      return;
    }
    StartUpdate();
    return;
  }
  // With a launcher present, the overwrite question comes from the one-shot timer and detects the
  // local package afterwards; without one, detection happens now.
  if (m_launcherFound) platform::SetTimer(GetHWND(), kOverwriteTimerId, kOverwritePeriodMs, nullptr);
  else DetectLocalPackage();
}

// handled is set only for the three known timers and the install and network messages; WM_CLOSE,
// WM_DESTROY and unknown timers return 0 with handled still false.
platform::LRESULT CMainDlg::HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                          bool& handled) {
  handled = false;
  switch (message) {
    case platform::WM_CLOSE:
      LOGI(L"CMainDlg 主窗口收到关闭请求 result:%u", static_cast<unsigned>(wParam));
      return 0;
    case platform::WM_TIMER:
      if (wParam == kInstallTimerId) OnInstallTimer();
      else if (wParam == kRetryTimerId) OnRetryTimer();
      else if (wParam == kOverwriteTimerId) OnOverwriteTimer();
      else return 0;
      handled = true;
      return 0;
    case platform::WM_DESTROY:
      // An open exit question goes with its owner; its object is gone once its window is.
      if (m_pExitBox && platform::IsWindow(m_exitBoxHwnd)) m_pExitBox->Close(1);
      // Destroying the thread asks it to stop and waits at most CInstallThread::kStopTimeoutMs;
      // after a stop the thread reports nothing, so no message reaches a window being destroyed.
      m_installThread.reset();
      if (m_pUpdater) {
        m_pUpdater->Stop();
        m_pUpdater.reset();
      }
      return 0;
    case install::kBadPackageMessage:
      handled = true;
      OnBadPackage();
      return 0;
    case install::kInstallPhaseMessage:
      handled = true;
      // wParam carries the InstallPhase the thread's report posted.
      SetText(m_pDownload, install::InstallPhaseText(static_cast<install::InstallPhase>(wParam)));
      return 0;
    case kNetworkFailureMessage:
      handled = true;
      // Posted by NetworkFailure, so the modal box opens from the message loop and not inside the
      // updater callback that failed.
      ShowNetworkError(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    default:
      return 0;
  }
}

void CMainDlg::OnFinalMessage(platform::HWND) {
  LOGI(L"CMainDlg::OnFinalMessage() 主窗口已销毁");
  // Ends the message loop once the window is gone.
  platform::PostQuitMessage(0);
}

void CMainDlg::Notify(const ui::Notification& n) {
  const ui::Control* sender = n.sender;
  // Only the progress control's flash timer steps the flash position; other redraws keep it.
  if (n.type == ui::notify::kTimer && sender && sender == m_pProgress) {
    RedrawProgress(true);
    return;
  }
  if (n.type == ui::notify::kClick && sender) {
    if (sender == m_pClose) return OnCloseClicked();
    if (sender == m_pInstall) return OnInstallClicked();
    if (sender == m_pFree) return OnCustomClicked();
    if (sender == m_pInstall2) return OnInstall2Clicked();
    if (sender == m_pSelect) return OnSelectClicked();
    if (sender == m_pAgreement) {
      ui::OpenUrl(GetDeploymentSettings().licenseUrl);
      return;
    }
  }
  if (n.type == ui::notify::kTextChanged && sender && sender == m_pEdit) {
    // Every edit of the typed directory becomes the install directory and is checked again at
    // once.
    m_installDir = m_pEdit->GetText();
    ShowDirectoryCheck();
    return;
  }
  SkinWindow::Notify(n);
}

// Returns true only when the agreement box is ticked; otherwise it shows a notice and the caller
// stops.
bool CMainDlg::AgreementGiven() {
  if (m_pAgree && m_pAgree->IsSelected()) return true;
  ShowMessageBox(GetHWND(), kNoticeTitle, L"未勾选“同意软件许可协议”。", L"", L"", L"", true, false);
  return false;
}

// m_pExitBox blocks a second question while one is open. The pointer and handle are kept only
// while ShowModal runs, so that WM_DESTROY can close the box; result 1 (the OK button) closes the
// main window with 1.
void CMainDlg::OnCloseClicked() {
  if (m_pExitBox) return;
  auto* box = new CMsgBoxDlg(L"是否退出安装？", L"退出安装", L"");
  // A box that was never created is deleted here; a created one deletes itself in its
  // OnFinalMessage.
  if (!box->Create(GetHWND(), L"退出安装", ui::WS_POPUP)) {
    delete box;
    return;
  }
  m_pExitBox = box;
  m_exitBoxHwnd = box->GetHWND();
  box->CenterWindow();
  box->ShowWindow(true, true);
  // Shows the close button and the cancel group, as ShowMessageBox would when both of its flags
  // are true.
  if (ui::Control* close = box->FindControl(L"btn_close")) close->SetVisible(true);
  if (ui::Control* group = box->FindControl(L"hlt_btn_0")) group->SetVisible(true);
  const platform::UINT result = box->ShowModal();
  m_pExitBox = nullptr;
  m_exitBoxHwnd = nullptr;
  LOGI(L"CMainDlg 退出确认 result:%u", result);
  if (result == 1) Close(1);
}

// If no directory can be chosen, the directory page is shown with a suggested directory instead of
// starting.
void CMainDlg::OnInstallClicked() {
  if (!AgreementGiven()) return;
  m_installDir = ChooseInstallDir();
  if (m_installDir.empty()) {
    if (m_pTab) m_pTab->SelectItem(kPageDirectory);
    m_installDir = SuggestInstallDir();
    ShowInstallDir();
    return;
  }
  BeginInstallAttempt();
}

// Unlike the install button, this always shows the directory page; a suggestion is used when
// nothing can be chosen.
void CMainDlg::OnCustomClicked() {
  if (!AgreementGiven()) return;
  if (m_pTab) m_pTab->SelectItem(kPageDirectory);
  m_installDir = ChooseInstallDir();
  if (m_installDir.empty()) m_installDir = SuggestInstallDir();
  ShowInstallDir();
}

void CMainDlg::OnInstall2Clicked() {
  if (m_pEdit) m_installDir = m_pEdit->GetText();
  BeginInstallAttempt();
}

void CMainDlg::BeginInstallAttempt() {
  // The download directory is fixed on the first attempt only; later attempts keep it even if the
  // install directory changes.
  if (m_downloadDir.empty()) m_downloadDir = m_installDir;
  LOGI(L"CMainDlg 开始安装 安装目录:%s 下载目录:%s", m_installDir, m_downloadDir);
  if (m_pTab) m_pTab->SelectItem(kPageProgress);
  // A local package skips the download: it goes straight to the success path, as if a download had
  // finished with type 0 and code 0.
  if (m_localPackage) OnDownloadFinish(0, 0, L"");
  else StartUpdate();
}

// Example: browsing to "D:\" gives "D:" after the trailing backslash is dropped, and the result is
// "D:\" plus kSilentFolder. A folder made of a single backslash becomes empty and is ignored.
void CMainDlg::OnSelectClicked() {
  std::wstring folder = ui::BrowseForFolder(NativeSurface(), L"选择文件夹", m_installDir);
  if (folder.empty()) return;
  if (folder.back() == L'\\') folder.pop_back();
  if (folder.empty()) return;
  m_installDir = folder + L"\\" + install::kSilentFolder;
  ShowInstallDir();
}

void CMainDlg::ShowInstallDir() {
  SetText(m_pEdit, m_installDir);
  // Text set from code notifies nobody here; the page shows the check of what it proposes as it
  // shows that of a typed directory.
  ShowDirectoryCheck();
}

void CMainDlg::ShowDirectoryCheck() {
  uint64_t freeSpace = 0;
  // freeSpace is filled in by the check and shown only in the kInstallDirOk text.
  const install::InstallDirCheck check = CheckInstallDir(m_installDir, &freeSpace);
  std::wstring text;
  switch (check) {
    case install::kInstallDirOk:
      text = platform::StrFormat(L"所需磁盘空间：%s          可用磁盘空间：%s", FormatSize(install::kRequiredSpace, false),
                                 FormatSize(freeSpace, false));
      break;
    case install::kInstallDirInvalid:
      text = L"安装目录无效，请选择正确的目录";
      break;
    case install::kInstallDirNoSpace:
      text = L"该磁盘剩余空间不足，请选择其他目录安装";
      break;
    case install::kInstallDirNotWritable:
      text = L"该目录权限不足，请选择其他目录安装";
      break;
  }
  // What the page tells the user, in the trace too: the first thing to look at when a player
  // reports that the install button stays grey.
  LOGI(L"CMainDlg 安装目录检查 目录:%s code:%d 安装按钮:%d 提示:%s", m_installDir, static_cast<int>(check),
       check == install::kInstallDirOk ? 1 : 0, text);
  if (m_pTip) {
    m_pTip->SetText(text);
    m_pTip->SetTextColor(check == install::kInstallDirOk ? kTipColor : kErrorColor);
  }
  // The second install button is enabled only for kInstallDirOk, so each of the three failing
  // codes keeps it grey.
  if (m_pInstall2) m_pInstall2->SetEnabled(check == install::kInstallDirOk);
}

void CMainDlg::OnInstallTimer() {
  // Tick advances the shared counter. While the counter is at most kInstallCounterEnd, the
  // percentage and the bar follow it; past that, the timer is killed.
  const int32_t counter = m_progress->Tick();
  if (counter <= install::kInstallCounterEnd) {
    SetText(m_pSpeed, platform::StrFormat(L"%d%%", install::InstallPercent(counter, m_localPackage)));
    RedrawProgress(false);
  } else {
    platform::KillTimer(GetHWND(), kInstallTimerId);
  }
}

void CMainDlg::OnRetryTimer() {
  // The firings are counted only in hidden mode, since the short-circuit skips the increment
  // otherwise.
  if (Hidden() && ++g_hiddenRetryFirings > kHiddenRetryLimit) {
    LOGI(L"CMainDlg 静默模式重试次数已用完");
    Close(1);
  }
  if (!m_pUpdater) return;
  // The timer stops here; only another NetworkFailure arms it again.
  platform::KillTimer(GetHWND(), kRetryTimerId);
  // Starts again from the first URL: RequestInfo refuses once m_nextUrl has passed the end of the
  // list.
  m_pUpdater->m_nextUrl = 0;
  if (!m_pUpdater->m_urls.empty()) m_pUpdater->RequestInfo();
}

void CMainDlg::OnOverwriteTimer() {
  platform::KillTimer(GetHWND(), kOverwriteTimerId);
  const platform::UINT result = ShowMessageBox(GetHWND(), kNoticeTitle, L"您已经安装了VelkorTessary，是否覆盖安装？",
                                               L"覆盖安装", L"直接启动", L"", false, true);
  // Result 2 comes from the second button or the close button. Only a launch that returns 0 ends
  // the installer; choosing to overwrite, or a failed launch, goes on to the directory page
  // through a simulated click on m_pFree.
  if (result == 2 && LaunchLauncher(m_launcherPath) == 0) {
    Close(1);
    return;
  }
  DetectLocalPackage();
  SendNotify(m_pFree, ui::notify::kClick);
}

void CMainDlg::OnBadPackage() {
  // Stops the counter ticking for the install that failed.
  platform::KillTimer(GetHWND(), kInstallTimerId);
  // The thread ends right after its report; without it the window has no install under way.
  m_installThread.reset();
  if (Hidden()) {
    Close(1);
    return;
  }
  const platform::UINT result =
      ShowMessageBox(GetHWND(), kNoticeTitle, L"文件已损坏，请重新下载！", L"重新下载", L"退出安装", L"", true, true);
  // Result 1 is the re-download button, which starts a new update attempt into the same download
  // directory.
  if (result == 1) StartUpdate();
  else Close(1);
}

void CMainDlg::StartUpdate() {
  // A pending retry would otherwise fire on top of the new attempt.
  platform::KillTimer(GetHWND(), kRetryTimerId);
  // Allows one error box again for this attempt.
  m_errorBoxArmed = true;
  SetText(m_pDownload, kDownloadingText);
  SetText(m_pSpeed, L"");
  if (m_pProgress) m_pProgress->SetBkImage(kEmptyBarAttribute);
  if (m_pUpdater) {
    // The earlier updater is stopped first, so its request, download and helper window end before
    // the new one registers its own.
    m_pUpdater->Stop();
    m_pUpdater.reset();
  }
  m_pUpdater = std::make_unique<CUpdater>(m_downloadDir, this);
  m_pUpdater->CreateHelperWindow();
  if (CreateDir(m_downloadDir)) {
    m_pUpdater->RequestInfo();
    return;
  }
  // Failed like an attempt: the retry timer tries again, and a hidden run still comes to its end.
  const auto error = static_cast<int>(platform::GetLastError());
  LOGE(L"CMainDlg::StartUpdate() 下载目录创建失败 %s err:%d", m_downloadDir, error);
  NetworkFailure(1, error);
}

void CMainDlg::OnProgress(int64_t total, int64_t completed, int64_t speed) {
  LOGI(L"CMainDlg::OnProgress() total:%lld completed:%lld speed:%lld", total, completed, speed);
  m_errorBoxArmed = true;
  m_total = total;
  m_completed = completed;
  // Clamped so that completed beyond total shows 0 left rather than a wrapped unsigned value.
  // Example: total 100 MiB and completed 30 MiB show 70 MiB left.
  const uint64_t left = total > completed ? static_cast<uint64_t>(total - completed) : 0;
  SetText(m_pSpeed, platform::StrFormat(L"剩余%s @ %s/s", FormatSize(left, false),
                                        FormatSize(static_cast<uint64_t>(speed > 0 ? speed : 0), false)));
  RedrawProgress(false);
}

void CMainDlg::OnDownloadFinish(int type, int code, const std::wstring&) {
  if (type != 0 || code != 0) {
    NetworkFailure(type, code);
    return;
  }
  // Setting total and completed to 1 makes the download part of the bar full; the text says 90%
  // until the install timer takes over.
  m_total = 1;
  m_completed = 1;
  SetText(m_pDownload, kInstallingText);
  SetText(m_pSpeed, L"90%");
  RedrawProgress(false);
  StartInstall();
}

void CMainDlg::OnInfoResult(int type, int code, const std::wstring&, const std::wstring& md5) {
  // Kept even when the result is a failure; StartInstall passes the last MD5 received to the
  // install thread's check.
  m_expectedMd5 = md5;
  if (type != 0) NetworkFailure(type, code);
}

void CMainDlg::NetworkFailure(int type, int code) {
  LOGW(L"CMainDlg 网络错误 type:%d code:%d", type, code);
  // The retry timer is armed on every failure, including hidden runs that never show a box.
  platform::SetTimer(GetHWND(), kRetryTimerId, kRetryPeriodMs, nullptr);
  // After one box, later failures only retry until StartUpdate or OnProgress arms the box again.
  if (!m_errorBoxArmed || Hidden()) return;
  m_errorBoxArmed = false;
  platform::PostMessage(GetHWND(), kNetworkFailureMessage, static_cast<platform::WPARAM>(type),
                        static_cast<platform::LPARAM>(code));
}

void CMainDlg::ShowNetworkError(int type, int code) {
  const platform::UINT result = ShowMessageBox(GetHWND(), kNoticeTitle, L"连接超时，请检查网络是否正常", L"重试", L"",
                                               platform::StrFormat(L"code:%d type:%d", code, type), true, false);
  // Any answer but 1 leaves the retry timer already armed to carry on.
  if (result != 1) return;
  // A retry underneath the box may have finished the download meanwhile: the install it started
  // runs on, and a new attempt would hand the same package to a second install.
  if (m_installThread) {
    LOGI(L"CMainDlg 安装已开始，不再重试");
    return;
  }
  StartUpdate();
}

void CMainDlg::RedrawProgress(bool step) {
  if (!m_pProgress) return;
  const ui::Rect& pos = m_pProgress->GetPos();
  const int width = pos.right - pos.left;
  const int value =
      progressbar::FillWidth(width, m_total, m_completed, m_progress->Counter(), m_localPackage);
  m_flashPos = progressbar::NextFlashPos(m_flashPos, width, step);
  m_pProgress->SetBkImage(progressbar::Attribute(width, value, m_flashPos));
  m_pProgress->SetValue(value);
}

// --- install and launch

bool CMainDlg::DetectInstalledLauncher() { return install::DetectInstalledLauncher(m_launcherPath, m_installDir); }

bool CMainDlg::DetectLocalPackage() {
  return install::DetectLocalPackage(GetModuleDirectory(), m_downloadDir, m_localPackage);
}

std::wstring CMainDlg::ChooseInstallDir() { return install::ChooseInstallDir(m_installDir); }

std::wstring CMainDlg::SuggestInstallDir() { return install::SuggestInstallDir(); }

std::wstring CMainDlg::ChooseSilentInstallDir() { return install::ChooseSilentInstallDir(GetModuleDirectory()); }

install::InstallDirCheck CMainDlg::CheckInstallDir(const std::wstring& dir, uint64_t* freeSpace) {
  return install::CheckInstallDir(dir, freeSpace);
}

// The launcher always gets the window's current game id.
uint32_t CMainDlg::LaunchLauncher(const std::wstring& exe) { return install::LaunchLauncher(exe, m_gameId); }

// m_installThread stays set after a successful install and is cleared only by OnBadPackage or
// WM_DESTROY, so this window starts at most one install unless the package proves bad.
void CMainDlg::StartInstall() {
  // One install at a time: a second one would run the same package into the same directory.
  if (m_installThread) {
    LOGW(L"CMainDlg::StartInstall() 安装已在进行");
    return;
  }
  // The counter is reset before the timer starts, so the first tick never shows the previous
  // install's count.
  m_progress->Reset();
  platform::SetTimer(GetHWND(), kInstallTimerId, kInstallPeriodMs, nullptr);
  // The package path is derived from the download directory, which may differ from the install
  // directory.
  m_packagePath = install::PackagePathIn(m_downloadDir);
  install::InstallJob job;
  job.packagePath = m_packagePath;
  job.installDir = m_installDir;
  job.expectedMd5 = m_expectedMd5;
  // The thread skips writing "tg.id" when this resource string is "0".
  job.packageId = LoadResString(IDS_PACKAGE_ID);
  // The clean-up belongs to an install over the earlier one; a directory typed or browsed to
  // elsewhere is left as it is, with whatever runs from it.
  job.launcherFound = m_launcherFound && install::IsOverEarlierInstall(m_launcherPath, m_installDir);
  if (m_launcherFound && !job.launcherFound)
    LOGI(L"CMainDlg 安装目录不是已安装的目录，不清理 已安装:%s 安装目录:%s", m_launcherPath, m_installDir);
  job.run = CMainApp::GetInstance()->m_run;
  job.gameId = m_gameId;
  // The static verifier matches PackageVerifier; the thread supplies its own stop check as the
  // third argument.
  job.verify = &CUpdater::VerifyPackage;
  m_installThread = std::make_unique<install::CInstallThread>(
      std::move(job), m_progress, std::make_shared<install::CInstallWindowReport>(GetHWND()));
  m_installThread->StartThread();
}

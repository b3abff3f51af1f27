// The real program's window on an X server of the test's own, clicked with xdotool as a person
// would, against the same loopback servers as the hidden runs: the straight way from the welcome
// page to the launcher, the agreement notice and the exit question, a network failure's single box
// with retries underneath it, a bad package's box with its new download, the directory page's
// checks on drives of chosen sizes, and an earlier install's question. A picture of each page and
// box goes to the test output (build/Testing/Temporary/main_window_*.png).
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/installer/InstallTestDrives.h"
#include "tests/installer/InstallWorld.h"
#include "tests/support/XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using vkqx_test::InstallWorld;
using vkqx_test::InstallWorldOptions;

constexpr char kTitle[] = "安装Qarnath3";
constexpr char kNoticeTitle[] = "提示信息";
// Points of the skin, relative to their windows.
constexpr int kInstallX = 269, kInstallY = 259;     // btn_install
constexpr int kAgreeX = 41, kAgreeY = 335;          // opt_agree
constexpr int kCloseX = 527, kCloseY = 11;          // btn_close
constexpr int kFreeX = 486, kFreeY = 335;           // btn_free
constexpr int kEditX = 229, kEditY = 294;           // edit_input
constexpr int kInstall2X = 457, kInstall2Y = 332;   // btn_install2
constexpr int kBoxOkX = 170, kBoxOkY = 93;          // btn_ok of a two-button box
constexpr int kBoxSoleX = 240, kBoxSoleY = 93;      // btn_ok alone, or btn_cancel
constexpr int kBoxCloseX = 267, kBoxCloseY = 11;    // a box's own btn_close

constexpr uint64_t kMiB = 1024 * 1024;
// The trace line of a box shown with these texts: title, message, code line, the two buttons
// (the second empty when the cancel group is hidden).
std::string BoxLine(const std::string& message, const std::string& code, const std::string& ok,
                    const std::string& cancel) {
  return std::string("ShowMessageBox 标题:") + kNoticeTitle + " 内容:" + message + " 代码:" + code + " 按钮:" + ok + "|" +
         cancel + "\n";
}
// The start of the directory page's trace line for `dir`; the rest says what the page shows.
std::string DirectoryCheck(const std::string& dir) { return "CMainDlg 安装目录检查 目录:" + dir + " code:"; }

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_xvfb = new vkqx_test::XvfbServer;
    ASSERT_TRUE(s_xvfb->Start()) << "Xvfb did not start";
  }
  static void TearDownTestSuite() { delete s_xvfb; }

  void Click(unsigned long window, int x, int y) {
    vkqx_test::WindowGeometry g;
    ASSERT_TRUE(vkqx_test::GetWindowGeometry(window, &g));
    ASSERT_TRUE(vkqx_test::ClickAt(g.x + x, g.y + y));
  }
  // The whole screen's part under the main window, into the test output.
  void Shot(unsigned long window, const std::string& name) {
    vkqx_test::WindowGeometry g;
    if (!vkqx_test::GetWindowGeometry(window, &g)) return;
    const std::string out = vkqx_test::BuildDir() + "/Testing/Temporary/main_window_" + name + ".png";
    fs::create_directories(fs::path(out).parent_path());
    vkqx_test::RunProgram(vkqx_test::FindProgram("import"), {"-display", s_xvfb->Display(), "-window", "root", "-crop",
                                     std::to_string(g.width) + "x" + std::to_string(g.height) + "+" +
                                         std::to_string(g.x) + "+" + std::to_string(g.y),
                                     "+repage", out});
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The rest of the last trace line holding `key`, after it.
  static std::string LineAfter(const std::string& text, const std::string& key) {
    const size_t at = text.rfind(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    return text.substr(from, text.find('\n', from) - from);
  }
  // Replaces edit_input's text by typing `dir` and returns what the page's check said of it. A
  // key lost on a loaded machine leaves a different text, so the typing is done again.
  std::string TypeDirectory(vkqx_test::InstallerProcess& p, unsigned long window, const std::string& dir) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Click(window, kEditX, kEditY);
      vkqx_test::Xdotool({"key", "--clearmodifiers", "ctrl+a"});
      vkqx_test::Xdotool({"type", "--delay", "30", dir});
      if (p.WaitForLine(DirectoryCheck(dir), 15000)) return LineAfter(p.Output(), DirectoryCheck(dir));
    }
    return "never checked";
  }
  static int ExitCode(vkqx_test::InstallerProcess& p, int timeoutMs = 120000) {
    int status = 0;
    if (!p.WaitExit(timeoutMs, &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static vkqx_test::XvfbServer* s_xvfb;
};
vkqx_test::XvfbServer* MainWindowTest::s_xvfb = nullptr;

TEST_F(MainWindowTest, WelcomeInstallProgressThenTheLauncherStartsAndTheWindowCloses) {
  InstallWorldOptions options;
  options.limitRate = "250k";  // slow enough to see the progress page
  InstallWorld world(options);
  ASSERT_TRUE(world.Start());
  auto process = world.Run({});
  const unsigned long main = vkqx_test::WaitForWindow(kTitle);
  ASSERT_NE(main, 0u) << process->Output();
  Shot(main, "welcome");
  Click(main, kInstallX, kInstallY);
  ASSERT_TRUE(process->WaitForLine("CMainDlg::OnProgress()", 60000)) << process->Output();
  Shot(main, "downloading");
  ASSERT_EQ(ExitCode(*process), 0) << process->Output();
  // The proposed directory: the default folder on the first proposed drive, D:.
  const std::string dir = world.dir.Sub("d/Velkor网络/VelkorTessary");
  EXPECT_EQ(vkqx_test::ReadFileText(dir + "/tg.id"), "16000054");
  ASSERT_TRUE(vkqx_test::AwaitLauncherRecord(dir));
  EXPECT_EQ(vkqx_test::LauncherRecord(dir), std::vector<std::string>{"-i 1008 -d"});
}

TEST_F(MainWindowTest, WithoutTheAgreementOnlyTheNoticeShowsAndTheExitQuestionDecides) {
  InstallWorld world;
  ASSERT_TRUE(world.Start());
  auto process = world.Run({});
  const unsigned long main = vkqx_test::WaitForWindow(kTitle);
  ASSERT_NE(main, 0u) << process->Output();
  Click(main, kAgreeX, kAgreeY);
  Click(main, kInstallX, kInstallY);
  const unsigned long notice = vkqx_test::WaitForWindow(kNoticeTitle);
  ASSERT_NE(notice, 0u);
  Shot(main, "agreement_notice");
  EXPECT_TRUE(process->WaitForLine(BoxLine("未勾选“同意软件许可协议”。", "", "确定", ""), 5000)) << process->Output();
  Click(notice, kBoxSoleX, kBoxSoleY);
  // The page stayed: no attempt was started.
  EXPECT_EQ(Count(process->Output(), "CMainDlg 开始安装"), 0u);

  // The exit question: "取消" and the box's own close button keep the window, "确定" ends the
  // program with 0.
  struct Keep {
    const char* name;
    int x, y;
  };
  const Keep keeps[] = {{"取消", kBoxSoleX, kBoxSoleY}, {"the box's close button", kBoxCloseX, kBoxCloseY}};
  size_t kept = 0;
  for (const Keep& keep : keeps) {
    SCOPED_TRACE(keep.name);
    Click(main, kCloseX, kCloseY);
    const unsigned long question = vkqx_test::WaitForWindow("退出安装");
    ASSERT_NE(question, 0u);
    if (kept == 0) Shot(main, "exit_question");
    Click(question, keep.x, keep.y);
    ++kept;
    ASSERT_TRUE(process->WaitForOutput(
        [kept](const std::string& out) { return Count(out, "CMainDlg 退出确认 result:2") == kept; }, 20000))
        << process->Output();
  }
  Click(main, kCloseX, kCloseY);
  const unsigned long question = vkqx_test::WaitForWindow("退出安装");
  ASSERT_NE(question, 0u);
  Click(question, kBoxOkX, kBoxOkY);
  EXPECT_EQ(ExitCode(*process, 30000), 0) << process->Output();
  EXPECT_EQ(Count(process->Output(), "CMainDlg 退出确认"), 3u);
}

TEST_F(MainWindowTest, ANetworkFailureShowsOneBoxWhileRetriesGoOnUnderIt) {
  InstallWorld world;
  ASSERT_TRUE(world.Start());
  const std::string nowhere = "http://127.0.0.1:9/vkinstall.txt";
  auto process = world.Run({}, {"VKQX_UPDATE_URLS=" + nowhere + ";" + nowhere + ";" + nowhere});
  const unsigned long main = vkqx_test::WaitForWindow(kTitle);
  ASSERT_NE(main, 0u) << process->Output();
  Click(main, kInstallX, kInstallY);
  ASSERT_NE(vkqx_test::WaitForWindow(kNoticeTitle, false, 60000), 0u) << process->Output();
  Shot(main, "network_error");
  // Port 9 refuses: curl's "could not connect".
  EXPECT_TRUE(process->WaitForLine(BoxLine("连接超时，请检查网络是否正常", "code:7 type:5", "重试", ""), 5000))
      << process->Output();
  // Two more failures come from the retry timer while the box stays open, and no second box.
  ASSERT_TRUE(process->WaitForOutput([](const std::string& out) { return Count(out, "CMainDlg 网络错误") >= 3; },
                                     90000))
      << process->Output();
  const vkqx_test::ProgramResult boxes = vkqx_test::Xdotool({"search", "--onlyvisible", "--name", kNoticeTitle});
  EXPECT_EQ(Count(boxes.out, "\n"), 1u) << boxes.out;
}

// The descriptor appears while the error box is open: a retry underneath downloads and installs.
// "重试" clicked after that starts no second attempt over the running install, which goes on to
// the launcher.
TEST_F(MainWindowTest, RetryAfterTheInstallBeganUnderTheBoxStartsNothingNew) {
  InstallWorld world;
  ASSERT_TRUE(world.Start());
  const std::string later = world.nginx->Url("/later/vkinstall.txt");
  auto process = world.Run({}, {"VKQX_UPDATE_URLS=" + later + ";" + later + ";" + later});
  const unsigned long main = vkqx_test::WaitForWindow(kTitle);
  ASSERT_NE(main, 0u) << process->Output();
  Click(main, kInstallX, kInstallY);
  const unsigned long box = vkqx_test::WaitForWindow(kNoticeTitle, false, 60000);
  ASSERT_NE(box, 0u) << process->Output();
  world.nginx->WriteFile("later/vkinstall.txt", world.Descriptor());
  ASSERT_TRUE(process->WaitForLine("运行安装包", 60000)) << process->Output();
  Click(box, kBoxSoleX, kBoxSoleY);  // "重试"
  ASSERT_TRUE(process->WaitForLine("安装已开始，不再重试", 20000)) << process->Output();
  ASSERT_EQ(ExitCode(*process), 0) << process->Output();
  EXPECT_EQ(Count(process->Output(), "运行安装包"), 1u) << process->Output();
  EXPECT_EQ(Count(process->Output(), "CUpdater::StartDownload"), 1u);
  const std::string dir = world.dir.Sub("d/Velkor网络/VelkorTessary");
  ASSERT_TRUE(vkqx_test::AwaitLauncherRecord(dir));
  EXPECT_EQ(vkqx_test::LauncherRecord(dir), std::vector<std::string>{"-i 1008 -d"});
}

TEST_F(MainWindowTest, ABadPackageOffersANewDownload) {
  InstallWorldOptions options;
  options.md5 = "0123456789abcdef0123456789abcdef";
  InstallWorld world(options);
  ASSERT_TRUE(world.Start());
  auto process = world.Run({});
  const unsigned long main = vkqx_test::WaitForWindow(kTitle);
  ASSERT_NE(main, 0u) << process->Output();
  Click(main, kInstallX, kInstallY);
  unsigned long box = vkqx_test::WaitForWindow(kNoticeTitle, false, 60000);
  ASSERT_NE(box, 0u) << process->Output();
  Shot(main, "bad_package");
  EXPECT_TRUE(process->WaitForLine(BoxLine("文件已损坏，请重新下载！", "", "重新下载", "退出安装"), 5000))
      << process->Output();
  Click(box, kBoxOkX, kBoxOkY);  // "重新下载"
  ASSERT_TRUE(process->WaitForOutput([](const std::string& out) { return Count(out, "安装包校验失败") >= 2; }, 60000))
      << process->Output();
  box = vkqx_test::WaitForWindow(kNoticeTitle, false, 30000);
  ASSERT_NE(box, 0u);
  Click(box, kBoxSoleX, kBoxSoleY);  // "退出安装"
  EXPECT_EQ(ExitCode(*process, 30000), 0) << process->Output();
  EXPECT_FALSE(fs::exists(world.dir.Sub("d/Velkor网络/VelkorTessary/VelkorLauncher.exe")));
}

// The directory page on drives of chosen sizes: E: too small, F: read-only (root writes
// everywhere else), G: exactly the space needed. Each typed directory gets its text in lb_tip and
// enables btn_install2 only when good; a click on the disabled button starts nothing.
TEST_F(MainWindowTest, TheDirectoryPageChecksWhatItProposesAndWhatIsTyped) {
  InstallWorld world;
  ASSERT_TRUE(world.Start());
  vkqx_test::TmpfsDrive small(world.dir.Sub("e"), 100 * kMiB);
  vkqx_test::TmpfsDrive readOnly(world.dir.Sub("f"), 200 * kMiB, true);
  vkqx_test::TmpfsDrive exact(world.dir.Sub("g"), 150 * kMiB);
  if (!small.Mounted() || !readOnly.Mounted() || !exact.Mounted()) GTEST_SKIP() << "mounting tmpfs needs root";
  auto process = world.Run({}, {"VKQX_DRIVES=" + world.Drives() + ";E:=" + world.dir.Sub("e") +
                                ";F:=" + world.dir.Sub("f") + ";G:=" + world.dir.Sub("g")});
  const unsigned long main = vkqx_test::WaitForWindow(kTitle);
  ASSERT_NE(main, 0u) << process->Output();
  Click(main, kFreeX, kFreeY);
  // The proposal: the default folder on D:, the first drive with room, checked as it is shown.
  const std::string proposed = DirectoryCheck("D:\\Velkor网络\\VelkorTessary");
  ASSERT_TRUE(process->WaitForLine(proposed, 20000)) << process->Output();
  EXPECT_EQ(LineAfter(process->Output(), proposed).rfind("0 安装按钮:1 提示:所需磁盘空间：150.00MB          可用磁盘空间：", 0),
            0u)
      << LineAfter(process->Output(), proposed);
  Shot(main, "directory");

  struct Case {
    const char* picture;
    std::string dir;
    std::string said;  // code, button, lb_tip
  };
  const Case cases[] = {
      {"directory_no_drive", "Q:\\VelkorTessary", "1 安装按钮:0 提示:安装目录无效，请选择正确的目录"},
      {"directory_bad_name", "D:\\Velkor*Tessary", "1 安装按钮:0 提示:安装目录无效，请选择正确的目录"},
      {"directory_no_space", "E:\\VelkorTessary", "2 安装按钮:0 提示:该磁盘剩余空间不足，请选择其他目录安装"},
      {"directory_read_only", "F:\\VelkorTessary", "3 安装按钮:0 提示:该目录权限不足，请选择其他目录安装"},
      {"directory_exact_space", "G:\\VelkorTessary",
       "0 安装按钮:1 提示:所需磁盘空间：150.00MB          可用磁盘空间：150.00MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(TypeDirectory(*process, main, c.dir), c.said);
    Shot(main, c.picture);
    Click(main, kInstall2X, kInstall2Y);
  }
  // Only the last click, on the enabled button, started an install, into the typed directory.
  ASSERT_EQ(ExitCode(*process), 0) << process->Output();
  EXPECT_EQ(Count(process->Output(), "CMainDlg 开始安装"), 1u) << process->Output();
  EXPECT_EQ(vkqx_test::ReadFileText(world.dir.Sub("g/VelkorTessary/tg.id")), "16000054");
}

// An earlier install found through the launcher INI, with the real launcher in its directory (or
// a file of that name that is no program).
class EarlierInstallWindowTest : public MainWindowTest {
 protected:
  // Starts the program over an earlier install in D:\Games\Tessary and waits for its question.
  void StartOverEarlierInstall(bool launcherRuns = true) {
    ASSERT_TRUE(world.Start());
    vkqx_test::WriteFileText(world.dir.Sub("c/ProgramData/VelkorLaucher.ini"),
                             "[VelkorSite-Launcher]\r\nInstallPath=D:\\Games\\Tessary\\VelkorLauncher.exe\r\n");
    if (launcherRuns) vkqx_test::CopyProgram(vkqx_test::LauncherProgram(), earlier + "/VelkorLauncher.exe");
    else vkqx_test::WriteFileText(earlier + "/VelkorLauncher.exe", "no program\n");
    process = world.Run({});
    main = vkqx_test::WaitForWindow(kTitle);
    ASSERT_NE(main, 0u) << process->Output();
    question = vkqx_test::WaitForWindow(kNoticeTitle);
    ASSERT_NE(question, 0u) << process->Output();
  }
  // The directory page came, proposing the earlier install's directory, and nothing was started.
  void ExpectTheDirectoryPageProposingTheEarlierDirectory(const std::string& picture) {
    const std::string proposed = DirectoryCheck("D:\\Games\\Tessary");
    ASSERT_TRUE(process->WaitForLine(proposed, 20000)) << process->Output();
    EXPECT_EQ(LineAfter(process->Output(), proposed).rfind("0 安装按钮:1 ", 0), 0u) << process->Output();
    Shot(main, picture);
    EXPECT_TRUE(vkqx_test::LauncherRecord(earlier).empty());
    EXPECT_EQ(Count(process->Output(), "CMainDlg 开始安装"), 0u);
  }

  InstallWorld world;
  const std::string earlier = world.dir.Sub("d/Games/Tessary");
  std::unique_ptr<vkqx_test::InstallerProcess> process;
  unsigned long main = 0;
  unsigned long question = 0;
};

TEST_F(EarlierInstallWindowTest, StartingItDirectlyRunsTheLauncherWithoutInstalling) {
  ASSERT_NO_FATAL_FAILURE(StartOverEarlierInstall());
  Shot(main, "overwrite_question");
  EXPECT_TRUE(process->WaitForLine(
      BoxLine("您已经安装了VelkorTessary，是否覆盖安装？", "", "覆盖安装", "直接启动"), 5000))
      << process->Output();
  Click(question, kBoxSoleX, kBoxSoleY);  // "直接启动"
  ASSERT_EQ(ExitCode(*process, 30000), 0) << process->Output();
  ASSERT_TRUE(vkqx_test::AwaitLauncherRecord(earlier));
  EXPECT_EQ(vkqx_test::LauncherRecord(earlier), std::vector<std::string>{"-i 1008 -d"});
  EXPECT_EQ(Count(process->Output(), "CMainDlg 开始安装"), 0u);
  for (const auto& e : world.nginx->AccessLog()) EXPECT_EQ(e.request.find("/vkinstaller.exe"), std::string::npos) << e.request;
  EXPECT_FALSE(fs::exists(earlier + "/tg.id"));
}

TEST_F(EarlierInstallWindowTest, OverwritingItLeadsToTheDirectoryPageWithItsDirectory) {
  ASSERT_NO_FATAL_FAILURE(StartOverEarlierInstall());
  Click(question, kBoxOkX, kBoxOkY);  // "覆盖安装"
  ExpectTheDirectoryPageProposingTheEarlierDirectory("overwrite_directory");
}

TEST_F(EarlierInstallWindowTest, ALauncherThatCannotStartLeadsToTheDirectoryPageInstead) {
  ASSERT_NO_FATAL_FAILURE(StartOverEarlierInstall(false));
  Click(question, kBoxSoleX, kBoxSoleY);  // "直接启动"
  ExpectTheDirectoryPageProposingTheEarlierDirectory("launcher_failed_directory");
  EXPECT_NE(process->Output().find("LaunchLauncher() 启动失败"), std::string::npos) << process->Output();
}

// After "覆盖安装" the player types another directory, which holds another program with a process
// running from it: the install goes there and leaves that program alone (the clean-up of an
// earlier install belongs to its own directory only).
TEST_F(EarlierInstallWindowTest, AnotherDirectoryChosenAfterOverwritingIsNotCleaned) {
  const std::string apps = world.dir.Sub("d/Apps");
  vkqx_test::WriteFileText(apps + "/bin/tool.dll", "tool");
  vkqx_test::WriteFileText(apps + "/uninst.exe", "tool's uninstaller");
  std::unique_ptr<platform::Process> tool;
  {
    vkqx_test::ScopedDriveTable drives(world.Drives());
    tool = vkqx_test::StartStayingLauncher(apps + "/bin/tool.exe", L"D:\\Apps\\bin\\tool.exe");
  }
  ASSERT_TRUE(tool);
  ASSERT_NO_FATAL_FAILURE(StartOverEarlierInstall());
  Click(question, kBoxOkX, kBoxOkY);  // "覆盖安装"
  ASSERT_TRUE(process->WaitForLine(DirectoryCheck("D:\\Games\\Tessary"), 20000)) << process->Output();
  EXPECT_EQ(TypeDirectory(*process, main, "D:\\Apps").rfind("0 安装按钮:1 ", 0), 0u);
  Click(main, kInstall2X, kInstall2Y);
  ASSERT_EQ(ExitCode(*process), 0) << process->Output();
  EXPECT_EQ(vkqx_test::ReadFileText(apps + "/tg.id"), "16000054");
  EXPECT_EQ(vkqx_test::ReadFileText(apps + "/bin/tool.dll"), "tool");
  EXPECT_EQ(vkqx_test::ReadFileText(apps + "/uninst.exe"), "tool's uninstaller");
  EXPECT_EQ(tool->Wait(0), platform::WAIT_TIMEOUT) << "the other program's process was ended";
  tool->Terminate(0);
  // The earlier install stays as it was, its launcher not started.
  EXPECT_TRUE(fs::exists(earlier + "/VelkorLauncher.exe"));
  EXPECT_TRUE(vkqx_test::LauncherRecord(earlier).empty());
}

}  // namespace

/*
 * Tests the clean-up of an earlier install. CleanEarlierInstall ends the processes running under a
 * directory, deletes its known folders and files, and keeps everything else. IsCleanableInstallDir
 * refuses any directory that reaches a drive root. IsOverEarlierInstall compares an install
 * directory with the launcher's folder. EndProcessesUnder stops a sweep that never finishes. The
 * fixture maps drive letters C: and D: to temporary host folders, so the drive paths given to the
 * code under test land inside the test's own tree. It also starts launcher copies that keep
 * running, so the test can watch them being ended.
 */
#include "installer/Install/EarlierInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/installer/InstallTestDrives.h"
#include "tests/installer/InstallTestPrograms.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace install;
using namespace vkqx_test;

// Processes started through Run are owned here, so TearDown can reach every one of them.
class EarlierInstallTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Ends every copy a failed test left running, so none outlives the test or holds files in the
    // temporary tree.
    for (auto& p : m_processes) p->Terminate(0);
  }

  // A launcher copy running from the drive path `dir` + "\" + `name` (host path under `hostDir`).
  platform::Process* Run(const std::string& hostDir, const std::wstring& dir, const std::string& name) {
    // The host path and the drive path name the same file through the drive table. Null means the
    // start failed, and callers assert on it before going on.
    auto process = StartStayingLauncher(hostDir + "/" + name, dir + L"\\" + platform::Utf8ToWide(name));
    if (!process) return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
  }

  // Wait(0) returns at once; WAIT_TIMEOUT means the process has not ended yet.
  static bool Alive(platform::Process* p) { return p->Wait(0) == platform::WAIT_TIMEOUT; }

  TempDir tmp;
  // Members are built in declaration order. tmp must exist before c and d are taken from it, and
  // both folders must exist before the table maps C: and D: to them.
  std::string c = tmp.Sub("c"), d = tmp.Sub("d");
  ScopedDriveTable table{"C:=" + c + ";D:=" + d};
  std::vector<std::unique_ptr<platform::Process>> m_processes;
};

TEST_F(EarlierInstallTest, EndsItsProcessesAndRemovesItsFoldersAndFiles) {
  const std::string host = d + "/Games/Velkor";
  const std::wstring dir = L"D:\\Games\\Velkor";
  platform::Process* launcher = Run(host, dir, "VelkorLauncher.exe");
  platform::Process* helper = Run(host + "/bin", dir + L"\\bin", "helper.exe");
  // Velkor2 begins with the same characters as Velkor, so it checks that processes are matched by
  // whole folder and not by string prefix.
  platform::Process* namesake = Run(d + "/Games/Velkor2", L"D:\\Games\\Velkor2", "VelkorLauncher.exe");
  ASSERT_TRUE(launcher && helper && namesake);
  WriteFileText(host + "/bin/game.dll", "x");
  WriteFileText(host + "/patch/sub/p1.txt", "x");
  // Every name in kEarlierInstallFiles is created, so the loop further down can check that all of
  // them are removed.
  for (const wchar_t* name : kEarlierInstallFiles) WriteFileText(host + "/" + platform::WideToUtf8(name), "x");
  WriteFileText(host + "/save/slot1.dat", "keep");
  WriteFileText(host + "/notes.txt", "keep");

  // Written with a trailing backslash, as a user may type it.
  EXPECT_TRUE(CleanEarlierInstall(dir + L"\\"));

  // WAIT_OBJECT_0 within 10 s means the clean-up ended the launcher and the helper in bin.
  EXPECT_EQ(launcher->Wait(10000), platform::WAIT_OBJECT_0);
  EXPECT_EQ(helper->Wait(10000), platform::WAIT_OBJECT_0);
  EXPECT_TRUE(Alive(namesake)) << "a directory that merely begins with the same name is not ours";
  EXPECT_FALSE(fs::exists(host + "/bin"));
  EXPECT_FALSE(fs::exists(host + "/patch"));
  for (const wchar_t* name : kEarlierInstallFiles) EXPECT_FALSE(fs::exists(host + "/" + platform::WideToUtf8(name)));
  EXPECT_TRUE(fs::exists(host + "/save/slot1.dat"));
  EXPECT_TRUE(fs::exists(host + "/notes.txt"));
}

// An empty directory would make the clean-up's "\bin\" the drive's own, and a drive root would
// end every process running from the drive: none of these reaches the clean-up.
TEST_F(EarlierInstallTest, RefusesDirectoriesThatReachADriveRoot) {
  platform::Process* onC = Run(c + "/bin", L"C:\\bin", "VelkorLauncher.exe");
  platform::Process* onD = Run(d + "/bin", L"D:\\bin", "VelkorLauncher.exe");
  ASSERT_TRUE(onC && onD);
  for (const std::string& root : {c, d}) {
    WriteFileText(root + "/patch/readme.txt", "x");
    WriteFileText(root + "/tg.id", "x");
  }
  // Empty, bare drive, root written with either separator or doubled, root reached through "." or
  // "..", root-relative, and relative paths: each must be refused before anything is ended or
  // deleted.
  const wchar_t* refused[] = {L"",      L"D:",       L"D:\\",          L"D:/",  L"D:\\\\", L"D:\\.",
                              L"D:\\ .", L"D:\\Games\\..", L"D:\\Games\\.\\", L"\\",   L"\\Games", L"bin"};
  for (const wchar_t* dir : refused) {
    SCOPED_TRACE(testing::Message() << "dir \"" << platform::WideToUtf8(dir) << "\"");
    EXPECT_FALSE(IsCleanableInstallDir(dir));
    EXPECT_FALSE(CleanEarlierInstall(dir));
    // Checked after every directory, so SCOPED_TRACE names the first entry that killed a process
    // or removed a file.
    EXPECT_TRUE(Alive(onC));
    EXPECT_TRUE(Alive(onD));
    for (const std::string& root : {c, d}) {
      EXPECT_TRUE(fs::exists(root + "/bin/VelkorLauncher.exe"));
      EXPECT_TRUE(fs::exists(root + "/patch/readme.txt"));
      EXPECT_TRUE(fs::exists(root + "/tg.id"));
    }
  }
  // Accepted forms include a non-ASCII folder name and forward slashes with a trailing separator.
  for (const wchar_t* dir : {L"D:\\Games", L"D:\\Velkor网络\\VelkorTessary", L"C:/a/b/"})
    EXPECT_TRUE(IsCleanableInstallDir(dir)) << platform::WideToUtf8(dir);
}

// Case, slash kind, doubled separators and a trailing separator are ignored. A parent, a
// subfolder, a sibling with a shared prefix, another drive and an empty directory are not over the
// launcher's folder.
TEST(EarlierInstallDirTest, OnlyAnInstallIntoTheLauncherFolderIsOverTheEarlierOne) {
  const std::wstring launcher = L"D:\\Games\\Tessary\\VelkorLauncher.exe";
  struct Case {
    const wchar_t* installDir;
    bool over;
  };
  const Case cases[] = {
      {L"D:\\Games\\Tessary", true},
      {L"d:/games/TESSARY/", true},
      {L"D:\\Games\\\\Tessary", true},
      {L"D:\\Games", false},
      {L"D:\\Games\\Tessary2", false},
      {L"D:\\Games\\Tessary\\VelkorTessary", false},
      {L"E:\\Games\\Tessary", false},
      {L"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsOverEarlierInstall(launcher, c.installDir), c.over) << platform::WideToUtf8(c.installDir);
  // An empty launcher path, or a bare file name with an empty install directory, is never over
  // anything.
  EXPECT_FALSE(IsOverEarlierInstall(L"", L"D:\\Games"));
  EXPECT_FALSE(IsOverEarlierInstall(L"VelkorLauncher.exe", L""));
}

// A process that is still found after being ended (or cannot be opened) must not keep the sweep
// going for ever. No real process survives termination here, so the operations are simulated.
TEST(EarlierInstallSweepTest, GivesUpOnAProcessThatDoesNotEnd) {
  // find gets the pass number and returns a process id, 0 meaning none is left. endSucceeds is
  // what every termination returns, and endCalls is the expected number of terminations.
  struct Case {
    const char* name;
    std::function<uint32_t(int call)> find;
    bool endSucceeds;
    bool result;
    int endCalls;
  };
  // Traces: in case 1, pass 0 finds 7, it is ended, and pass 1 finds 0, so the result is true
  // after one end. In case 2, 4242 stays and is ended kMaxEndAttemptsPerProcess times before the
  // sweep gives up. In case 3 the first end fails, which gives up at once. In case 4 each pass
  // finds a new id, ended once, until kMaxSweepPasses passes.
  const Case cases[] = {
      {"one process, ended", [](int call) { return call == 0 ? 7u : 0u; }, true, true, 1},
      {"survives every termination", [](int) { return 4242u; }, true, false, kMaxEndAttemptsPerProcess},
      {"cannot be opened", [](int) { return 4242u; }, false, false, 1},
      {"a new one on every pass", [](int call) { return static_cast<uint32_t>(call + 1); }, true, false,
       kMaxSweepPasses},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int findCalls = 0, endCalls = 0;
    // The counters are captured by reference; findCalls++ hands the pass index to the case's find.
    ProcessSweepOps ops{[&](const std::wstring&) { return c.find(findCalls++); },
                        [&](uint32_t) { return ++endCalls, c.endSucceeds; }};
    EXPECT_EQ(EndProcessesUnder(L"D:\\Games", ops), c.result);
    EXPECT_EQ(endCalls, c.endCalls);
  }
}

TEST_F(EarlierInstallTest, RemovesTheFilesEvenWhenAProcessSurvives) {
  WriteFileText(d + "/Games/bin/game.dll", "x");
  WriteFileText(d + "/Games/Launcher.ini", "x");
  // The process is always found again, yet the clean-up still reports success and deletes the
  // files, so file removal does not depend on the sweep's result.
  ProcessSweepOps survivor{[](const std::wstring&) { return 4242u; }, [](uint32_t) { return true; }};
  EXPECT_TRUE(CleanEarlierInstall(L"D:\\Games", survivor));
  EXPECT_FALSE(fs::exists(d + "/Games/bin"));
  EXPECT_FALSE(fs::exists(d + "/Games/Launcher.ini"));
}

}  // namespace

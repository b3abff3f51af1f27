// The real main window's progress page at a fixed state, painted off-screen and compared with its
// golden picture (tests/uitoolkit/golden/main_window_progress.png): the texts the window sets from
// a progress sample, the bar it draws through the layered attribute (download share, install
// share, flash), all through CMainDlg's own code rather than a hand-written attribute.
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>

#include "installer/MainDlg.h"
#include "tests/installer/InstallTestDrives.h"
#include "tests/support/TempDir.h"
#include "tests/uitoolkit/GoldenPicture.h"
#include "tests/uitoolkit/ProbeSkin.h"
#include "uitoolkit/backend/Display.h"
#include "uitoolkit/controls/Container.h"
#include "uitoolkit/window/SkinResource.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;

TEST(MainDlgPicture, TheProgressPageAtAFixedStateMatchesItsGolden) {
  ui::SetDisplayMode(ui::DisplayMode::kHeadless);
  // A drive table of the test's own: no launcher is found, so no question is asked.
  vkqx_test::TempDir dir;
  std::filesystem::create_directories(dir.Sub("c"));
  vkqx_test::ScopedDriveTable drives("C:=" + dir.Sub("c"));
  ASSERT_TRUE(ui::OpenSkinPath(vkqx_test::BuildDir() + "/installer/skin.zip"));
  {
    CMainDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr, L"安装Qarnath3", ui::WS_POPUP));
    dlg.Find<ui::TabLayout>(L"tb_main")->SelectItem(2);
    // 50 of 80 MiB at 1.2 MiB/s: the download share fills 281 of the 500 pixels. The flash's
    // right edge at 200 shows both flash layers, the bright one inside the filled part.
    dlg.m_flashPos = 200;
    dlg.OnProgress(80 * kMiB, 50 * kMiB, 6 * kMiB / 5);
    cairo_surface_t* actual = dlg.Host().Render(1);
    vkqx_test::ExpectMatchesGolden(actual, "main_window_progress");
    cairo_surface_destroy(actual);
  }
  vkqx_test::PumpMessages();
  ui::ReleaseSkinArchive();
}

}  // namespace

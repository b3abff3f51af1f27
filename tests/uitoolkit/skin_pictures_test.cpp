// The shipped skin painted off-screen and compared with the golden pictures kept beside this
// file: the message box (at display scale 1 and 2) and the main window's three pages. A small
// share of pixels may differ a little (font rasterisation); a failed comparison writes the actual
// picture and a difference picture next to the test log (tests/uitoolkit/GoldenPicture.h).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tests/uitoolkit/GoldenPicture.h"
#include "tests/uitoolkit/EmbeddedSkin.h"
#include "uitoolkit/controls/Container.h"
#include "uitoolkit/controls/Progress.h"
#include "uitoolkit/skin/SkinArchive.h"
#include "uitoolkit/window/ControlHost.h"

namespace {

struct Picture {
  std::string name;
  const wchar_t* file;
  int scale;
  std::function<void(ui::ControlHost&)> setUp;
};

void SetText(ui::ControlHost& host, const wchar_t* name, const wchar_t* text) {
  ui::Control* c = host.FindControl(name);
  ASSERT_NE(c, nullptr);
  c->SetText(text);
}

void SelectPage(ui::ControlHost& host, int page) {
  auto* tabs = dynamic_cast<ui::TabLayout*>(host.FindControl(L"tb_main"));
  ASSERT_NE(tabs, nullptr);
  tabs->SelectItem(page);
}

void ErrorBox(ui::ControlHost& host) {
  SetText(host, L"lb_title", L"提示信息");
  SetText(host, L"lb_text", L"连接超时，请检查网络是否正常");
  SetText(host, L"lb_code", L"code:28 type:5");
  SetText(host, L"btn_ok", L"重试");
  host.FindControl(L"hlt_btn_0")->SetVisible(false);
}

// A message that wraps to two lines: both must stay whole inside the text row.
void OverwriteQuestionBox(ui::ControlHost& host) {
  SetText(host, L"lb_title", L"提示信息");
  SetText(host, L"lb_text", L"您已经安装了VelkorTessary，是否覆盖安装？");
  SetText(host, L"btn_ok", L"覆盖安装");
  SetText(host, L"btn_cancel", L"直接启动");
  host.FindControl(L"btn_close")->SetVisible(false);
}

TEST(SkinPictures, MatchTheGoldens) {
  auto skin = vkqx_test::EmbeddedSkin();
  ASSERT_TRUE(skin);
  const std::vector<Picture> pictures = {
      {"message_box", L"MessageBox.xml", 1, ErrorBox},
      {"message_box@2x", L"MessageBox.xml", 2, ErrorBox},
      {"message_box_wrapped", L"MessageBox.xml", 1, OverwriteQuestionBox},
      {"main_welcome", L"InstallPackages.xml", 1, [](ui::ControlHost& h) { SelectPage(h, 0); }},
      {"main_directory", L"InstallPackages.xml", 1,
       [](ui::ControlHost& h) {
         SelectPage(h, 1);
         SetText(h, L"edit_input", L"C:\\Program Files\\VelkorTessary");
         SetText(h, L"lb_tip", L"所需磁盘空间：150.00MB          可用磁盘空间：12.50GB");
       }},
      {"main_progress", L"InstallPackages.xml", 1,
       [](ui::ControlHost& h) {
         SelectPage(h, 2);
         SetText(h, L"lb_speed", L"剩余10.00MB @ 1.20MB/s");
         // The bar as the progress page draws it: 300 pixels filled, the flash at 200.
         h.FindControl(L"pro_InstallProgress")
             ->SetBkImage(
                 L"file='progress_bk.png' dest='0,0,500,30' \t\t\t\t\t\t\t\t\t   file='progress_fore.png' "
                 L"corner='0,10,110,10' dest='0,0,300,30' \t\t\t\t\t\t\t\t\t   file='pro_flash_bk.png' "
                 L"corner='0,0,0,0' dest='120,0,200,30' source='0,0,80,30' \t\t\t\t\t\t\t\t\t   "
                 L"file='pro_flash_fore.png' corner='0,0,0,0' dest='0,0,200,30' source='30,0,230,30' "
                 L"\t\t\t\t\t\t\t\t\t   ");
       }},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    auto host = vkqx_test::LoadHost(skin.get(), p.file);
    ASSERT_NE(host->Root(), nullptr);
    p.setUp(*host);
    cairo_surface_t* actual = host->Render(p.scale);
    vkqx_test::ExpectMatchesGolden(actual, p.name);
    cairo_surface_destroy(actual);
  }
}

}  // namespace

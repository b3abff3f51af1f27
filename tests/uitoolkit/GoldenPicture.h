// Comparison of a painted picture with a golden one kept in tests/uitoolkit/golden/. A small share
// of pixels may differ a little (font rasterisation); a failed comparison writes <name>.actual.png
// and <name>.diff.png (differing pixels red) into build/Testing/Temporary/. VKQX_UPDATE_GOLDENS=1
// rewrites the goldens instead.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace vkqx_test {

// A pixel counts as differing when any one of its four 8-bit channels is more than 24 away from
// the golden's.
inline constexpr int kGoldenChannelTolerance = 24;
// A share of 0.005 lets 600 of a 400x300 picture's 120000 pixels differ before the comparison
// fails.
inline constexpr double kGoldenMaxDifferingShare = 0.005;

inline void ExpectMatchesGolden(cairo_surface_t* actual, const std::string& name) {
  const std::string golden = SourceDir() + "/tests/uitoolkit/golden/" + name + ".png";
  // Only the variable's presence is checked, so any value, even 0, rewrites the golden and skips
  // the comparison.
  if (std::getenv("VKQX_UPDATE_GOLDENS")) {
    ASSERT_EQ(cairo_surface_write_to_png(actual, golden.c_str()), CAIRO_STATUS_SUCCESS);
    return;
  }
  // cairo reports a missing or unreadable file through the surface's status, which the next line
  // checks.
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << "no golden " << golden;
  const int w = cairo_image_surface_get_width(actual), h = cairo_image_surface_get_height(actual);
  ASSERT_EQ(cairo_image_surface_get_width(expected), w) << name;
  ASSERT_EQ(cairo_image_surface_get_height(expected), h) << name;
  cairo_surface_t* diff = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Flushing lets cairo finish any pending drawing before the raw pixel data is read directly.
  cairo_surface_flush(expected);
  long differing = 0;
  for (int y = 0; y < h; ++y) {
    auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(actual) + y * cairo_image_surface_get_stride(actual));
    auto* e = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) + y * cairo_image_surface_get_stride(expected));
    auto* d = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(diff) + y * cairo_image_surface_get_stride(diff));
    for (int x = 0; x < w; ++x) {
      int worst = 0;
      // The shifts 0, 8, 16 and 24 cover blue, green, red and alpha of each native 32-bit ARGB
      // pixel, keeping the largest difference.
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((e[x] >> shift) & 0xFF)));
      // A third of the golden's green channel gives a dim grey backdrop that the red failures
      // stand out against.
      const uint32_t grey = ((e[x] >> 8) & 0xFF) / 3;
      d[x] = worst > kGoldenChannelTolerance ? 0xFFFF0000u : (0xFF000000u | grey << 16 | grey << 8 | grey);
      if (worst > kGoldenChannelTolerance) ++differing;
    }
  }
  // The raw writes bypassed cairo, so it must be told before the PNG is written.
  cairo_surface_mark_dirty(diff);
  const double share = static_cast<double>(differing) / (static_cast<double>(w) * h);
  // The actual and diff PNGs are written only on failure.
  if (share > kGoldenMaxDifferingShare) {
    const std::string out = BuildDir() + "/Testing/Temporary/" + name;
    cairo_surface_write_to_png(actual, (out + ".actual.png").c_str());
    cairo_surface_write_to_png(diff, (out + ".diff.png").c_str());
    ADD_FAILURE() << name << ": " << differing << " pixels differ (" << share * 100 << " %); see " << out
                  << ".actual.png and .diff.png";
  }
  cairo_surface_destroy(diff);
  cairo_surface_destroy(expected);
}

}  // namespace vkqx_test

// The time-of-day sky in the real window, as WebKit draws it: the glow keeps
// its colour but not its light, so the ground behind the content keeps the
// lightness of the ground's own colour, on which every text of the design
// was chosen to read. The page tests read every text against every sky in
// Chromium; this is the check that the program's own engine draws the calm
// layer that makes it so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "screen.h"

namespace ovel::e2e {
namespace {

// The relative luminance of "#rrggbb".
double luminance(const std::string& hex) {
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) return -1;
  auto lin = [](unsigned c) {
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(const std::string& a, const std::string& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Lets the page draw what the script before changed, and the window show it.
void drawn(Session& s) {
  s.execute_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(Backdrop, AtDuskTheGlowShowsInColourWhileTheGroundKeepsItsLightness) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"), {"OVEL_AUTOMATION_CLOCK=19:00"});
  ASSERT_TRUE(s->wait_until("return document.documentElement.dataset.ground === 'dusk' && !!document.querySelector('.app .rail')"))
      << s->execute("return document.documentElement.dataset.ground").dump();
  // The sky alone: no content, no star or meteor passing over the pixel read.
  s->execute(R"(
    document.querySelector('.app').style.visibility = 'hidden';
    for (const e of document.querySelectorAll('.layers .stars, .layers .meteors')) e.style.visibility = 'hidden';
    return true;)");
  drawn(*s);
  const std::string display = display_of(desktop.env());
  // The middle of the window, half way down: well inside the dusk glow.
  const auto calmed = window_pixel(display, 430);
  ASSERT_TRUE(calmed.has_value());
  constexpr const char* kDuskGround = "#241837";
  EXPECT_LT(contrast(*calmed, kDuskGround), 1.06) << *calmed;
  EXPECT_NE(*calmed, kDuskGround) << "the glow's colour no longer shows";

  // Without the calm the same pixel is the glow's light, well above the
  // ground's: what the calm takes away.
  s->execute("document.querySelector('.layers .calm').remove(); return true;");
  drawn(*s);
  const auto glowing = window_pixel(display, 430);
  ASSERT_TRUE(glowing.has_value());
  EXPECT_GT(contrast(*glowing, kDuskGround), 1.2) << *glowing;
}

}  // namespace
}  // namespace ovel::e2e

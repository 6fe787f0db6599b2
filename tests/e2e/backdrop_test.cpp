// The time-of-day sky in the real window, as WebKit draws it: the sky shows
// in full, its glow as light as it is drawn, and each block of text stands
// on a soft ground of the ground's own colour, on which every text of the
// design was chosen to read. The page tests read every text against every
// sky in Chromium; this is the check that the program's own engine draws
// the sky and the soft ground so.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "screen.h"

namespace ovel::e2e {
namespace {

double linear(unsigned c) {
  const double s = c / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(const unsigned char* rgb) {
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

// A box of the window in pixels.
struct Box {
  int x, y, w, h;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool operator==(const Box&) const = default;
};

// How far apart light and dark lie among some pixels: the contrast ratio
// between the 99th and the 1st percentile of their relative luminance.
struct Spread {
  double range = 1;
  std::size_t pixels = 0;
};

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const auto at = [&](double p) { return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))]; };
  return {(at(0.99) + 0.05) / (at(0.01) + 0.05), values.size()};
}

// The spread of the window's pixels inside the boxes, and outside them.
std::pair<Spread, Spread> spreads(const Picture& picture, const std::vector<Box>& boxes) {
  std::vector<double> in, out;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double l = luminance(&picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3]);
      const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.holds(x, y); });
      (inside ? in : out).push_back(l);
    }
  }
  return {spread(std::move(in)), spread(std::move(out))};
}

// Reads the window until `done` holds for what it shows and the blocks
// stood where `where` says both before and after the picture was read, for
// at most as long as a wait for what must happen; the last picture read and the blocks it was read
// with, or nullopt when none could be read. A view still rising into place,
// or one replaced by the next while the picture was read, is read again.
template <class Where, class Done>
std::optional<std::pair<Picture, std::vector<Box>>> shown(const std::string& display, Where where, Done done) {
  std::optional<std::pair<Picture, std::vector<Box>>> last;
  for (const auto until = std::chrono::steady_clock::now() + kMustHappen; std::chrono::steady_clock::now() < until;) {
    auto before = where();
    auto picture = window_picture(display);
    if (!picture) continue;
    const bool still = where() == before;
    last.emplace(std::move(*picture), std::move(before));
    if (still && !last->second.empty() && done(last->first, last->second)) break;
  }
  return last;
}

TEST(Backdrop, AtDuskTheSkyShowsInFullAndEachBlockOfTextStandsOnTheGround) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"), {"OVEL_AUTOMATION_CLOCK=19:00"});
  ASSERT_TRUE(s->wait_until("return document.documentElement.dataset.ground === 'dusk' && !!document.querySelector('.app .rail .lenses')"))
      << s->execute("return document.documentElement.dataset.ground").dump();
  // The blocks of text are read with their text made transparent (and the
  // marks drawn beside it hidden), so that what the window shows inside them
  // is the ground they stand on; the stars and meteors, which pass over
  // everything, hidden too.
  s->execute(R"(
    const style = document.createElement('style');
    style.textContent = `
      .app * { -webkit-text-fill-color: transparent !important; caret-color: transparent !important; text-decoration-color: transparent !important; }
      .app svg, .app img, .app button, .app .lens::before { visibility: hidden !important; }
      .layers .stars, .layers .meteors { visibility: hidden !important; }`;
    document.head.append(style);
    return true;)");
  // Where the blocks stand now, a few pixels inside their edges.
  const auto where = [&] {
    const auto blocks = s->execute(R"(
      return [...document.querySelectorAll('.rail > :not(.id), .col > :not(:empty), .clock')].map((e) => {
        const r = e.getBoundingClientRect();
        return [Math.ceil(r.left) + 3, Math.ceil(r.top) + 3, Math.floor(r.width) - 6, Math.floor(r.height) - 6];
      }).filter(([, , w, h]) => w > 0 && h > 0);)");
    std::vector<Box> boxes;
    for (const auto& b : blocks) boxes.push_back({b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()});
    return boxes;
  };
  const std::string display = display_of(desktop.env());

  // Inside the blocks the ground is even (the text there was what made it
  // uneven until now); around them the dusk glow shows in full.
  const auto grounded = shown(display, where, [](const Picture& p, const std::vector<Box>& boxes) { return spreads(p, boxes).first.range < 1.06; });
  ASSERT_TRUE(grounded.has_value());
  const std::vector<Box> boxes = grounded->second;
  const auto [inside, around] = spreads(grounded->first, boxes);
  std::printf("dusk, with the blocks: inside %.3f:1 (%zu px), around %.3f:1 (%zu px)\n", inside.range, inside.pixels, around.range,
              around.pixels);
  EXPECT_LT(inside.range, 1.06);
  EXPECT_GT(around.range, 1.8);

  // The sky alone spans the window's range of light and dark, as in the
  // page tests: the glow as light as it is drawn, the corners the dusk.
  s->execute("document.querySelector('.app').style.visibility = 'hidden'; return true;");
  const auto sky = shown(display, [&] { return boxes; }, [](const Picture& p, const std::vector<Box>& where) { return spreads(p, where).first.range > 1.3; });
  ASSERT_TRUE(sky.has_value());
  const auto [under, rest] = spreads(sky->first, boxes);
  std::vector<Box> none;
  const Spread whole = spreads(sky->first, none).second;
  std::printf("dusk, the sky alone: %.3f:1 across the window, %.3f:1 where the blocks were\n", whole.range, under.range);
  EXPECT_GT(under.range, 1.3);
  EXPECT_GT(whole.range, 2.0);
}

}  // namespace
}  // namespace ovel::e2e

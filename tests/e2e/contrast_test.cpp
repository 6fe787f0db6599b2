// The contrast check of the page tests, run in the program's own engine.
// The page tests read every text against every sky in Chromium; what the
// engine gives a control the app has not styled (a button's face, a field's
// fill and ink, a placeholder's grey) differs between engines, so the views
// with fields and buttons are read here too, in WebKitGTK, at one hour of
// each ground: the Mail page's search and an open conversation, the evidence
// page of an obligation, Questions, People's search, a task's run box and a
// document's editor. The in-page part is the page tests' own
// (frontend/tests/support/contrastPage.js), and so is the list of texts held
// to 3:1; the window is read from the X server, with the text shown (which
// tells where the glyphs lie) and without it, under the sky and on the plain
// ground. The program draws with the fonts the page tests draw with
// (frontend/tests/support/fonts.conf).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture/tasks_world.h"
#include "harness.h"
#include "mailbox_kit.h"
#include "screen.h"
#include "store/assistant/agents.h"
#include "store/assistant/gaps.h"
#include "store/assistant/task_runs.h"
#include "store/store.h"
#include "support/index/conversations.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

const fs::path kFrontendTests = fs::path(OVEL_SOURCE_DIR) / "frontend/tests/support";

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The in-page part: an expression whose value answers the operations.
const std::string& in_page() {
  static const std::string source = [] {
    std::string s = read_file(kFrontendTests / "contrastPage.js");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }();
  return source;
}

Json check(Session& s, const std::string& op, const Json& args = Json::array()) {
  return s.execute("return (" + in_page() + ")()." + op + "(...arguments)", args);
}

// The mailbox, an obligation with its conversation, and a question: what the
// views read here need to show their fields and buttons.
void seed(store::Store& index) {
  const std::string at = seed_contract_ask(index);
  testkit::put_mail(index, {.id = "m2",
                            .chain_id = "chain-1",
                            .from_email = "me@founder.example",
                            .subject = "Re: Contract",
                            .body = "I will, by tonight.",
                            .received_at = at,
                            .direction = "out"});
  testkit::writer_exec(index, fmt::format("UPDATE chains SET extracted_through_at = '{0}', extracted_at = '{0}'", at));
  testkit::writer_exec(
      index, fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
                         "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, addressed) VALUES "
                         "('o1', 'acct', 'chain-1', 'Send the signed contract', 'send me the signed contract', "
                         "'m1', 'me@founder.example', 'me', 0.9, '{0}', '{0}', 'directly')",
                         at));
  // A chief of staff filing under the mailbox's account, whose questions the page reads.
  ASSERT_TRUE(store::put_agent(index, agents::Agent{.id = "cos-e2e", .account = "acct", .name = "Ada", .role = "cos",
                                                    .created_by = "seed", .created_at = "2026-01-01T00:00:00.000Z",
                                                    .updated_at = "2026-01-01T00:00:00.000Z"}));
  ASSERT_TRUE(store::put_gap(index, text::AccountId("acct"), "dana@partner.example", "Who is Dana Reyes?"));
  // The stand-in feed's one task, held by the built-in agent, with a run of
  // its own: the task's page then shows the box to ask the agent more.
  const store::TaskRun run{.task_id = std::string(tasks_world::kTaskId),
                           .agent_id = std::string(tasks_world::kAgentId),
                           .agent_name = std::string(tasks_world::kAgentName),
                           .model = std::string(tasks_world::kModel),
                           .output = "The memo, in three parts.",
                           .status = "done",
                           .finished_at = "2026-03-11T10:00:00.000Z",
                           .ms = 12300};
  ASSERT_TRUE(store::put_task_run(index, run, store::now_iso()));
  ASSERT_TRUE(store::put_task_holder(index, tasks_world::kTaskId, tasks_world::kAgentId, store::now_iso()));
}

// A text of the window as the in-page part lays it out.
struct Run {
  std::string text, where;
  bool large = false;
  double colour[4] = {0, 0, 0, 1};
  struct Rect {
    int x, y, w, h;
  };
  std::vector<Rect> rects;
  int held = -1;
  // A placeholder's field, by its place among the placeholders; -1 for other text.
  int field = -1;
  // Whether its colour is the engine's answer; a placeholder's is not where
  // the engine cannot tell it, and is read as drawn instead.
  bool known = true;
  // The corners of the cells of 4 by 4 pixels its glyphs are drawn in.
  std::vector<std::pair<int, int>> cells;
};

std::vector<Run> runs_of(const Json& list) {
  std::vector<Run> out;
  for (const auto& j : list) {
    Run r{.text = j["text"].get<std::string>(), .where = j["where"].get<std::string>(), .large = j["large"].get<bool>()};
    if (j["colour"].is_null()) r.known = false;
    else
      for (int i = 0; i < 4; ++i) r.colour[i] = j["colour"][i].get<double>();
    if (j.contains("field")) r.field = j["field"].get<int>();
    for (const auto& b : j["rects"]) r.rects.push_back({b["x"].get<int>(), b["y"].get<int>(), b["w"].get<int>(), b["h"].get<int>()});
    r.held = j["held"].get<int>();
    out.push_back(std::move(r));
  }
  return out;
}

constexpr int kCell = 4;

double linear(double c) {
  const double s = std::clamp(c, 0.0, 255.0) / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(double r, double g, double b) { return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b); }

const unsigned char* pixel(const Picture& p, int x, int y) { return &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3]; }

// The cells of a run's boxes in which the window with its text differs from
// the window without it: where its glyphs are, as the page tests find them.
void find_glyphs(Run& run, const Picture& shown, const Picture& hidden) {
  for (const auto& r : run.rects) {
    for (int y0 = r.y; y0 < std::min(r.y + r.h, hidden.height); y0 += kCell) {
      for (int x0 = r.x; x0 < std::min(r.x + r.w, hidden.width); x0 += kCell) {
        bool inked = false;
        for (int y = y0; !inked && y < std::min({y0 + kCell, r.y + r.h, hidden.height}); ++y) {
          for (int x = x0; !inked && x < std::min({x0 + kCell, r.x + r.w, hidden.width}); ++x) {
            const unsigned char* a = pixel(shown, x, y);
            const unsigned char* b = pixel(hidden, x, y);
            for (int c = 0; c < 3; ++c) inked = inked || std::abs(a[c] - b[c]) >= 16;
          }
        }
        if (inked) run.cells.emplace_back(x0, y0);
      }
    }
  }
}

// What a run reads at over `ground` (the window without its text): its
// colour laid over each cell its glyphs are drawn in (every cell of its
// boxes when none was found), and the ratio that 95% of the cells meet.
double reading(const Run& run, const Picture& ground) {
  std::vector<std::pair<int, int>> corners = run.cells;
  if (corners.empty()) {
    for (const auto& r : run.rects)
      for (int y0 = r.y; y0 < std::min(r.y + r.h, ground.height); y0 += kCell)
        for (int x0 = r.x; x0 < std::min(r.x + r.w, ground.width); x0 += kCell) corners.emplace_back(x0, y0);
  }
  std::vector<double> ratios;
  for (const auto& [x0, y0] : corners) {
    const auto box = std::ranges::find_if(run.rects, [&](const Run::Rect& b) { return x0 >= b.x && x0 < b.x + b.w && y0 >= b.y && y0 < b.y + b.h; });
    const Run::Rect& b = box == run.rects.end() ? run.rects.front() : *box;
    double sum[3] = {0, 0, 0};
    int k = 0;
    for (int y = y0; y < std::min({y0 + kCell, b.y + b.h, ground.height}); ++y) {
      for (int x = x0; x < std::min({x0 + kCell, b.x + b.w, ground.width}); ++x) {
        for (int c = 0; c < 3; ++c) sum[c] += pixel(ground, x, y)[c];
        ++k;
      }
    }
    if (!k) continue;
    double under[3], ink[3];
    for (int c = 0; c < 3; ++c) {
      under[c] = sum[c] / k;
      ink[c] = run.colour[c] * run.colour[3] + under[c] * (1 - run.colour[3]);
    }
    const double l1 = luminance(under[0], under[1], under[2]);
    const double l2 = luminance(ink[0], ink[1], ink[2]);
    ratios.push_back((std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05));
  }
  if (ratios.empty()) return 21;
  std::ranges::sort(ratios);
  return ratios[ratios.size() / 20];
}

// The window as the X server shows it once the page has drawn what it was
// last asked to and the window holds still: two readings alike, and unlike
// `before` when given (what it showed before the page was asked to change),
// so that a reading taken before the change reached the window is taken
// again. Within the time a wait for what must happen has.
Picture picture(Session& s, const Picture* before = nullptr) {
  s.execute_async("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  std::optional<Picture> last;
  for (const auto until = std::chrono::steady_clock::now() + kMustHappen; std::chrono::steady_clock::now() < until;) {
    auto p = window_picture(s.display());
    if (!p) continue;
    const bool changed = !before || p->rgb != before->rgb;
    if (changed && last && last->rgb == p->rgb) return *p;
    last = std::move(p);
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "the window did not hold still";
  return last.value_or(Picture{});
}

// The ratio of the middle pixel of `box` between `inked` and `ground`,
// by their ratios: what a placeholder drawn as full blocks reads at (the
// seams between two blocks and their edges read lower, and are few).
double drawn_reading(const Picture& inked, const Picture& ground, const Json& box) {
  std::vector<double> ratios;
  const int x0 = box["x"].get<int>(), y0 = box["y"].get<int>();
  for (int y = y0; y < std::min(y0 + box["h"].get<int>(), ground.height); ++y) {
    for (int x = x0; x < std::min(x0 + box["w"].get<int>(), ground.width); ++x) {
      const unsigned char* a = pixel(inked, x, y);
      const unsigned char* b = pixel(ground, x, y);
      const double l1 = luminance(a[0], a[1], a[2]), l2 = luminance(b[0], b[1], b[2]);
      ratios.push_back((std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05));
    }
  }
  if (ratios.empty()) return 1;
  std::ranges::sort(ratios);
  return ratios[ratios.size() / 2];
}

// What placeholder `field` reads at as the engine draws it, on the plain
// ground and under the sky: a stand-in of full blocks laid over it, read
// with its placeholder shown and hidden.
std::pair<double, double> placeholder_readings(Session& s, int field, const Picture& before) {
  const Json box = check(s, "placeholderProbe", Json::array({field, true}));
  if (box.is_null()) {
    ADD_FAILURE() << "no stand-in for placeholder " << field;
    return {1, 1};
  }
  const Picture sky_inked = picture(s, &before);
  check(s, "hideText", Json::array({true}));
  const Picture sky = picture(s, &sky_inked);
  check(s, "hideSky", Json::array({true}));
  const Picture plain = picture(s, &sky);
  check(s, "hideText", Json::array({false}));
  const Picture plain_inked = picture(s, &plain);
  check(s, "hideSky", Json::array({false}));
  check(s, "placeholderProbe", Json::array({field, false}));
  return {drawn_reading(plain_inked, plain, box), drawn_reading(sky_inked, sky, box)};
}

// Waits until the page has made no change of its own for 300 ms, at most 10 s.
void quiet(Session& s) {
  Json last = check(s, "changes");
  int still = 0;
  for (const auto until = std::chrono::steady_clock::now() + 10s; still < 3 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    const Json now = check(s, "changes");
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

// How far under what its own colours give a held text may read on its plain
// ground, and how far above 3:1 those colours must stay: the page tests' own.
constexpr double kDrop = 0.3;
constexpr double kEdge = 0.15;

struct ViewReading {
  std::vector<std::string> short_of;
  std::vector<std::string> placeholders;  // each placeholder with its readings, for the report
};

// Reads the view the window shows: every text on its plain ground and under
// the sky, and every control's face.
ViewReading read_view(Session& s, const std::string& ground) {
  check(s, "still");
  quiet(s);
  std::vector<Run> runs = runs_of(check(s, "runs"));
  const Json faces = check(s, "faces");
  const Json held = check(s, "held");
  const Picture shown = picture(s);
  check(s, "hideText", Json::array({true}));
  const Picture sky = picture(s, runs.empty() ? nullptr : &shown);
  check(s, "hideSky", Json::array({true}));
  const Picture plain = picture(s, &sky);
  check(s, "hideSky", Json::array({false}));
  check(s, "hideText", Json::array({false}));

  ViewReading out;
  for (const auto& f : faces) {
    std::string found;
    for (const auto& w : f["found"]) found += (found.empty() ? "" : " and ") + w.get<std::string>();
    out.short_of.push_back(fmt::format("{} “{}”: drawn with {}", f["where"].get<std::string>(), f["text"].get<std::string>(), found));
  }
  for (auto& run : runs) {
    double on_plain = 0, under_sky = 0;
    if (run.known) {
      find_glyphs(run, shown, sky);
      on_plain = reading(run, plain);
      under_sky = reading(run, sky);
    } else {
      std::tie(on_plain, under_sky) = placeholder_readings(s, run.field, shown);
    }
    const double part = run.held >= 0 ? held[run.held]["part"].get<double>() : 0;
    const double need = run.large || (run.held >= 0 && part < 4.5) ? 3 : 4.5;
    const std::string key = fmt::format("{} “{}”", run.where, run.text);
    if (run.text.starts_with("placeholder"))
      out.placeholders.push_back(fmt::format("{}: {:.2f}:1 on the plain {} ground, {:.2f}:1 under its sky", key, on_plain, ground, under_sky));
    if (run.held >= 0 && part < 3 + kEdge)
      out.short_of.push_back(fmt::format("{}: its own colours give {:.2f}:1, at the edge of 3:1", key, part));
    else if (on_plain < need)
      out.short_of.push_back(fmt::format("{}: {:.2f}:1 on the plain {} ground, needs {:.2f}:1", key, on_plain, ground, need));
    else if (run.held >= 0 && on_plain < std::min(part, 4.5) - kDrop)
      out.short_of.push_back(fmt::format("{}: {:.2f}:1 on the plain {} ground, where its own colours give {:.2f}:1", key, on_plain, ground, part));
    else if (under_sky < need)
      out.short_of.push_back(fmt::format("{}: {:.2f}:1 under the {} sky, needs {:.2f}:1", key, under_sky, ground, need));
  }
  return out;
}

// Clicks the rail's item whose label starts with `label`.
std::string rail(const std::string& label) {
  return "const b = [...document.querySelectorAll('.rail .lens')].find((e) => e.textContent.startsWith('" + label +
         "')); if (b) b.click(); return !!b;";
}

// One view of the window: how to get to it, and what shows once it is there.
struct View {
  std::string name;
  std::vector<std::string> steps;  // scripts run in turn, each waited for until it answers true
  std::string ready;
};

const std::vector<View>& views() {
  static const std::vector<View> all{
      {"the Mail page and its search", {rail("Mail")}, "return document.querySelectorAll('.mail-list .mrow').length > 0 && !!document.querySelector('.mail-search input')"},
      {"a conversation open on the Mail page",
       {"const b = document.querySelector('.mail-list .mrow button'); if (b) b.click(); return !!b;"},
       "return document.querySelectorAll('.conversation .turn').length === 2"},
      {"the evidence page",
       {rail("Suggested"), "const b = document.querySelector('.entry-open'); if (b) b.click(); return !!b;"},
       "return !!document.querySelector('.evidence-acts button') && !!document.querySelector('.evidence-source .evidence-found')"},
      {"Questions", {rail("Questions")}, "return !!document.querySelector('.question-field')"},
      {"People and its search", {rail("People")}, "return !!document.querySelector('.contacts-search')"},
      {"a task and its run box",
       {rail("Tasks"), "const b = document.querySelector('.task-row .task-body'); if (b) b.click(); return !!b;"},
       "return !!document.querySelector('.run-box')"},
      {"a document's editor",
       {rail("Artifacts"),
        "const b = [...document.querySelectorAll('.art-new')].find((e) => e.textContent.trim() === 'Doc'); if (b) b.click(); return !!b;",
        "const r = [...document.querySelectorAll('.tree-row')].find((e) => e.textContent.includes('Untitled doc')); if (r) r.click(); return !!r;"},
       "return !!document.querySelector('.art-write')"},
  };
  return all;
}

// One hour of each ground: the sky the page tests put the most texts under,
// each ground at once.
class ContrastInWebKit : public ::testing::TestWithParam<std::pair<int, std::string>> {};

TEST_P(ContrastInWebKit, EveryTextAndControlOfTheViewsWithFieldsReadsOnItsGround) {
  const auto& [hour, ground] = GetParam();
  Desktop desktop;
  {
    auto index = store::Store::open(desktop.index_file());
    ASSERT_TRUE(index) << index.error();
    seed(*index);
    if (HasFatalFailure()) return;
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-tasks"),
                        {fmt::format("OVEL_AUTOMATION_CLOCK={:02}:00", hour), "FONTCONFIG_FILE=" + (kFrontendTests / "fonts.conf").string()});
  ASSERT_TRUE(s->wait_until("return document.documentElement.dataset.ground === '" + ground + "' && !!document.querySelector('.app .rail .lenses')"))
      << s->execute("return document.documentElement.dataset.ground").dump();
  // A fresh home has no folder, so the set-up page opens by itself once;
  // every view is opened after it, where it can no longer take the column.
  ASSERT_TRUE(s->wait_until("return document.querySelector('.colscroll')?.dataset.view === 'setup'"))
      << s->execute("return document.body.innerText").dump();

  std::vector<std::string> short_of;
  for (const auto& view : views()) {
    for (const auto& step : view.steps) ASSERT_TRUE(s->wait_until(step)) << view.name << ": " << s->execute("return document.body.innerText").dump();
    ASSERT_TRUE(s->wait_until(view.ready)) << view.name << ": " << s->execute("return document.body.innerText").dump();
    // A page that changed while it was read was read across two states: a
    // shortfall counts only when a second reading shows it too.
    ViewReading r = read_view(*s, ground);
    if (!r.short_of.empty()) r = read_view(*s, ground);
    for (const auto& line : r.placeholders) std::printf("%s at %02d:00, %s\n", view.name.c_str(), hour, line.c_str());
    for (const auto& line : r.short_of) short_of.push_back(view.name + ": " + line);
  }
  EXPECT_EQ(short_of, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EachGround, ContrastInWebKit,
                         ::testing::Values(std::pair{6, std::string("dawn")}, std::pair{9, std::string("morning")},
                                           std::pair{13, std::string("afternoon")}, std::pair{17, std::string("sunset")},
                                           std::pair{20, std::string("dusk")}, std::pair{23, std::string("night")}),
                         [](const auto& info) { return info.param.second; });

}  // namespace
}  // namespace ovel::e2e

// What the driver refuses before a run starts: script lines naming what no control has,
// numbers out of range, lines the front end cannot run, and flags in words a user reads.

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "content/Controls.h"
#include "engine/ui/UI.h"
#include "game/common/Common.h"
#include "tests/support/RunCtops.h"
#include "tests/support/TestSession.h"

using ct::app::ScriptMode;
using ct::testing::TempDir;

namespace {

using Result = ct::testing::CtopsResult;
using ct::testing::RunCtops;

}  // namespace

// Each row goes through ParseScript alone, with no session and no child process, so the verdict
// comes from the text and the mode. A row must either be accepted or be refused at a given line
// with a given piece of text in the message.
TEST(ScriptCheck, UnknownNamesNumbersOutOfRangeAndLinesTheModeCannotRun) {
  struct Case {
    const char* text;
    // The mode can change the verdict on the same text: the screenshot script is refused at its
    // second line as Headless and accepted as Window.
    ScriptMode mode;
    int line;  // 0: accepted
    // A piece of the message, not the whole: the Parachute row stops after "Fire, Aim", so the
    // rest of the button list can change without breaking it. Accepted rows leave it empty, as the
    // loop moves on before reading it.
    const char* says;
  } cases[] = {
      {"hold Fier 1\n", ScriptMode::Any, 1, "unknown button 'Fier' (did you mean 'Fire'?)"},
      {"hold Bomb 1\nhold Parachute 1\n", ScriptMode::Any, 2, "unknown button 'Parachute' (known: Fire, Aim"},
      {"axis Vertcal 1\n", ScriptMode::Any, 1, "unknown axis 'Vertcal' (did you mean 'Vertical'?)"},
      {"axis Sideways 1\n", ScriptMode::Any, 1, "(known: Horizontal, Vertical, Mouse X, Mouse Y, Mouse Scroll Wheel)"},
      {"axis Horizontal 2\n", ScriptMode::Any, 1, "'Horizontal' runs from -1 to 1"},
      {"press OnStartMision\n", ScriptMode::Any, 1, "unknown handler 'OnStartMision' (did you mean 'OnStartMission'?)"},
      {"press LaunchRockets\n", ScriptMode::Any, 1, "unknown handler 'LaunchRockets': no control in any scene"},
      {"slide OnMusik 0.5\n", ScriptMode::Any, 1, "unknown handler 'OnMusik'"},
      {"key Fnord\n", ScriptMode::Any, 1, "unknown key 'Fnord'"},
      {"run 1e12\n", ScriptMode::Any, 1, "'run' takes one number of seconds from 0 to 1000000"},
      {"run nan\n", ScriptMode::Any, 1, "'run' takes one number of seconds"},
      {"hold Bomb 1e7\n", ScriptMode::Any, 1, "'hold' takes a button name and seconds from 0 to 1000000"},
      {"frames 100000001\n", ScriptMode::Any, 1, "'frames' takes one whole number from 0 to 100000000"},
      {"run 1\nscreenshot menu.png\n", ScriptMode::Headless, 2, "'screenshot' needs the window front end"},
      {"run 1\nscreenshot menu.png\n", ScriptMode::Window, 0, ""},
      {"ad close always\nad wait always\nad skip\n", ScriptMode::Any, 0, ""},
      {"ad close often\n", ScriptMode::Any, 1, "'ad' takes finish, skip, fail, close or wait, and optionally 'always'"},
      {"hold Fire 0.5\naxis Mouse X 3\nslide OnMusicButton 0.2\npress OnMapSelect 1\nkey F3\n", ScriptMode::Headless,
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ct::app::ScriptError err;
    auto lines = ct::app::ParseScript(c.text, "s.txt", &err, c.mode);
    if (c.line == 0) {
      EXPECT_TRUE(lines) << err.message;
      continue;
    }
    // A fatal assertion leaves the whole test, so a bad script that gets accepted also keeps the
    // later rows from running.
    ASSERT_FALSE(lines);
    EXPECT_EQ(err.line, c.line);
    EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("s.txt:" + std::to_string(c.line) + ":"), std::string::npos) << err.message;
  }

  // Every bad line is named at once, in order, not only the first.
  ct::app::ScriptError err;
  ASSERT_FALSE(ct::app::ParseScript("hold Fier 1\nrun 1\naxis Vertcal 1\nrun -2\n", "s.txt", &err));
  EXPECT_EQ(err.line, 1);
  // The whole text is compared here, which also fixes the source line quoted at the end of each
  // entry and the newline between entries, with none after the last.
  EXPECT_EQ(err.message,
            "s.txt:1: unknown button 'Fier' (did you mean 'Fire'?): 'hold Fier 1'\n"
            "s.txt:3: unknown axis 'Vertcal' (did you mean 'Vertical'?): 'axis Vertcal 1'\n"
            "s.txt:4: 'run' takes one number of seconds from 0 to 1000000: 'run -2'");
}

// Each row starts the real executable and checks its exit status and its output. The rows share
// one data folder, and the last row is a valid command that must exit with 0.
TEST(Driver, FlagMessagesSayWhatIsWrongAndNothingRunsOnABadScript) {
  TempDir dir;
  // Appended to every command, and one row depends on it: "--runs 2" is refused because a data
  // folder is also given.
  const std::string data = "--data-dir " + (dir.Path() / "data").string();
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is returned. The calls sit in the table's initialiser, so the files exist before the
  // first run.
  auto file = [&](const char* name, const char* text) {
    auto path = dir.Path() / name;
    std::ofstream(path) << text;
    return path.string();
  };
  struct Case {
    std::string args;
    int status;
    const char* says;
  } cases[] = {
      {"--headless --seconds abc", 2, "--seconds: 'abc' is not a number: give seconds from 0 to 1000000000"},
      {"--headless --seconds 1e12", 2, "--seconds: '1e12' is out of range"},
      {"--headless --fps fast", 2, "--fps: 'fast' is not a number: give frames per second from 1 to 1000"},
      {"--headless --seed -3", 2, "--seed: '-3' is not a seed"},
      {"--headless --seconds 2 --script " + file("run.txt", "run 1\n"), 2,
       "--seconds is for a run without a script"},
      // Checked before the boot: the dump on line 1 is never written.
      {"--headless --script " + file("shot.txt", "dump\nscreenshot a.png\n"), 2,
       "shot.txt:2: 'screenshot' needs the window front end"},
      {"--seconds 3", 2, "--seconds is for --headless"},
      {"--headless --shots /tmp/ctops-pictures", 2, "--shots needs the window (run without --headless)"},
      // Flags the bot or a replay would ignore are refused, not dropped.
      {"--autoplay --headless --map aztec --level 1 --fps 30", 2, "--fps does not go with --autoplay"},
      {"--autoplay --headless --map aztec --level 1 --jobs 2", 2, "--jobs is for the balance report"},
      {"--autoplay --headless --runs 2", 2, "--data-dir takes one run"},
      {"--replay " + file("r.rec", "x\n") + " --seed 3", 2, "--seed does not go with --replay"},
      {"--autoplay --map aztec --level 1 --shots /tmp/x", 2, "--shots does not go with --autoplay"},
      {"--headless --seconds 4", 0, "ctops: scene MainMenu at 3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = RunCtops(c.args + " " + data);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // A refused run must print no "scene" key. The quotes are part of the search, so the plain
    // word scene in a message does not count.
    if (c.status != 0) {
      EXPECT_EQ(r.out.find("\"scene\""), std::string::npos) << r.out;
    }
  }
}

// The check's handler table is exactly the handlers bound to controls in the game's scenes
// (the map buttons are bound on the menu's first frame, so each scene runs a few frames).
TEST(ScriptNames, TheTableIsEveryBoundHandler) {
  TempDir dir;
  ct::testing::TestSession s(dir.Path());
  s.BootToMenu();
  std::set<std::string> bound;
  // Adds to the same set on every call, so handlers of a scene that is no longer loaded stay
  // counted. Buttons and sliders go in together, since the table does not tell them apart.
  auto collect = [&] {
    for (ct::Scene* scene : s.GetWorld().Loaded())
      if (scene)
        for (auto& o : scene->Objects()) {
          for (ct::Button* b : o->GetComponents<ct::Button>())
            for (auto& l : b->onClick) bound.insert(l.handler);
          for (ct::Slider* b : o->GetComponents<ct::Slider>())
            for (auto& l : b->onValueChanged) bound.insert(l.handler);
        }
  };
  // The main menu is collected here, before the loop below loads other scenes.
  collect();
  for (const char* name : {ct::game::kSceneAztec, ct::game::kSceneItaly, ct::game::kSceneSurvival,
                           ct::game::kSceneAdView, ct::game::kSceneRewardedVideoAd}) {
    s.GetWorld().LoadScene(name);
    // Steps one frame at a time until the scene is active. The limit of 600 frames turns a scene
    // that never comes up into a failed assertion instead of an endless loop.
    for (int i = 0; i < 600 && s.GetWorld().ActiveSceneName() != name; ++i) s->Frames(1);
    ASSERT_EQ(s.GetWorld().ActiveSceneName(), name);
    s->Frames(2);
    collect();
  }
  std::set<std::string> table(ct::content::kControlHandlers.begin(), ct::content::kControlHandlers.end());
  // The two loops together prove the sets equal. They use EXPECT, so one run lists every name that
  // differs and not only the first.
  for (auto& h : bound) EXPECT_TRUE(table.count(h)) << h << " is bound in a scene: add it to content/Controls.h";
  for (auto& h : table) EXPECT_TRUE(bound.count(h)) << h << " is in content/Controls.h but bound nowhere";
}

// A process-wide component missing from the boot scene: the game still boots into the menu
// and its buttons still work; each missing component is named once in the log as an error,
// and nothing else fails.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/Scenes.h"
#include "game/common/Common.h"
#include "game/common/Instance.h"
#include "game/shell/tests/MenuTestKit.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;

TEST(ProcessWide, AMissingComponentIsLoggedOnceAndTheMenuStillWorks) {
  struct Case {
    const char* missing;           // the boot scene's object left out
    std::vector<std::string> presses;
    const char* panel;             // shown after the presses
  } cases[] = {
      {"AdsManager", {"OnMissionsButton", "On_back_Mission_selection_Button", "OnNoButton", "OnExitButton"},
       "exitPanel"},
      {"SaveManager", {"OnWeaponsButton", "OnTerroristButton", "OnMapSelect"}, "missionSelectionPanel"},
      {"SoundManager", {"OnSettingButton"}, "settingPanel"},
      {"VideoAdsManager", {"OnWatchVideoButton", "OnWeaponsButton"}, "weaponSelectionPanel"},
      {"ADCalling", {"OnMissionsButton"}, "missionSelectionPanel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    TempDir dir;
    TestSession s(dir.Path());
    World& w = s.GetWorld();
    const std::string missing = c.missing;
    w.RegisterScene(kSceneBoot, [missing](Scene& scene) {
      content::BuildBootScene(scene);
      content::BindScreenAds(scene);
      // Never activated, so never created: as if the scene had not held it.
      if (GameObject* g = scene.FindObject(missing)) g->SetActive(false);
    });
    s.BootToMenu();
    for (const std::string& p : c.presses) {
      if (p == "OnMapSelect")
        s.Press(p, "1");
      else
        s.Press(p);
      s->Frames(2);
    }
    EXPECT_TRUE(Shown(w, c.panel));

    const std::string line = MissingInstance::Text(c.missing);
    int named = 0;
    std::vector<std::string> errors;
    for (auto& e : w.GetLog().Entries()) {
      if (e.level != LogLevel::Error) continue;
      if (e.text == line)
        ++named;
      else
        errors.push_back(e.text);
    }
    EXPECT_EQ(named, 1) << line;
    EXPECT_EQ(errors, std::vector<std::string>{});
  }
}

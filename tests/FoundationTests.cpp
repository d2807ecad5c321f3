// Boot, save record, sound manager and the ad layer's access rules, through the real game.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "game/ads/AdsManager.h"
#include "game/ads/VideoAdsManager.h"
#include "game/shell/Helper.h"
#include "game/shell/MainMenuManager.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"
#include "services/Services.h"
#include "tests/support/FreshRecord.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::game;
using ct::testing::TempDir;
using ct::testing::TestSession;

namespace {

const std::string kFreshRecord(ct::testing::kFreshRecordText);

// The level must match exactly, the text only in part. The search covers everything the log holds,
// so a line from earlier in the same session counts as well.
bool HasLine(World& w, LogLevel level, const std::string& needle) {
  for (auto& e : w.GetLog().Entries())
    if (e.level == level && e.text.find(needle) != std::string::npos) return true;
  return false;
}

// Opens the very file the game uses when a session runs on this folder. Called as a temporary, the
// store closes again at the end of the statement, so a value can be planted before a session
// starts.
std::unique_ptr<SqlitePrefStore> OpenPrefs(const TempDir& dir) {
  std::string error;
  auto p = SqlitePrefStore::Open(dir.Path() / "prefs.db", &error);
  EXPECT_TRUE(p) << error;
  return p;
}

TEST(Boot, FreshInstallReachesTheMenuWithAFreshRecordAndTheSplashEvent) {
  TempDir dir;
  TestSession s(dir.Path());
  ASSERT_TRUE(s->Boot());
  // Four seconds cover the splash screen's three-second wait and the load after it.
  s->RunSeconds(4);
  nlohmann::json d = s.Dump();
  EXPECT_EQ(d["scene"], "MainMenu");
  // The whole text is compared, so a new field, another order or another number format in the
  // saved record needs the expected text changed too.
  EXPECT_EQ(d["prefs"]["save"].get<std::string>(), kFreshRecord);
  EXPECT_EQ(d["analytics"][0], "Splash");
  EXPECT_TRUE(HasLine(s.GetWorld(), LogLevel::Info, "Logging an Event: Splash"));

  // The event is also on disk, one JSON object a line.
  std::ifstream in(dir.Path() / "analytics.jsonl");
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  auto line = nlohmann::json::parse(first);
  EXPECT_EQ(line["event"], "Splash");
  EXPECT_TRUE(line["time"].is_string());
}

TEST(Boot, TheBarIsUntouchedForThreeSecondsThenFollowsTheLoad) {
  TempDir dir;
  TestSession s(dir.Path());
  ASSERT_TRUE(s->Boot());
  World& w = s.GetWorld();
  GameObject* barObject = w.FindObject("loadingSlider");
  ASSERT_NE(barObject, nullptr);
  auto* bar = barObject->GetComponent<Slider>();
  std::vector<std::pair<double, float>> changes;
  // Bound before the first frame runs, so even a change made too early is caught, each one with
  // the game time at which it came.
  bar->Bind("probe", [&](float v) { changes.emplace_back(w.GetTime().time, v); });
  while (w.ActiveSceneName() != "MainMenu" && w.GetTime().frameCount < 400) s->Frames(1);
  // The loop above gives up at 400 frames, so a load that never finishes fails here and does not
  // hang the test.
  ASSERT_EQ(w.ActiveSceneName(), "MainMenu");
  ASSERT_FALSE(changes.empty());
  // The small slack allows for rounding in a clock that adds up frame steps.
  EXPECT_GE(changes.front().first, 3.0 - 1e-6);  // nothing before the 3 s wait ends
  EXPECT_FLOAT_EQ(changes.back().second, 1.0f);  // progress 0.9 fills the bar
  EXPECT_LT(w.GetTime().time, 3.2);               // and the menu follows at once
}

TEST(SaveRecord, AStoredRecordIsReadAsThePartSaysAndNotRewritten) {
  TempDir dir;
  // The record is incomplete and untidy on purpose: fields are missing, one is unknown, the gold
  // has spaces around it and the flag is written as 1.
  const std::string stored =
      "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<SaveState>\n  <sound>0.25</sound>\n  <gold>  700 </gold>\n"
      "  <unknownThing>7</unknownThing>\n  <isRated>1</isRated>\n  <weaponOwned>-2147483647</weaponOwned>\n</SaveState>";
  OpenPrefs(dir)->SetString("save", stored);
  TestSession s(dir.Path());
  s.BootToMenu();
  const SaveState& st = SaveManager::Instance->state;
  EXPECT_EQ(st.gold, 700);
  EXPECT_FLOAT_EQ(st.sound, 0.25f);
  EXPECT_FLOAT_EQ(st.music, 0.5f);  // missing: default
  EXPECT_TRUE(st.isRated);
  // The owned weapons are bits of one 32-bit integer. -2147483647 is 0x80000001, which has bits 31
  // and 0 set and the others clear, so weapons 31 and 0 are owned and weapon 1 is not.
  EXPECT_TRUE(SaveManager::Instance->isWeaponOwned(31));
  EXPECT_TRUE(SaveManager::Instance->isWeaponOwned(0));
  EXPECT_FALSE(SaveManager::Instance->isWeaponOwned(1));
}

TEST(SaveRecord, AnUnreadableRecordIsKeptAsideAndTheGameGoesOn) {
  TempDir dir;
  // This is well-formed XML whose gold is not a number, so it fails on the value; the second text
  // further down is not XML at all.
  OpenPrefs(dir)->SetString("save", "<SaveState><gold>lots</gold></SaveState>");
  {
    // The inner scope ends the session before the store is changed from outside and before another
    // session takes the same folder.
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    EXPECT_TRUE(HasLine(w, LogLevel::Warning, "kept under \"save_unreadable\""));
    EXPECT_EQ(SaveManager::Instance->state, SaveState{});
    EXPECT_EQ(Prefs(w).GetString("save_unreadable"), "<SaveState><gold>lots</gold></SaveState>");
    SaveManager::Instance->state.gold = 5;
    // A normal save writes a good record under "save" again. The copy set aside has its own key
    // and must outlive that.
    SaveManager::Instance->Save();
  }
  // A second, different bad text never overwrites the first copy.
  OpenPrefs(dir)->SetString("save", "not xml at all");
  TestSession s(dir.Path());
  s.BootToMenu();
  EXPECT_EQ(Prefs(s.GetWorld()).GetString("save_unreadable"), "<SaveState><gold>lots</gold></SaveState>");
  // The first key is taken by a different text, so the second copy goes under a numbered one.
  EXPECT_EQ(Prefs(s.GetWorld()).GetString("save_unreadable_2"), "not xml at all");
}

TEST(SaveRecord, WeaponBitsAndBuying) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  SaveManager& m = *SaveManager::Instance;
  PrefStore& prefs = Prefs(s.GetWorld());

  // 32 modulo 32 is 0, so this sets bit 0. Shifting a 32-bit integer by 32 without the modulo
  // would be undefined.
  m.UnlockWeapon(32);  // i taken modulo 32
  EXPECT_TRUE(m.isWeaponOwned(0));
  EXPECT_EQ(m.isWeaponOwned(32), m.isWeaponOwned(0));
  m.UnlockWeapon(31);
  // Bit 31 is the sign bit, so owning weapon 31 makes the whole number negative. Code that reads
  // it must test bits and not compare sizes.
  EXPECT_LT(m.state.weaponOwned, 0);

  // Gold equal to the price is enough: 500 for 500 leaves 0, while 499 is refused and stays 499.
  // The last case buys weapon 3 again after it was bought, and is still charged: 5000 - 1500 =
  // 3500.
  struct Case {
    int gold, cost;
    bool ok;
    int goldAfter;
  } cases[] = {{500, 500, true, 0}, {0, 0, true, 0}, {499, 500, false, 499}, {5000, 1500, true, 3500}};
  for (const Case& c : cases) {
    m.state.gold = c.gold;
    // The key is removed before each purchase, so finding it afterwards proves that this call
    // saved, not an earlier one.
    prefs.DeleteKey("save");
    EXPECT_EQ(m.BuyWeapon(3, c.cost), c.ok) << c.gold << " " << c.cost;
    EXPECT_EQ(m.state.gold, c.goldAfter);
    EXPECT_EQ(prefs.HasKey("save"), c.ok) << "a purchase saves, a refusal does not";
  }
  // Bit 31 is stored with a "-" and reads back unchanged.
  m.Save();
  auto back = Helper::Deserialize(prefs.GetString("save"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->weaponOwned, m.state.weaponOwned);
  EXPECT_NE(prefs.GetString("save").find("<weaponOwned>-"), std::string::npos);

  m.ResetSave();
  // A reset deletes the stored record, and a later save has to be able to create it again.
  EXPECT_FALSE(prefs.HasKey("save"));
  m.state.gold = 42;
  m.Save();
  EXPECT_EQ(Helper::Deserialize(prefs.GetString("save"))->gold, 42);
}

TEST(SaveRecord, KillingTheProcessRightAfterSaveLosesNothing) {
  TempDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The kill comes straight after Save returns, with no frame, destructor or normal exit in
  // between, so the record must already be in the store by then. Exit codes 3 and 4 mean a failed
  // boot and a signal that did not kill; either fails the parent's check, which prints the status.
  if (child == 0) {
    {
      TestSession s(dir.Path());
      if (!s->Boot()) _exit(3);
      SaveManager::Instance->state.gold = 1234;
      SaveManager::Instance->state.music = 0.7345f;
      SaveManager::Instance->Save();
      raise(SIGKILL);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  auto prefs = OpenPrefs(dir);
  auto back = Helper::Deserialize(prefs->GetString("save"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->gold, 1234);
  // 0.7345 has no exact float value, so the test wants the short decimal text and not the longer
  // digits of the nearest float.
  EXPECT_NE(prefs->GetString("save").find("<music>0.7345</music>"), std::string::npos);
}

TEST(Sound, ASecondManagerRemovesItselfAndClicksOverlap) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  SoundManager* first = SoundManager::Instance.Get();
  ASSERT_NE(first, nullptr);
  // The second manager gets another clip and volume 1, so the name and volume of a later play tell
  // which of the two managers made it.
  first->_audio->volume = 0.4f;

  w.RegisterScene("Later", [](Scene& scene) {
    GameObject* g = scene.CreateObject("SoundManager2");
    g->AddComponent<AudioSource>()->volume = 1;
    g->AddComponent<SoundManager>()->buttonClick = MakeClip("otherClick", 0.1f);
  });
  ASSERT_TRUE(w.LoadScene("Later"));
  // These frames give the second manager time to remove itself before the managers are counted.
  s->Frames(2);
  EXPECT_EQ(SoundManager::Instance.Get(), first);
  EXPECT_EQ(w.FindAll<SoundManager>().size(), 1u);

  auto* rec = Audio::Of(w).Recording();
  ASSERT_NE(rec, nullptr);
  // Booting may already have played sounds, so the clicks are counted from here. No frame passes
  // between the two, and both voices must be sounding at once.
  size_t before = rec->Plays().size();
  PlayClick();
  PlayClick();
  auto plays = rec->Plays();
  ASSERT_EQ(plays.size(), before + 2);
  EXPECT_EQ(plays.back().clipName, "click");
  EXPECT_FLOAT_EQ(plays.back().volume, 0.4f);
  EXPECT_GE(rec->VoicesPlaying(), 2u);  // the second click does not cut the first
}

TEST(AdLayer, SingleInstancesAndTheRewardFlag) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  AdsManager* ads = AdsManager::Instance();
  VideoAdsManager* video = VideoAdsManager::Instance.Get();
  ASSERT_NE(ads, nullptr);
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->isVideoReady);
  // The flag starts lowered, so finding it raised at the end can be put down to GiveReward.
  EXPECT_FALSE(video->isVideoWatched);

  w.RegisterScene("WithCopies", [](Scene& scene) {
    scene.CreateObject("ads2")->AddComponent<AdsManager>();
    scene.CreateObject("video2")->AddComponent<VideoAdsManager>();
  });
  ASSERT_TRUE(w.LoadScene("WithCopies"));
  s->Frames(2);
  EXPECT_EQ(AdsManager::Instance(), ads);
  EXPECT_EQ(VideoAdsManager::Instance.Get(), video);
  EXPECT_EQ(w.FindAll<AdsManager>().size(), 1u);
  EXPECT_EQ(w.FindAll<VideoAdsManager>().size(), 1u);

  // A completed video with nobody to pay it stays raised.
  ads->GiveReward();
  s->Frames(10);
  // The reward flag is cleared by whoever pays it out, not by time: ten frames in a scene that
  // holds only the copies must leave it up.
  EXPECT_TRUE(video->isVideoWatched);
}

TEST(AdLayer, LogEventSurvivesAnUnavailableAnalyticsService) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  auto* analytics = s.GetWorld().Service<services::Analytics>();
  size_t sent = analytics->Events().size();
  analytics->SetAvailable(false);
  // LogEvent has to catch the service's failure itself, since an exception that escaped would end
  // the test here.
  AdsManager::Instance()->LogEvent("Splash");
  // The prefix and the error text are joined without a space, and the search expects them exactly
  // so.
  EXPECT_TRUE(HasLine(s.GetWorld(), LogLevel::Warning, "Exception Generatedanalytics service is not available"));
  // The refused event is dropped, leaving the service's list at its earlier length.
  EXPECT_EQ(analytics->Events().size(), sent);
}

}  // namespace

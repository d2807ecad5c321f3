// The weapon shop through the real game: the first visit, prices, buying, the timed status
// line, stepping through the weapons and the cash label.
#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "game/shell/SaveManager.h"
#include "game/shell/WeaponManager.h"
#include "game/shell/tests/MenuTestKit.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;

namespace {

std::string Label(World& w, const std::string& name) { return Comp<Text>(w, name).text; }

// Parses the save text held in Prefs, so it sees only what has been written out, while
// SaveManager's state is the live copy. Text that doesn't parse fails the test and yields a
// default record, so the remaining checks still run.
SaveState Stored(World& w) {
  std::string error;
  auto s = Helper::Deserialize(Prefs(w).GetString(kKeySave), &error);
  EXPECT_TRUE(s) << error;
  return s ? *s : SaveState{};
}

// Boots with `gold` in the record and opens the shop.
struct Shop {
  // Members initialise in declaration order: Prepared() uses dir and gold, so both must come
  // before s, and w needs s. Destruction runs in reverse, so the session ends before its directory
  // goes.
  TempDir dir;
  int gold;
  TestSession s{Prepared()};
  World& w = s.GetWorld();
  explicit Shop(int startGold) : gold(startGold) {
    s.BootToMenu();
    s.Press("OnWeaponsButton");
    s->Frames(1);
  }
  void Next(int times) {
    for (int i = 0; i < times; ++i) s.Press("On_Next");
  }
  SaveManager& Saves() { return *SaveManager::Instance; }

 private:
  // Runs as the argument of s's constructor, so the record is on disk before the session exists.
  std::filesystem::path Prepared() {
    PresetRecord(dir, [this](SaveState& st) { st.gold = gold; });
    return dir.Path();
  }
};

TEST(Shop, FirstVisitOwnsTheFirstWeaponSavesAndPricesTheRest) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  EXPECT_EQ(Stored(w).weaponOwned, 0);  // the shop starts when it is first opened
  s.Press("OnWeaponsButton");
  s->Frames(1);
  EXPECT_TRUE(SaveManager::Instance->isWeaponOwned(0));
  EXPECT_EQ(Stored(w).weaponOwned, 1);  // saved by the shop's first frame
  // Weapon 0 has an empty label because the first visit already made it owned.
  const char* prices[] = {"", "$500", "$1000", "$1500", "$5000"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Label(w, "weaponCostText" + std::to_string(i)), prices[i]) << i;
  EXPECT_TRUE(Shown(w, "Weapons0"));
  EXPECT_FALSE(Shown(w, "purchaseButton"));
  EXPECT_EQ(Label(w, "goldText"), "0");
}

// The cases sit on the price boundary: 1500 buys the $1500 weapon and leaves 0, while 1499 is one
// short and stays 1499. 6000 less $5000 leaves 1000.
TEST(Shop, BuyingWithEnoughCashSucceedsAndSavesTooLittleChangesNothing) {
  struct Case {
    int gold, weapon;
    bool bought;
    int goldAfter;
    const char* message;
  } cases[] = {
      {1500, 3, true, 0, "Successfully Purchased!"},
      {1499, 3, false, 1499, "Don't have Enough Cash!"},
      {6000, 4, true, 1000, "Successfully Purchased!"},
      {0, 1, false, 0, "Don't have Enough Cash!"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << "gold " << c.gold << " weapon " << c.weapon);
    // A new Shop for each case gives it its own directory and record, so no purchase carries over.
    Shop shop(c.gold);
    World& w = shop.w;
    // The shop opens at weapon 0, so this many steps select the weapon with that index.
    shop.Next(c.weapon);
    const std::string n = std::to_string(c.weapon);
    ASSERT_TRUE(Shown(w, "purchaseButton"));
    shop.s.Press("OnPurchaseButton");
    EXPECT_EQ(shop.Saves().state.gold, c.goldAfter);
    EXPECT_EQ(shop.Saves().isWeaponOwned(c.weapon), c.bought);
    SaveState stored = Stored(w);
    EXPECT_EQ(stored.gold, c.goldAfter);
    // Bit 0 comes from the first visit and the purchase adds its own bit: weapon 3 gives 1 | 8 =
    // 9, weapon 4 gives 1 | 16 = 17.
    EXPECT_EQ(stored.weaponOwned, c.bought ? 1 | (1 << c.weapon) : 1);
    EXPECT_EQ(Shown(w, "purchaseButton"), !c.bought);
    EXPECT_EQ(Label(w, "weaponCostText" + n).empty(), c.bought);
    EXPECT_EQ(Label(w, "statusText"), c.message);
    // The two checks bracket the message's end: still shown after 1.4 s, gone after 1.6 s.
    shop.s->RunSeconds(1.4f);
    EXPECT_EQ(Label(w, "statusText"), c.message);
    shop.s->RunSeconds(0.2f);
    EXPECT_EQ(Label(w, "statusText"), "");
    EXPECT_EQ(Label(w, "goldText"), std::to_string(c.goldAfter));
  }
}

// With no gold both presses are refused with the same text, so only the time of clearing can show
// that the second press restarted the timer.
TEST(Shop, ASecondPressRestartsTheMessage) {
  Shop shop(0);
  World& w = shop.w;
  shop.Next(2);
  shop.s.Press("OnPurchaseButton");
  shop.s->RunSeconds(1.0f);
  shop.s.Press("OnPurchaseButton");
  shop.s->RunSeconds(1.0f);  // 2 s after the first press, 1 s after the second
  EXPECT_EQ(Label(w, "statusText"), "Don't have Enough Cash!");
  shop.s->RunSeconds(0.6f);
  EXPECT_EQ(Label(w, "statusText"), "");
}

TEST(Shop, TheMessageIsTimedInGameTime) {
  Shop shop(0);
  World& w = shop.w;
  shop.Next(1);
  // At half speed 2.5 s is already past the point where a real-time timer would have cleared the
  // text. The later check falls at 3.1 s, which is 1.55 s of game time.
  w.SetTimeScale(0.5f);
  shop.s.Press("OnPurchaseButton");
  shop.s->RunSeconds(2.5f);  // 1.25 s of game time
  EXPECT_EQ(Label(w, "statusText"), "Don't have Enough Cash!");
  shop.s->RunSeconds(0.6f);
  EXPECT_EQ(Label(w, "statusText"), "");
}

TEST(Shop, NextAndBackStepThroughTheWeaponsAndStopAtTheEnds) {
  Shop shop(0);
  World& w = shop.w;
  WeaponManager& wm = *w.FindFirst<WeaponManager>();
  auto shownOnly = [&](int index) {
    for (int i = 0; i < 5; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(Shown(w, "Weapons" + n), i == index) << i;
      EXPECT_EQ(Shown(w, "weaponCostText" + n), i == index) << i;
      EXPECT_EQ(Shown(w, "weaponDescriptionPanel" + n), i == index) << i;
    }
  };
  // Counts every sound played so far, so callers compare it before and after a press; an equal
  // count means silence.
  auto clicks = [&] { return Audio::Of(w).Recording()->TotalPlays(); };

  uint64_t before = clicks();
  shop.s.Press("On_Back");  // at the first weapon: nothing, not even a click
  EXPECT_EQ(wm.weapon_Integer, 0);
  EXPECT_EQ(clicks(), before);

  for (int i = 1; i <= 4; ++i) {
    shop.s.Press("On_Next");
    EXPECT_EQ(wm.weapon_Integer, i);
    EXPECT_EQ(shop.Saves().state.currentWeapon, i);
    shownOnly(i);
  }
  before = clicks();
  shop.s.Press("On_Next");  // at the last weapon
  EXPECT_EQ(wm.weapon_Integer, 4);
  EXPECT_EQ(clicks(), before);
  shownOnly(4);

  shop.s.Press("On_Back");
  EXPECT_EQ(wm.weapon_Integer, 3);
  shownOnly(3);
  // The last save was made on the shop's first frame with weapon 0 selected, so the stored record
  // lags behind the live choice of 3.
  EXPECT_EQ(Stored(w).currentWeapon, 0);  // the selection waits for the next save
}

TEST(Shop, OwnedOrUnknownWeaponsAreNotBoughtAndTheCashLabelFollowsGold) {
  Shop shop(2000);
  World& w = shop.w;
  WeaponManager& wm = *w.FindFirst<WeaponManager>();
  // Called directly because the purchase button is hidden while an owned weapon is selected.
  wm.OnPurchaseButton();  // weapon 0 is owned: nothing
  EXPECT_EQ(shop.Saves().state.gold, 2000);
  EXPECT_EQ(Label(w, "statusText"), "");

  shop.Saves().state.currentWeapon = 7;  // an edited record: no such shop weapon
  wm.OnPurchaseButton();
  EXPECT_EQ(shop.Saves().state.gold, 2000);
  EXPECT_FALSE(shop.Saves().isWeaponOwned(7));

  // Gold is written straight into the live state without any shop call, so the label has to pick
  // it up on the next frame.
  shop.Saves().state.gold = 1234;  // a reward, say
  shop.s->Frames(1);
  EXPECT_EQ(Label(w, "goldText"), "1234");
  shop.Saves().state.gold = -5;
  shop.s->Frames(1);
  EXPECT_EQ(Label(w, "goldText"), "-5");
}

}  // namespace

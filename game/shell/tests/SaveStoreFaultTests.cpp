// The save record when the store misbehaves: a row of another kind or storage type, and a
// purchase the store refuses to take.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "game/shell/SaveManager.h"
#include "game/shell/WeaponManager.h"
#include "game/shell/tests/MenuTestKit.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;

namespace {

// Writes the "save" row by hand, as an edited or foreign file may hold it.
void WriteRawSaveRow(const TempDir& dir, const char* sql, const std::string& value) {
  // An empty fill is enough here: opening the store creates prefs.db, and the handle Preset holds
  // goes out of scope before the raw connection below opens the same file.
  Preset(dir, [](PrefStore&) {});  // the store file and its table exist
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.Path() / "prefs.db").string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // The value goes in as raw bytes with an explicit length, so a byte such as 0x01 arrives
  // unchanged. The CASTs in the statement then decide which storage type the row really gets.
  sqlite3_bind_blob(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  // An INSERT returns no rows, so success is SQLITE_DONE and not SQLITE_OK.
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// Reads the record back from the store, not from SaveManager's memory, so a check on it shows what
// was really written. Text that does not parse fails the test and yields a default record, which
// lets the caller's remaining checks run.
SaveState StoredRecord(World& w) {
  std::string error;
  auto s = Helper::Deserialize(Prefs(w).GetString(kKeySave), &error);
  EXPECT_TRUE(s) << error;
  return s ? *s : SaveState{};
}

}  // namespace

// Each case plants a row, boots, and moves a slider to force a save over that row. A usable record
// must come through with only the music changed; for an unusable one the old content must be found
// under "save_unreadable".
TEST(SaveStoreFaults, ASaveRowOfAnyKindOrTypeIsUsedOrKeptAsideBeforeASliderSave) {
  SaveState rich;
  // The gold marks the record: seeing 4321 after the save shows the planted row was read and not
  // replaced by defaults.
  rich.gold = 4321;
  const std::string record = Helper::Serialize(rich);
  struct Case {
    const char* what;
    const char* sql;
    std::string value;
    bool usable;       // holds a record the game plays on with
    std::string kept;  // else: what "save_unreadable" must hold
  } cases[] = {
      {"blob holding a record", "INSERT INTO prefs VALUES ('save', 'string', CAST(?1 AS BLOB))", record, true, ""},
      {"kind int holding a record", "INSERT INTO prefs VALUES ('save', 'int', CAST(?1 AS TEXT))", record, true, ""},
      {"integer value", "INSERT INTO prefs VALUES ('save', 'string', CAST(CAST(?1 AS TEXT) AS INTEGER))", "987",
       false, "987"},
      {"kind int, integer value", "INSERT INTO prefs VALUES ('save', 'int', CAST(CAST(?1 AS TEXT) AS INTEGER))", "55",
       false, "55"},
      {"blob of garbage", "INSERT INTO prefs VALUES ('save', 'string', CAST(?1 AS BLOB))", "\x01zz", false, "\x01zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteRawSaveRow(dir, c.sql, c.value);
    {
      // The first session sits in its own block so that it is gone before the second one opens the
      // same folder.
      TestSession s(dir.Path());
      s.BootToMenu();
      s.Press("OnSettingButton");
      s.Slide("OnMusicButton", 0.3f);
      World& w = s.GetWorld();
      SaveState stored = StoredRecord(w);
      EXPECT_FLOAT_EQ(stored.music, 0.3f);
      if (c.usable) {
        EXPECT_EQ(stored.gold, 4321);  // the record was read as what it holds and carried on
        EXPECT_FALSE(Prefs(w).HasKey("save_unreadable"));
      } else {
        // The content is kept as text whatever its storage type was: the integer 987 comes back as
        // "987", the blob with its leading 0x01 byte.
        EXPECT_EQ(Prefs(w).GetString("save_unreadable"), c.kept);
      }
    }
    // And after a restart nothing has gone.
    TestSession again(dir.Path());
    // By now the store holds a readable record from the slider save, and loading that one must not
    // drop the copy kept aside.
    again.BootToMenu();
    if (c.usable) EXPECT_EQ(SaveManager::Instance->state.gold, 4321);
    else EXPECT_EQ(Prefs(again.GetWorld()).GetString("save_unreadable"), c.kept);
  }
}

// The player starts with 800 gold and weapon 0 only (bit 0 of weaponOwned). The refused attempt
// must leave memory, store and screen as they were, and the same press must work once the lock is
// gone.
TEST(SaveStoreFaults, APurchaseTheStoreRefusesIsNotTakenAndNotShownAsDone) {
  TempDir dir;
  PresetRecord(dir, [](SaveState& st) {
    st.gold = 800;
    st.weaponOwned = 1;
  });
  {
    TestSession s(dir.Path());
    s.BootToMenu();
    s.Press("OnWeaponsButton");
    s->Frames(1);
    s.Press("On_Next");  // weapon 1, $500
    World& w = s.GetWorld();

    // Another connection holds the write lock: every write fails, as on a full disk.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.Path() / "prefs.db").string().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN would wait for its first write
    // and leave the game free to save.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    s.Press("OnPurchaseButton");
    SaveManager& m = *SaveManager::Instance;
    EXPECT_EQ(m.state.gold, 800);
    EXPECT_FALSE(m.isWeaponOwned(1));
    EXPECT_EQ(Comp<Text>(w, "statusText").text, "Purchase failed: could not be saved");
    EXPECT_TRUE(Shown(w, "purchaseButton"));
    EXPECT_EQ(Comp<Text>(w, "weaponCostText1").text, "$500");
    EXPECT_EQ(Comp<Text>(w, "goldText").text, "800");
    // Nothing was written in this transaction, so the COMMIT only releases the lock.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    // With the store back, buying works and is stored.
    s->RunSeconds(2.f);
    s.Press("OnPurchaseButton");
    EXPECT_EQ(Comp<Text>(w, "statusText").text, "Successfully Purchased!");
    // 800 - 500 = 300, charged once: the refused attempt took nothing.
    EXPECT_EQ(StoredRecord(w).gold, 300);
  }
  TestSession again(dir.Path());
  again.BootToMenu();
  EXPECT_TRUE(SaveManager::Instance->isWeaponOwned(1));
  EXPECT_EQ(SaveManager::Instance->state.gold, 300);
}

TEST(SaveStoreFaults, ASettingTheStoreRefusesGoesBackAndTheScreenSaysSo) {
  TempDir dir;
  PresetRecord(dir, [](SaveState& st) {
    st.music = 0.5f;
    st.sound = 1.f;
    st.quality = 3;
  });
  struct Case {
    const char* handler;
    // A pointer to member lets one loop check three different fields of the same record.
    float SaveState::*field;
    const char* slider;
    float tried, stored;
  } const cases[] = {
      {"OnMusicButton", &SaveState::music, "musicSlider", 0.2f, 0.5f},
      {"OnSoundButton", &SaveState::sound, "soundSlider", 0.3f, 1.f},
      {"OnSetQuality", &SaveState::quality, "qualitySlider", 1.f, 3.f},
  };
  TestSession s(dir.Path());
  s.BootToMenu();
  s.Press("OnSettingButton");
  World& w = s.GetWorld();
  sqlite3* other = nullptr;  // holds the write lock: every write fails, as on a full disk
  ASSERT_EQ(sqlite3_open((dir.Path() / "prefs.db").string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    s.Slide(c.handler, c.tried);
    s->Frames(1);
    // Each tried value differs from the stored one (0.2 against 0.5 for the music), so a setting
    // that stayed in memory after the refused save would show here.
    EXPECT_FLOAT_EQ(SaveManager::Instance->state.*c.field, c.stored) << "not taken in memory";
    EXPECT_FLOAT_EQ(Comp<Slider>(w, c.slider).Value(), c.stored) << "the slider shows what is stored";
    EXPECT_TRUE(Shown(w, "saveNoticeText"));
    EXPECT_EQ(Comp<Text>(w, "saveNoticeText").text, "Setting could not be saved: it is back to its stored value");
  }
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  s->RunSeconds(3.5f);
  EXPECT_FALSE(Shown(w, "saveNoticeText")) << "the line goes after a while";
  // The same 0.2 that was refused under the lock is now accepted, and no notice may come up for
  // it.
  s.Slide("OnMusicButton", 0.2f);
  EXPECT_FLOAT_EQ(StoredRecord(w).music, 0.2f) << "with the store back the setting is saved";
  EXPECT_FALSE(Shown(w, "saveNoticeText"));
}

// A damaged preference file: the game keeps it aside under a dated name, starts with what it
// still holds, and says where the old file is.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "engine/prefs/Prefs.h"
#include "game/shell/Helper.h"
#include "game/shell/SaveManager.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::testing;
namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

std::vector<fs::path> Aside(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("prefs.damaged-", 0) == 0 && e.path().extension() == ".db")
      out.push_back(e.path());
  return out;
}

// The last good record: what a player had before the file was damaged.
game::SaveState GoodRecord() {
  game::SaveState s;
  s.gold = 4321;
  s.weaponOwned = 0b10111;
  s.currentWeapon = 2;
  s.currentMission = 1;
  s.music = 0.25f;
  s.isTutorialWatched = true;
  return s;
}

bool Same(const game::SaveState& a, const game::SaveState& b) {
  return game::Helper::Serialize(a) == game::Helper::Serialize(b);
}

}  // namespace

TEST(PrefsRecovery, ADamagedFileIsKeptAsideAndWhatItHoldsIsCarriedOver) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& db)> damage;
    bool recordBack;   // the recovered record equals the last good one
    int italyLevel;    // "currentlevel_italy" after the start
  } cases[] = {
      {"random bytes",
       [](const fs::path& db) {
         std::mt19937 rng(7);
         std::string junk(8192, '\0');
         for (char& c : junk) c = static_cast<char>(rng());
         Write(db, junk);
       },
       false, 1},
      {"cut after the table's page (the key index is lost)",
       [](const fs::path& db) { Write(db, Read(db).substr(0, 2 * 4096)); }, true, 3},
      {"cut inside the first page", [](const fs::path& db) { Write(db, Read(db).substr(0, 1000)); }, false, 1},
      {"a table of another shape",
       [](const fs::path& db) {
         fs::remove(db);
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open(db.string().c_str(), &raw), SQLITE_OK);
         std::string sql = "CREATE TABLE prefs (name TEXT, data); INSERT INTO prefs VALUES ('currentlevel_italy', 3);"
                           "INSERT INTO prefs VALUES ('LevelUnlock', 1);"
                           "INSERT INTO prefs VALUES ('save', '" + game::Helper::Serialize(GoodRecord()) + "');";
         ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(raw);
       },
       true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path db = dir.Path() / "prefs.db";
    {
      // A player's store: the record, a level opened on Italy, the ad switches.
      TestSession s(dir.Path());
      s.BootToMenu();
      game::SaveManager::Instance->state = GoodRecord();
      game::SaveManager::Instance->Save();
      s.GetWorld().Service<PrefStore>()->SetInt("currentlevel_italy", 3);
    }
    ASSERT_TRUE(fs::exists(db));
    ASSERT_FALSE(fs::exists(dir.Path() / "prefs.db-wal"));  // closed cleanly, all in the main file
    c.damage(db);
    const std::string damaged = Read(db);

    TestSession s(dir.Path());
    s.BootToMenu();
    // The damaged bytes are kept, exactly, under a dated name; the game runs on a new file.
    auto aside = Aside(dir.Path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Read(aside[0]), damaged);
    bool told = false;
    for (auto& e : s.GetWorld().GetLog().Entries())
      told = told || (e.level == LogLevel::Warning && e.text.find("it is kept as " + aside[0].string()) != std::string::npos);
    EXPECT_TRUE(told);
    EXPECT_EQ(s->Notices().size(), 1u);
    EXPECT_EQ(Same(game::SaveManager::Instance->state, GoodRecord()), c.recordBack)
        << game::Helper::Serialize(game::SaveManager::Instance->state);
    EXPECT_EQ(s.GetWorld().Service<PrefStore>()->GetInt("currentlevel_italy"), c.italyLevel);
    EXPECT_TRUE(CheckPrefFile(db).reason.empty()) << CheckPrefFile(db).reason;
  }
}

TEST(PrefsRecovery, ASoundFileIsUsedAsItIs) {
  TempDir dir;
  {
    TestSession s(dir.Path());
    s.BootToMenu();
  }
  TestSession s(dir.Path());
  s.BootToMenu();
  EXPECT_TRUE(Aside(dir.Path()).empty());
  EXPECT_TRUE(s->Notices().empty());
}

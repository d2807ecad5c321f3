// Cost of saving the player's record against the floor set by SQLite itself: one committed
// single-row upsert in WAL mode with synchronous NORMAL. Goal: BM_SaveSerializeAndStore within
// 1.5x of BM_BareUpsertCommit. All three run on the same kind of file in one temp folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/prefs/Prefs.h"
#include "game/shell/Helper.h"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run, removed at exit.
const fs::path& BenchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("ct_save_bench_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    std::atexit([] { fs::remove_all(BenchDir()); });
    return d;
  }();
  return dir;
}

std::unique_ptr<ct::SqlitePrefStore> OpenStore(benchmark::State& state, const char* name) {
  std::string error;
  auto store = ct::SqlitePrefStore::Open(BenchDir() / name, &error);
  if (!store) state.SkipWithError(error.c_str());
  return store;
}

void BM_BareUpsertCommit(benchmark::State& state) {
  fs::path file = BenchDir() / "bare.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db,
                   "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v3(db,
                     "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
                     -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // A value of the save text's size, changed a little each time like a real save.
  std::string value(ct::game::Helper::Serialize(ct::game::SaveState{}).size(), 'x');
  uint32_t n = 0;
  for (auto _ : state) {
    value[n % value.size()] = static_cast<char>('a' + n % 26);
    ++n;
    sqlite3_bind_text(stmt, 1, "save", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, "string", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}
BENCHMARK(BM_BareUpsertCommit);

void BM_SaveSerializeAndStore(benchmark::State& state) {
  auto store = OpenStore(state, "save.db");
  if (!store) return;
  ct::game::SaveState record;
  for (auto _ : state) {
    record.gold += 1;  // a real save changes something
    store->SetString("save", ct::game::Helper::Serialize(record));
  }
  if (!store->LastError().empty()) state.SkipWithError(store->LastError().c_str());
}
BENCHMARK(BM_SaveSerializeAndStore);

void BM_LoadReadAndParse(benchmark::State& state) {
  auto store = OpenStore(state, "load.db");
  if (!store) return;
  ct::game::SaveState record;
  record.gold = 123456;
  record.weaponOwned = -1;
  record.music = 0.7345f;
  store->SetString("save", ct::game::Helper::Serialize(record));
  for (auto _ : state) {
    auto loaded = ct::game::Helper::Deserialize(store->GetString("save"));
    benchmark::DoNotOptimize(loaded);
    if (!loaded) {
      state.SkipWithError("stored save text did not read back");
      break;
    }
  }
}
BENCHMARK(BM_LoadReadAndParse);

}  // namespace

BENCHMARK_MAIN();

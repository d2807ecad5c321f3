/*
 * Checks one set of store rules against both the in-memory and the SQLite implementation through
 * the PrefStore interface, then tests what only the SQLite file can show. The shared tests are
 * written once against a fixture that builds the store named by its parameter. The SQLite tests
 * open, close and reopen a file in a per-test folder, and use raw sqlite3 connections to look at
 * it, edit it or lock it from outside the store. Reads are given defaults that differ from the
 * stored value wherever a lost key could otherwise pass unnoticed.
 */
#include "engine/prefs/Prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>

namespace ct {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  // The folder name combines the process id with suite and test name, so test processes running
  // side by side do not collide. Parameterized tests have slashes in their names, as in
  // "Stores/StoreTest", which would otherwise become nested folders. It must be created while a
  // test is running, because current_test_info() is null outside one. A second TempDir in the same
  // test would get the same path and empty the first.
  TempDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = fs::temp_directory_path() / ("ct_prefs_" + std::to_string(getpid()) + "_" + name);
    // Clears leftovers of an earlier process with the same id that ended without running the
    // destructor.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, not as a failure.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Uses EXPECT_TRUE because the ASSERT macros return void and cannot be used in a function with a
// result. The test therefore goes on after a failed open, and callers must check the pointer
// before they use it.
std::unique_ptr<SqlitePrefStore> OpenOrFail(const fs::path& p) {
  std::string error;
  auto store = SqlitePrefStore::Open(p, &error);
  EXPECT_TRUE(store) << error;
  return store;
}

// Runs one statement on a separate connection, as the sqlite3 tool or a tester would.
void ExecRaw(const fs::path& p, const char* sql) {
  // sqlite3_open creates a missing file, so this helper can also build a new database from
  // nothing.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(p.string().c_str(), &db), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close(db);
}

// ---------------------------------------------------------------------------------------
// Behaviour both stores share

enum class Kind { Memory, Sqlite };

class StoreTest : public testing::TestWithParam<Kind> {
 protected:
  // This is SetUp and not a constructor because ASSERT_TRUE needs a function returning void. A
  // fatal failure here also keeps the test body from running with a null store.
  void SetUp() override {
    if (GetParam() == Kind::Memory) {
      store_ = std::make_unique<MemoryPrefStore>();
    } else {
      store_ = OpenOrFail(dir_.Path() / "prefs.db");
      ASSERT_TRUE(store_);
    }
  }
  // Declared before store_ so that it is destroyed after it: the store lets go of its file before
  // the folder is removed.
  TempDir dir_;
  std::unique_ptr<PrefStore> store_;
};

TEST_P(StoreTest, KindsDefaultsAndMismatches) {
  PrefStore& s = *store_;
  EXPECT_FALSE(s.HasKey("missing"));
  EXPECT_EQ(s.GetInt("missing"), 0);
  EXPECT_EQ(s.GetInt("missing", 7), 7);
  EXPECT_EQ(s.GetFloat("missing", 2.5f), 2.5f);
  EXPECT_EQ(s.GetString("missing"), "");
  EXPECT_EQ(s.GetString("missing", "dflt"), "dflt");

  // The smallest int is written as a difference because 2147483648 on its own does not fit an int.
  s.SetInt("i", -2147483647 - 1);
  s.SetFloat("f", 0.7345f);
  // Line break, both kinds of quotes and a two-byte UTF-8 sequence must all come back unchanged. A
  // single quote would end the literal if the text were pasted into an SQL statement.
  s.SetString("s", "line1\nline2 \"quoted\" 'single' \xc3\xa9");
  EXPECT_EQ(s.GetInt("i"), std::numeric_limits<int>::min());
  EXPECT_EQ(s.GetFloat("f"), 0.7345f);
  EXPECT_EQ(s.GetString("s"), "line1\nline2 \"quoted\" 'single' \xc3\xa9");

  // Asking for another kind gives the default, never a conversion.
  EXPECT_EQ(s.GetInt("f", 9), 9);
  EXPECT_EQ(s.GetInt("s", 9), 9);
  EXPECT_EQ(s.GetFloat("i", 9.f), 9.f);
  EXPECT_EQ(s.GetString("i", "d"), "d");

  // Overwriting with another kind replaces kind and value.
  s.SetString("i", "now text");
  EXPECT_EQ(s.GetInt("i", 5), 5);
  EXPECT_EQ(s.GetString("i"), "now text");
  s.SetInt("s", 42);
  EXPECT_EQ(s.GetInt("s"), 42);
  EXPECT_EQ(s.GetString("s", "d"), "d");

  // Empty key and a default-constructed (null-data) value are ordinary texts.
  s.SetString("", std::string_view{});
  EXPECT_TRUE(s.HasKey(""));
  EXPECT_EQ(s.GetString("", "d"), "");

  // Missing keys and reads of the wrong kind are ordinary results, so none of the calls above may
  // leave an error behind.
  EXPECT_EQ(s.LastError(), "");
}

TEST_P(StoreTest, DeleteAndListing) {
  PrefStore& s = *store_;
  s.SetString("b", "two");
  s.SetInt("a", 1);
  s.SetFloat("c", 0.5f);
  s.SetInt("B", 3);

  // The keys were written as b, a, c, B, so the order checked here has to come from sorting and
  // not from insertion.
  auto all = s.All();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].key, "B");  // byte order: upper case first
  EXPECT_EQ(all[1].key, "a");
  EXPECT_EQ(all[1].kind, "int");
  EXPECT_EQ(all[1].text, "1");
  EXPECT_EQ(all[2].kind, "string");
  EXPECT_EQ(all[2].text, "two");
  EXPECT_EQ(all[3].kind, "float");
  EXPECT_EQ(all[3].text, "0.5");

  s.DeleteKey("a");
  // Deleting an unknown key does nothing and is not an error, which the LastError check at the end
  // confirms.
  s.DeleteKey("never there");
  EXPECT_FALSE(s.HasKey("a"));
  EXPECT_EQ(s.GetInt("a", -1), -1);
  EXPECT_TRUE(s.HasKey("b"));

  s.DeleteAll();
  EXPECT_TRUE(s.All().empty());
  EXPECT_FALSE(s.HasKey("b"));
  EXPECT_EQ(s.LastError(), "");
}

TEST_P(StoreTest, FloatsReadBackBitExact) {
  const float cases[] = {0.1f,
                         -0.f,
                         0.f,
                         0.7345f,
                         0.33333334f,
                         FLT_MAX,
                         -FLT_MAX,
                         FLT_MIN,
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         16777216.f,
                         123456.7f};
  for (size_t i = 0; i < std::size(cases); ++i) store_->SetFloat("f" + std::to_string(i), cases[i]);
  store_->SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(store_->LastError(), "");

  auto check = [&](const PrefStore& s) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      // 99 is not among the cases, so a key that was lost shows up as a mismatch.
      float got = s.GetFloat("f" + std::to_string(i), 99.f);
      // Bits are compared because == treats -0 and 0 as equal and would miss a lost sign. NaN is
      // checked apart, since it only has to come back as some NaN.
      EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(cases[i])) << "case " << i << " " << cases[i];
    }
    EXPECT_TRUE(std::isnan(s.GetFloat("nan", 1.f)));
  };
  check(*store_);
  if (GetParam() == Kind::Sqlite) {
    // Dropping the first store makes the second check read through a new one, so the values must
    // come from the file.
    store_.reset();
    auto reopened = OpenOrFail(dir_.Path() / "prefs.db");
    ASSERT_TRUE(reopened);
    check(*reopened);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, testing::Values(Kind::Memory, Kind::Sqlite),
                         [](const auto& info) { return info.param == Kind::Memory ? "Memory" : "Sqlite"; });

// ---------------------------------------------------------------------------------------
// The SQLite file

TEST(SqlitePrefStoreTest, SurvivesReopenAndStoresPlainValues) {
  TempDir dir;
  fs::path file = dir.Path() / "nested" / "deeper" / "prefs.db";  // folders are created
  {
    auto store = OpenOrFail(file);
    ASSERT_TRUE(store);
    store->SetInt("LevelUnlock", 1);
    store->SetFloat("vol", 0.5f);
    store->SetString("save", "<xml/>");
    store->SetString("gone", "x");
    store->DeleteKey("gone");
  }
  {
    auto store = OpenOrFail(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetInt("LevelUnlock"), 1);
    EXPECT_EQ(store->GetFloat("vol"), 0.5f);
    EXPECT_EQ(store->GetString("save"), "<xml/>");
    EXPECT_FALSE(store->HasKey("gone"));
  }

  // What the sqlite3 tool shows: plain INTEGER, REAL and TEXT values.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Joins each row into one string such as "vol:float:real", so that the declared kind and
  // SQLite's own storage type are compared together.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT key || ':' || kind || ':' || typeof(value) FROM prefs ORDER BY key", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(db);
  EXPECT_EQ(rows, (std::vector<std::string>{"LevelUnlock:int:integer", "save:string:text", "vol:float:real"}));
}

TEST(SqlitePrefStoreTest, HandEditedValuesOutsideTheKindGiveDefaults) {
  TempDir dir;
  fs::path file = dir.Path() / "prefs.db";
  // The returned store is a temporary that dies at the end of the statement. What remains is a
  // file with the prefs table, ready for the insert below.
  OpenOrFail(file);
  // The rows cover an integer of 2^40, a float without a fraction, text under the int kind, and an
  // unknown kind. Only the second is readable as its kind; the others must fall back to the
  // default.
  ExecRaw(file,
          "INSERT INTO prefs VALUES ('big', 'int', 1099511627776), ('whole', 'float', 3), "
          "('textint', 'int', '12'), ('odd', 'colour', 'red')");
  auto store = OpenOrFail(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->GetInt("big", -1), -1);  // beyond 32 bits
  EXPECT_EQ(store->GetFloat("whole"), 3.f);
  EXPECT_EQ(store->GetInt("textint", -1), -1);
  EXPECT_EQ(store->GetString("odd", "d"), "d");
  // HasKey reports that the row exists, even when no getter can read its value.
  EXPECT_TRUE(store->HasKey("odd"));
}

TEST(SqlitePrefStoreTest, ForeignFilesAreRefusedAndLeftUntouched) {
  TempDir dir;
  // Not a database at all.
  fs::path junk = dir.Path() / "junk.db";
  std::string junkBytes(4096, 'x');
  // The replacement is exactly 21 characters long, so the file stays at 4096 bytes.
  junkBytes.replace(0, 21, "this is not a db file");
  WriteBytes(junk, junkBytes);
  // A database whose prefs table has another shape.
  fs::path other = dir.Path() / "other.db";
  ExecRaw(other, "CREATE TABLE prefs (name TEXT, amount INTEGER); INSERT INTO prefs VALUES ('x', 1)");
  std::string otherBytes = ReadBytes(other);

  for (const auto& [file, bytes, reason] :
       {std::tuple{junk, junkBytes, std::string("not a database")}, std::tuple{other, otherBytes, std::string("'prefs'")}}) {
    std::string error;
    auto store = SqlitePrefStore::Open(file, &error);
    EXPECT_FALSE(store);
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    // Equal bytes show that a refused open wrote nothing. Switching a database to WAL would
    // already change its header, so the shape of the table has to be checked before that.
    EXPECT_EQ(ReadBytes(file), bytes) << file;
    EXPECT_FALSE(fs::exists(file.string() + "-wal")) << file;
  }

  // A folder where the file should be.
  std::string error;
  EXPECT_FALSE(SqlitePrefStore::Open(dir.Path(), &error));
  EXPECT_NE(error.find(dir.Path().string()), std::string::npos) << error;
  EXPECT_FALSE(SqlitePrefStore::Open(dir.Path(), nullptr));  // no error text wanted: still no crash
}

TEST(SqlitePrefStoreTest, FailedWriteIsRecordedAndReadsKeepWorking) {
  TempDir dir;
  fs::path file = dir.Path() / "prefs.db";
  auto store = OpenOrFail(file);
  ASSERT_TRUE(store);
  store->SetInt("gold", 100);

  // Another process holds the write lock for longer than the store waits.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without writing anything. SQLite locks apply
  // between connections, so a second one in this process is enough.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  store->SetInt("gold", 5);
  EXPECT_NE(store->LastError().find("gold"), std::string::npos) << store->LastError();
  EXPECT_NE(store->LastError().find("locked"), std::string::npos) << store->LastError();
  // In WAL mode a writer does not block readers, so the last committed value, 100, can still be
  // read.
  EXPECT_EQ(store->GetInt("gold"), 100);  // nothing changed, and reads still work

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // Cleared so that the next check speaks only of the retried write.
  store->ClearLastError();
  store->SetInt("gold", 5);
  EXPECT_EQ(store->LastError(), "");
  EXPECT_EQ(store->GetInt("gold"), 5);
}

TEST(SqlitePrefStoreTest, WriteSurvivesKillRightAfterItReturns) {
  TempDir dir;
  fs::path file = dir.Path() / "prefs.db";
  { OpenOrFail(file); }  // the parent holds no connection while the child writes

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child reports through exit codes, 2 for a failed open, 3 for a failed write and 4 for
  // surviving the kill, because its gtest failures would not reach the parent. _exit also skips
  // destructors, so the child does not remove the folder the parent still needs.
  if (pid == 0) {
    std::string error;
    auto store = SqlitePrefStore::Open(file, &error);
    if (!store) _exit(2);
    for (int i = 0; i < 50; ++i) store->SetInt("n" + std::to_string(i), i);
    store->SetString("save", "last write");
    if (!store->LastError().empty()) _exit(3);
    kill(getpid(), SIGKILL);  // no destructor, no close, no checkpoint
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  auto store = OpenOrFail(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->GetString("save"), "last write");
  // The default of -1 lies outside 0..49. With the usual default of 0, a lost "n0" would look
  // correct.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(store->GetInt("n" + std::to_string(i), -1), i);
}

TEST(SqlitePrefStoreTest, FlushCheckpointsIntoTheMainFile) {
  TempDir dir;
  fs::path file = dir.Path() / "prefs.db";
  auto store = OpenOrFail(file);
  ASSERT_TRUE(store);
  for (int i = 0; i < 20; ++i) store->SetString("k" + std::to_string(i), std::string(500, 'a' + i));
  store->Flush();
  EXPECT_EQ(store->LastError(), "");
  // A copy of the main file alone, without its log, holds the flushed values.
  fs::path copy = dir.Path() / "copy.db";
  // The store is still open here on purpose: closing the last connection normally checkpoints the
  // log too, which would hide a Flush that did nothing.
  fs::copy_file(file, copy);
  auto copied = OpenOrFail(copy);
  ASSERT_TRUE(copied);
  // 'a' + 19 is 't', so the last key written must hold 500 of that letter.
  EXPECT_EQ(copied->GetString("k19"), std::string(500, 'a' + 19));
}

}  // namespace
}  // namespace ct

/*
 * Implements the preference store twice: once on an SQLite table, once on an in-memory map. In the
 * SQLite store, opening inspects the schema, sets up the file and prepares five statements that
 * later calls share. Each call binds its arguments, steps a statement, copies out what it needs
 * and resets it on leaving the scope. Failures after opening do not reach the caller as return
 * values; they go into the inherited error text. Both stores format floats for listings through
 * the same helper, so their dumps agree.
 */
#include "engine/prefs/Prefs.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace ct {
namespace {

// These spellings are stored in the kind column and compared on reading, so changing one makes
// existing rows answer with the caller's default. The setters pass the same words as literals,
// which must stay in step.
constexpr std::string_view kInt = "int";
constexpr std::string_view kFloat = "float";
constexpr std::string_view kString = "string";
// SQLite stores a bound NaN as NULL, which the NOT NULL column refuses; NaN goes in as text.
constexpr std::string_view kNaNText = "NaN";

// A default-constructed string_view has a null data pointer, which SQLite would bind as NULL.
const char* Data(std::string_view s) { return s.data() ? s.data() : ""; }

void BindText(sqlite3_stmt* stmt, int index, std::string_view s) {
  // Bound texts are only used by the step that follows, so SQLite need not copy them.
  sqlite3_bind_text(stmt, index, Data(s), static_cast<int>(s.size()), SQLITE_STATIC);
}

// The view points into memory SQLite owns and dies at the next step, reset or finalize of the
// statement, so callers compare it or copy it before then. The text call must precede the byte
// count, because it may convert the value and change its length. NULL comes back as an empty view.
std::string_view ColumnText(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(stmt, col))};
}

// Dump text: shortest round-trip form, with the same spellings for specials as the save text.
std::string FloatToText(float v) {
  if (std::isnan(v)) return std::string(kNaNText);
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[64];
  // The shortest form of a float fits easily in 64 bytes, so the result code needs no check. No
  // terminator is written; the end pointer gives the length.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Resets a statement when the scope ends, so no read transaction stays open between calls.
struct ResetOnExit {
  // Declared first in each method, so it runs after the return value has been built from the
  // current row. Resetting keeps the bindings, which is harmless because each call binds its
  // parameters again before stepping.
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
  }
};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// SqlitePrefStore

std::unique_ptr<SqlitePrefStore> SqlitePrefStore::Open(const std::filesystem::path& file, std::string* error) {
  auto fail = [&](std::string_view reason) -> std::unique_ptr<SqlitePrefStore> {
    if (error) *error = fmt::format("cannot open preference file {}: {}", file.string(), reason);
    return nullptr;
  };

  // A bare file name has an empty parent path, and there is no folder to create for it.
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail(fmt::format("cannot create folder {}: {}", file.parent_path().string(), ec.message()));
  }

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.string().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Takes ownership before the result is checked, since SQLite usually hands back a handle even
  // when opening fails, and that handle must be closed too.
  std::unique_ptr<sqlite3, DbCloser> db(raw);
  if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  // Look before changing anything: a file that is not ours must be left exactly as it is.
  // Reading the schema is what detects a file that is not a database at all.
  int columns = 0;
  bool shapeOk = true;
  {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT name, pk FROM pragma_table_info('prefs') ORDER BY cid", -1, &stmt, nullptr) !=
        SQLITE_OK) {
      return fail(sqlite3_errmsg(raw));
    }
    static constexpr std::string_view kExpected[] = {"key", "kind", "value"};
    // No rows means the table does not exist yet, which is accepted and leaves columns at 0. The
    // pk column is 1 for a sole primary key and 0 otherwise, so the expected rows are key/1,
    // kind/0, value/0. The count is tested first to keep a fourth column from indexing past
    // kExpected.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string_view name = ColumnText(stmt, 0);
      bool pk = sqlite3_column_int(stmt, 1) != 0;
      if (columns >= 3 || name != kExpected[columns] || pk != (columns == 0)) shapeOk = false;
      ++columns;
    }
    // The message is copied before finalizing, which may replace the connection's error text.
    std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(raw);
    sqlite3_finalize(stmt);
    if (!msg.empty()) return fail(msg);
  }
  // The count is needed as well: a table with just key and kind passes each row test but stops at
  // 2 columns.
  if (columns > 0 && (!shapeOk || columns != 3)) {
    return fail("its table 'prefs' has another shape than (key TEXT PRIMARY KEY, kind, value)");
  }

  auto exec = [&](const char* sql) -> std::string {
    char* msg = nullptr;
    if (sqlite3_exec(raw, sql, nullptr, nullptr, &msg) == SQLITE_OK) return {};
    std::string text = msg ? msg : sqlite3_errmsg(raw);
    sqlite3_free(msg);
    return text;
  };
  // Switching to WAL changes the database file, so this has to come after the shape check.
  for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                          "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL)"}) {
    if (std::string msg = exec(sql); !msg.empty()) return fail(msg);
  }

  // The constructor is private, which rules out make_unique.
  std::unique_ptr<SqlitePrefStore> store(new SqlitePrefStore());
  store->file_ = file;
  // From here the store's destructor closes the connection, also when Prepare fails below.
  store->db_ = db.release();
  std::string prepareError;
  if (!store->Prepare(&prepareError)) return fail(prepareError);
  return store;
}

bool SqlitePrefStore::Prepare(std::string* error) {
  struct {
    sqlite3_stmt** stmt;
    const char* sql;
  } const statements[] = {
      {&get_, "SELECT kind, value FROM prefs WHERE key = ?1"},
      {&upsert_,
       "INSERT INTO prefs (key, kind, value) VALUES (?1, ?2, ?3) "
       "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value"},
      {&delete_, "DELETE FROM prefs WHERE key = ?1"},
      {&deleteAll_, "DELETE FROM prefs"},
      {&all_, "SELECT key, kind, value FROM prefs ORDER BY key"},
  };
  // Stops at the first failure. Later pointers stay null, which the destructor may pass to
  // finalize without effect.
  for (const auto& s : statements) {
    if (sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
  }
  return true;
}

SqlitePrefStore::~SqlitePrefStore() {
  for (sqlite3_stmt* stmt : {get_, upsert_, delete_, deleteAll_, all_}) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

// Reads the connection's latest error, so it must run before another SQLite call on that
// connection replaces it. An empty key selects the wording without a key.
void SqlitePrefStore::RecordError(std::string_view what, std::string_view key) const {
  if (key.empty()) {
    lastError_ = fmt::format("preference file {}: {} failed: {}", file_.string(), what, sqlite3_errmsg(db_));
  } else {
    lastError_ = fmt::format("preference file {}: {} of key '{}' failed: {}", file_.string(), what, key,
                             sqlite3_errmsg(db_));
  }
}

// On true the statement stays on the row for the caller to read. The caller must hold a
// ResetOnExit, because SQLite refuses to bind to a statement that has been stepped and not reset.
bool SqlitePrefStore::StepGet(std::string_view key) const {
  BindText(get_, 1, key);
  int rc = sqlite3_step(get_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) RecordError("read", key);
  return false;
}

bool SqlitePrefStore::HasKey(std::string_view key) const {
  ResetOnExit reset{get_};
  return StepGet(key);
}

int SqlitePrefStore::GetInt(std::string_view key, int def) const {
  ResetOnExit reset{get_};
  if (!StepGet(key) || ColumnText(get_, 0) != kInt || sqlite3_column_type(get_, 1) != SQLITE_INTEGER) return def;
  // Read as 64 bits so the range test sees the real number: 2147483648 yields the default instead
  // of being cut down to -2147483648.
  sqlite3_int64 v = sqlite3_column_int64(get_, 1);
  // A hand-edited value beyond 32 bits is not a valid int preference.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
  return static_cast<int>(v);
}

float SqlitePrefStore::GetFloat(std::string_view key, float def) const {
  ResetOnExit reset{get_};
  if (!StepGet(key) || ColumnText(get_, 0) != kFloat) return def;
  switch (sqlite3_column_type(get_, 1)) {
    case SQLITE_FLOAT:
    // The value column has no declared type, so a 3 entered by hand stays an INTEGER; under kind
    // float it reads as 3.0.
    case SQLITE_INTEGER:
      return static_cast<float>(sqlite3_column_double(get_, 1));
    case SQLITE_TEXT:
      if (ColumnText(get_, 1) == kNaNText) return std::numeric_limits<float>::quiet_NaN();
      return def;
    default:
      return def;
  }
}

std::string SqlitePrefStore::GetString(std::string_view key, std::string_view def) const {
  ResetOnExit reset{get_};
  if (!StepGet(key) || ColumnText(get_, 0) != kString || sqlite3_column_type(get_, 1) != SQLITE_TEXT) {
    return std::string(def);
  }
  return std::string(ColumnText(get_, 1));
}

// The setters bind parameter 3 first, which works because the previous run left the statement
// reset. The step inserts or overwrites the row and, outside a transaction, commits it.
void SqlitePrefStore::RunUpsert(std::string_view key, const char* kind) {
  ResetOnExit reset{upsert_};
  BindText(upsert_, 1, key);
  sqlite3_bind_text(upsert_, 2, kind, -1, SQLITE_STATIC);
  if (sqlite3_step(upsert_) != SQLITE_DONE) RecordError("write", key);
}

void SqlitePrefStore::SetInt(std::string_view key, int v) {
  sqlite3_bind_int64(upsert_, 3, v);
  RunUpsert(key, "int");
}

void SqlitePrefStore::SetFloat(std::string_view key, float v) {
  if (std::isnan(v)) {
    BindText(upsert_, 3, kNaNText);
  } else {
    sqlite3_bind_double(upsert_, 3, static_cast<double>(v));
  }
  RunUpsert(key, "float");
}

void SqlitePrefStore::SetString(std::string_view key, std::string_view v) {
  BindText(upsert_, 3, v);
  RunUpsert(key, "string");
}

void SqlitePrefStore::DeleteKey(std::string_view key) {
  ResetOnExit reset{delete_};
  BindText(delete_, 1, key);
  // Deleting a missing key also ends in SQLITE_DONE, so it is no error.
  if (sqlite3_step(delete_) != SQLITE_DONE) RecordError("delete", key);
}

void SqlitePrefStore::DeleteAll() {
  ResetOnExit reset{deleteAll_};
  if (sqlite3_step(deleteAll_) != SQLITE_DONE) RecordError("delete all", {});
}

void SqlitePrefStore::Flush() {
  // Every write is already committed; a checkpoint also syncs them into the main file.
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) != SQLITE_OK) {
    RecordError("flush", {});
  }
}

std::vector<PrefStore::Entry> SqlitePrefStore::All() const {
  ResetOnExit reset{all_};
  std::vector<Entry> out;
  int rc;
  while ((rc = sqlite3_step(all_)) == SQLITE_ROW) {
    Entry e{std::string(ColumnText(all_, 0)), std::string(ColumnText(all_, 1)), {}};
    // Narrowing back to float keeps the dump short: 0.1f is stored as a double near 0.10000000149
    // but prints as 0.1. Other values use SQLite's own text conversion.
    if (e.kind == kFloat && sqlite3_column_type(all_, 2) == SQLITE_FLOAT) {
      e.text = FloatToText(static_cast<float>(sqlite3_column_double(all_, 2)));
    } else {
      e.text = std::string(ColumnText(all_, 2));
    }
    out.push_back(std::move(e));
  }
  // Rows collected before a failure are still returned.
  if (rc != SQLITE_DONE) RecordError("list", {});
  return out;
}

// ---------------------------------------------------------------------------------------
// MemoryPrefStore

bool MemoryPrefStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

int MemoryPrefStore::GetInt(std::string_view key, int def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  // get_if gives null when the variant holds another kind, which leads to the default just like a
  // missing key.
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : def;
}

float MemoryPrefStore::GetFloat(std::string_view key, float def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : def;
}

std::string MemoryPrefStore::GetString(std::string_view key, std::string_view def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(def);
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(def);
}

// Assigning a whole new variant replaces the kind along with the value.
void MemoryPrefStore::SetInt(std::string_view key, int v) { values_.insert_or_assign(std::string(key), Value(v)); }

void MemoryPrefStore::SetFloat(std::string_view key, float v) {
  values_.insert_or_assign(std::string(key), Value(v));
}

void MemoryPrefStore::SetString(std::string_view key, std::string_view v) {
  values_.insert_or_assign(std::string(key), Value(std::string(v)));
}

void MemoryPrefStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

void MemoryPrefStore::DeleteAll() { values_.clear(); }

// The map orders keys by unsigned bytes, matching the ORDER BY key of the SQLite store.
std::vector<PrefStore::Entry> MemoryPrefStore::All() const {
  std::vector<Entry> out;
  out.reserve(values_.size());
  for (const auto& [key, value] : values_) {
    if (const int* i = std::get_if<int>(&value)) {
      out.push_back({key, std::string(kInt), std::to_string(*i)});
    } else if (const float* f = std::get_if<float>(&value)) {
      out.push_back({key, std::string(kFloat), FloatToText(*f)});
    } else {
      out.push_back({key, std::string(kString), std::get<std::string>(value)});
    }
  }
  return out;
}

}  // namespace ct

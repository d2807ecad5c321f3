// CT Ops preference store: the game's persistent key-value store of ints, floats and strings.
//
// Ownership
//   The caller owns the store (SqlitePrefStore::Open returns a unique_ptr). A SqlitePrefStore
//   owns its database connection and its prepared statements for its whole life; nothing it
//   returns refers into it (values and entries are copies).
//
// Kinds
//   Every key holds exactly one kind: int (32-bit), float (32-bit) or string. Setting a key
//   with another kind replaces both kind and value. A getter for another kind than the stored
//   one returns its default, as does a getter for a missing key.
//
// Persistence (SqlitePrefStore)
//   One SQLite file, table prefs (key TEXT PRIMARY KEY, kind TEXT NOT NULL, value NOT NULL),
//   kind "int" / "float" / "string", values stored as INTEGER / REAL / TEXT so the sqlite3
//   tool shows them plainly. A float NaN is stored as the TEXT 'NaN' (SQLite turns a bound NaN
//   into NULL). Journal mode WAL, synchronous NORMAL; every write is its own committed
//   statement, so once a setter returns, a killed process keeps the value. Flush() also
//   checkpoints the log into the main file, which makes earlier writes survive power loss.
//   Floats read back bit-exact (float -> double -> float is exact), NaN payloads excepted.
//
// Failures
//   Open() fails (nullptr, error text naming the file and the reason) on a file that is not a
//   SQLite database or whose prefs table has another shape; it never deletes or rewrites such
//   a file. A failing write (disk full, read-only file, another process holding the write lock
//   for longer than kBusyTimeoutMs) changes nothing, logs nothing and is recorded in
//   LastError(); reads keep working. A failing read returns the default and is recorded too.
//
// Threads
//   A store is used from one thread (the frame thread). Other processes may read the file
//   at the same time.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ct {

class PrefStore {
 public:
  virtual ~PrefStore() = default;

  virtual bool HasKey(std::string_view key) const = 0;
  // Missing key, or a key stored as another kind: the default.
  virtual int GetInt(std::string_view key, int def = 0) const = 0;
  virtual float GetFloat(std::string_view key, float def = 0.f) const = 0;
  virtual std::string GetString(std::string_view key, std::string_view def = "") const = 0;
  virtual void SetInt(std::string_view key, int v) = 0;
  virtual void SetFloat(std::string_view key, float v) = 0;
  virtual void SetString(std::string_view key, std::string_view v) = 0;
  virtual void DeleteKey(std::string_view key) = 0;
  virtual void DeleteAll() = 0;
  virtual void Flush() = 0;

  struct Entry {
    std::string key;
    std::string kind;  // "int", "float" or "string"
    std::string text;  // the value as text (floats in shortest round-trip form)
  };
  // Every key, sorted by key (byte order), for dumps.
  virtual std::vector<Entry> All() const = 0;

  // Text of the most recent failed operation, empty if none failed yet. Not cleared by later
  // successful operations; ClearLastError() does that.
  const std::string& LastError() const { return lastError_; }
  void ClearLastError() { lastError_.clear(); }

 protected:
  mutable std::string lastError_;
};

class SqlitePrefStore final : public PrefStore {
 public:
  // How long a write waits for another connection's lock before it fails.
  static constexpr int kBusyTimeoutMs = 1000;

  // Opens or creates the store file, creating missing parent folders. On failure returns
  // nullptr and, if error is given, a text naming the file and the reason.
  static std::unique_ptr<SqlitePrefStore> Open(const std::filesystem::path& file, std::string* error);

  ~SqlitePrefStore() override;
  SqlitePrefStore(const SqlitePrefStore&) = delete;
  SqlitePrefStore& operator=(const SqlitePrefStore&) = delete;

  bool HasKey(std::string_view key) const override;
  int GetInt(std::string_view key, int def = 0) const override;
  float GetFloat(std::string_view key, float def = 0.f) const override;
  std::string GetString(std::string_view key, std::string_view def = "") const override;
  void SetInt(std::string_view key, int v) override;
  void SetFloat(std::string_view key, float v) override;
  void SetString(std::string_view key, std::string_view v) override;
  void DeleteKey(std::string_view key) override;
  void DeleteAll() override;
  void Flush() override;
  std::vector<Entry> All() const override;

  const std::filesystem::path& File() const { return file_; }

 private:
  SqlitePrefStore() = default;
  bool Prepare(std::string* error);
  void RecordError(std::string_view what, std::string_view key) const;
  // Runs the upsert whose value (parameter 3) has been bound by the caller.
  void RunUpsert(std::string_view key, const char* kind);
  // Positions the get statement on key's row; false if missing or on error.
  bool StepGet(std::string_view key) const;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* deleteAll_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
};

// In-memory store for tests. Never fails.
class MemoryPrefStore final : public PrefStore {
 public:
  bool HasKey(std::string_view key) const override;
  int GetInt(std::string_view key, int def = 0) const override;
  float GetFloat(std::string_view key, float def = 0.f) const override;
  std::string GetString(std::string_view key, std::string_view def = "") const override;
  void SetInt(std::string_view key, int v) override;
  void SetFloat(std::string_view key, float v) override;
  void SetString(std::string_view key, std::string_view v) override;
  void DeleteKey(std::string_view key) override;
  void DeleteAll() override;
  void Flush() override {}
  std::vector<Entry> All() const override;

 private:
  using Value = std::variant<int, float, std::string>;
  std::map<std::string, Value, std::less<>> values_;
};

// --- a damaged store file ---------------------------------------------------------------
// These never write the file they look at.

struct PrefFileCheck {
  bool damaged = false;  // not a database, failing SQLite's quick check, or a prefs table of another shape
  std::string reason;    // why it cannot be used; empty when it can (or there is no file)
};
// Looks at an existing store file read-only. A missing file is fine (the store creates it).
PrefFileCheck CheckPrefFile(const std::filesystem::path& file);

// Reads what a damaged store file still holds: the rows of its prefs table, row by row,
// until the first unreadable page (a table of another shape gives its key column, or else its
// first, and its value column, or else its last, with kinds from the values' own types).
// `note` says why reading stopped early, if it did.
std::vector<PrefStore::Entry> SalvagePrefs(const std::filesystem::path& file, std::string* note);
// Writes one salvaged entry back with its kind; false when its text does not fit the kind.
bool RestoreEntry(PrefStore& store, const PrefStore::Entry& entry);

}  // namespace ct

// Checking a store file before use and salvaging what a damaged one still holds.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "engine/prefs/Prefs.h"

namespace ct {
namespace {

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close_v2(db); }
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

std::string Text(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

bool Damage(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Read-only, without creating anything; a damaged file is never written here.
bool OpenReadOnly(const std::filesystem::path& file, Db* out, std::string* why) {
  int rc = sqlite3_open_v2(file.string().c_str(), &out->db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    *why = out->db ? sqlite3_errmsg(out->db) : sqlite3_errstr(rc);
    return false;
  }
  return true;
}

}  // namespace

PrefFileCheck CheckPrefFile(const std::filesystem::path& file) {
  PrefFileCheck c;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return c;
  Db db;
  if (!OpenReadOnly(file, &db, &c.reason)) return c;  // unreadable, not damaged: the caller reports it
  Stmt st;
  int rc = sqlite3_prepare_v2(db.db, "PRAGMA quick_check", -1, &st.s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW) {
    std::string first = Text(st.s, 0);
    if (first != "ok") {
      c.damaged = true;
      c.reason = "damaged: " + first;
      return c;
    }
  } else if (rc != SQLITE_DONE) {
    c.damaged = Damage(rc) || Damage(sqlite3_extended_errcode(db.db));
    c.reason = sqlite3_errmsg(db.db);
    return c;
  }
  // A sound database whose prefs table has another shape is not ours to write into either.
  Stmt cols;
  std::vector<std::string> names;
  if (sqlite3_prepare_v2(db.db, "SELECT name FROM pragma_table_info('prefs') ORDER BY cid", -1, &cols.s, nullptr) ==
      SQLITE_OK)
    while (sqlite3_step(cols.s) == SQLITE_ROW) names.push_back(Text(cols.s, 0));
  if (!names.empty() && names != std::vector<std::string>{"key", "kind", "value"}) {
    c.damaged = true;
    c.reason = "its table 'prefs' has another shape than (key TEXT PRIMARY KEY, kind, value)";
  }
  return c;
}

namespace {

// A scratch copy of a damaged file (and its log) in the temp folder, removed at the end. A
// file cut short is padded with empty pages to the length its header gives, so SQLite can
// still read the pages that are there (it refuses a schema whose pages lie past the end).
struct Scratch {
  std::filesystem::path path;
  ~Scratch() {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path.string() + suffix, ec);
  }
};

bool MakeScratch(const std::filesystem::path& file, Scratch* scratch, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  scratch->path = fs::temp_directory_path(ec) /
                  fmt::format("ctops-salvage-{}-{}.db", static_cast<long long>(std::time(nullptr)),
                              reinterpret_cast<uintptr_t>(scratch));
  fs::copy_file(file, scratch->path, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    *why = fmt::format("cannot copy it to {}: {}", scratch->path.string(), ec.message());
    return false;
  }
  if (fs::exists(file.string() + "-wal", ec))
    fs::copy_file(file.string() + "-wal", scratch->path.string() + "-wal", fs::copy_options::overwrite_existing, ec);
  unsigned char header[100] = {};
  uintmax_t size = fs::file_size(scratch->path, ec);
  if (FILE* f = std::fopen(scratch->path.string().c_str(), "rb")) {
    size_t got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    static const char kMagic[] = "SQLite format 3";
    if (got == sizeof header && std::equal(kMagic, kMagic + 16, header)) {
      uintmax_t pageSize = (header[16] << 8) | header[17];
      if (pageSize == 1) pageSize = 65536;
      uintmax_t pages = (uintmax_t{header[28]} << 24) | (header[29] << 16) | (header[30] << 8) | header[31];
      uintmax_t wanted = pageSize * pages;
      if (!ec && wanted > size && wanted < (uintmax_t{1} << 31)) fs::resize_file(scratch->path, wanted, ec);
    }
  }
  return true;
}

}  // namespace

std::vector<PrefStore::Entry> SalvagePrefs(const std::filesystem::path& file, std::string* note) {
  std::vector<PrefStore::Entry> out;
  std::string why;
  Scratch scratch;
  if (!MakeScratch(file, &scratch, &why)) {
    if (note) *note = why;
    return out;
  }
  Db db;
  if (!OpenReadOnly(scratch.path, &db, &why)) {
    if (note) *note = why;
    return out;
  }
  // Which columns hold the key, the kind and the value: by name, else the first column is the
  // key and the last the value, and the kind comes from the value's own type.
  std::vector<std::string> names;
  {
    Stmt cols;
    if (sqlite3_prepare_v2(db.db, "SELECT name FROM pragma_table_info('prefs') ORDER BY cid", -1, &cols.s,
                           nullptr) == SQLITE_OK)
      while (sqlite3_step(cols.s) == SQLITE_ROW) names.push_back(Text(cols.s, 0));
  }
  if (names.size() < 2) {
    if (note) *note = names.empty() ? "no table 'prefs' can be read" : "the table 'prefs' has a single column";
    return out;
  }
  int key = 0, kind = -1, value = static_cast<int>(names.size()) - 1;
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    if (names[i] == "key") key = i;
    if (names[i] == "kind") kind = i;
    if (names[i] == "value") value = i;
  }
  // Names come from the damaged file: quoted as identifiers, never pasted raw.
  auto quoted = [&](int i) {
    std::string q = "\"";
    for (char ch : names[i]) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
  };
  std::string sql = fmt::format("SELECT {}, {}, {} FROM prefs NOT INDEXED", quoted(key),
                                kind >= 0 ? quoted(kind) : std::string("NULL"), quoted(value));
  Stmt rows;
  if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &rows.s, nullptr) != SQLITE_OK) {
    if (note) *note = sqlite3_errmsg(db.db);
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
    if (sqlite3_column_type(rows.s, 0) != SQLITE_TEXT) continue;
    PrefStore::Entry e;
    e.key = Text(rows.s, 0);
    std::string k = Text(rows.s, 1);
    int type = sqlite3_column_type(rows.s, 2);
    if (k.empty()) k = type == SQLITE_INTEGER ? "int" : type == SQLITE_FLOAT ? "float" : "string";
    if (k == "int") {
      if (type != SQLITE_INTEGER) continue;
      e.text = std::to_string(sqlite3_column_int64(rows.s, 2));
    } else if (k == "float") {
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(sqlite3_column_double(rows.s, 2)));
        e.text.assign(buf, r.ptr);
      } else if (Text(rows.s, 2) == "NaN") {
        e.text = "NaN";
      } else {
        continue;
      }
    } else if (k == "string") {
      e.text = Text(rows.s, 2);
    } else {
      continue;
    }
    e.kind = k;
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE && note) *note = fmt::format("reading stopped at a damaged page: {}", sqlite3_errmsg(db.db));
  return out;
}

bool RestoreEntry(PrefStore& store, const PrefStore::Entry& e) {
  if (e.kind == "string") {
    store.SetString(e.key, e.text);
    return true;
  }
  if (e.kind == "int") {
    long long v = 0;
    auto r = std::from_chars(e.text.data(), e.text.data() + e.text.size(), v);
    if (r.ec != std::errc() || v < INT32_MIN || v > INT32_MAX) return false;
    store.SetInt(e.key, static_cast<int>(v));
    return true;
  }
  if (e.kind == "float") {
    float v = std::nanf("");
    if (e.text != "NaN") {
      auto r = std::from_chars(e.text.data(), e.text.data() + e.text.size(), v);
      if (r.ec != std::errc()) return false;
    }
    store.SetFloat(e.key, v);
    return true;
  }
  return false;
}

}  // namespace ct

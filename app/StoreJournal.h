// The store journal: a preference store that passes every call to the real one and, after
// each write the real store committed, appends one line saying what was written to a file.
// The kill test (tools/killtest) reads it to know which writes the game had finished when it
// was killed. Test aid: the game uses it only when CTOPS_STORE_JOURNAL names a file.
//
// Layering
//   App level: wraps an engine PrefStore; the game sees an ordinary PrefStore.
//
// Ownership
//   Owns the wrapped store and the journal's file descriptor for its whole life.
//
// Time and order
//   A line is written with one write(2) on an O_APPEND descriptor, after the wrapped call has
//   returned with no new error, so once the line is in the file the write is in the store
//   (the kernel keeps the line when the process is killed). A killed process may leave the
//   last line unfinished: readers ignore a line without its final "\n".
//
// Limits
//   One write per line, no buffering; only the frame thread writes, as for any store.
//
// Line format (fields separated by one tab; \, tab and newline in a field are written as
// \\, \t and \n):
//   set  KEY  KIND  TEXT     KIND int, float or string; TEXT as PrefStore::Entry shows it
//   delete  KEY
//   deleteall
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prefs/Prefs.h"

namespace ct::app {

// The environment variable that turns the journal on.
inline constexpr const char* kStoreJournalVariable = "CTOPS_STORE_JOURNAL";

class JournaledPrefStore final : public PrefStore {
 public:
  // nullptr and a reason when the journal file cannot be opened for appending.
  static std::unique_ptr<JournaledPrefStore> Wrap(std::unique_ptr<PrefStore> store,
                                                  const std::filesystem::path& journal, std::string* error);
  ~JournaledPrefStore() override;
  JournaledPrefStore(const JournaledPrefStore&) = delete;
  JournaledPrefStore& operator=(const JournaledPrefStore&) = delete;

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

 private:
  JournaledPrefStore() = default;
  // Copies a new error of the wrapped store; true when the call succeeded.
  bool Took() const;
  void Append(std::initializer_list<std::string_view> fields);

  std::unique_ptr<PrefStore> inner_;
  int fd_ = -1;
};

// One journal line read back.
struct JournalLine {
  std::string op;  // "set", "delete" or "deleteall"
  std::string key, kind, text;
};
// The complete lines of a journal's text (an unfinished last line is left out); nullopt when a
// complete line is not a journal line.
std::optional<std::vector<JournalLine>> ParseJournal(std::string_view text, std::string* error);

}  // namespace ct::app

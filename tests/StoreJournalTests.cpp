// The store journal is the kill test's witness of what the game had stored: it must list
// every committed write exactly, never one the store refused, and read back what it wrote.
#include <fstream>

#include <gtest/gtest.h>

#include "app/StoreJournal.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::app;
using namespace ct::testing;

namespace {

// Binary mode hands the parser the journal's bytes as written. A file that cannot be opened reads
// as an empty string.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A store whose writes fail while `full` is set, as on a full disk.
class FullDiskStore final : public PrefStore {
 public:
  bool full = false;
  bool HasKey(std::string_view key) const override { return m_.HasKey(key); }
  int GetInt(std::string_view key, int def) const override { return m_.GetInt(key, def); }
  float GetFloat(std::string_view key, float def) const override { return m_.GetFloat(key, def); }
  std::string GetString(std::string_view key, std::string_view def) const override { return m_.GetString(key, def); }
  // The setters return nothing, so a refused write shows only in the error text, and the value
  // held before stays in place. Reads work whether the disk is full or not.
  void SetInt(std::string_view key, int v) override { full ? Refuse() : m_.SetInt(key, v); }
  void SetFloat(std::string_view key, float v) override { full ? Refuse() : m_.SetFloat(key, v); }
  void SetString(std::string_view key, std::string_view v) override { full ? Refuse() : m_.SetString(key, v); }
  void DeleteKey(std::string_view key) override { full ? Refuse() : m_.DeleteKey(key); }
  void DeleteAll() override { full ? Refuse() : m_.DeleteAll(); }
  void Flush() override {}
  std::vector<Entry> All() const override { return m_.All(); }

 private:
  void Refuse() { lastError_ = "database or disk is full"; }
  MemoryPrefStore m_;
};

TEST(StoreJournal, ListsEveryCommittedWriteAndNoRefusedOne) {
  TempDir dir;
  const auto file = dir.Path() / "journal";
  auto inner = std::make_unique<FullDiskStore>();
  // Kept before the move, because the wrapper owns the store afterwards. The pointer is good only
  // while that store lives.
  FullDiskStore* disk = inner.get();
  std::string error;
  auto store = JournaledPrefStore::Wrap(std::move(inner), file, &error);
  ASSERT_TRUE(store) << error;

  store->SetString("save", "<a>\n\tb\\c</a>");  // the escapes round-trip
  store->SetInt("LevelUnlock", -3);
  store->SetFloat("volume", 0.1f);
  disk->full = true;
  store->SetString("save", "refused");
  EXPECT_EQ(store->LastError(), "database or disk is full");  // the caller sees the failure
  disk->full = false;
  // A later successful write does not clear the error in FullDiskStore, so without this the check
  // after DeleteKey would still see the refusal.
  store->ClearLastError();
  store->DeleteKey("LevelUnlock");
  EXPECT_TRUE(store->LastError().empty());
  store->DeleteAll();

  // The store is still open here, so the lines must have reached the file without waiting for it
  // to be closed.
  auto lines = ParseJournal(Read(file), &error);
  ASSERT_TRUE(lines) << error;
  // Six changes were asked for and one was refused, which leaves three sets, one delete and one
  // deleteall.
  ASSERT_EQ(lines->size(), 5u);
  EXPECT_EQ((*lines)[0].op, "set");
  EXPECT_EQ((*lines)[0].key, "save");
  EXPECT_EQ((*lines)[0].kind, "string");
  EXPECT_EQ((*lines)[0].text, "<a>\n\tb\\c</a>");
  EXPECT_EQ((*lines)[1].text, "-3");
  EXPECT_EQ((*lines)[2].kind, "float");
  EXPECT_EQ((*lines)[2].text, "0.1");  // as the store's rows show it
  EXPECT_EQ((*lines)[3].op, "delete");
  EXPECT_EQ((*lines)[3].key, "LevelUnlock");
  EXPECT_EQ((*lines)[4].op, "deleteall");
}

TEST(StoreJournal, ReaderSkipsALineCutByAKillAndRefusesAForeignOne) {
  std::string error;
  // The second line has every field but no closing newline. It must be dropped without an error,
  // leaving only the line with "x".
  auto lines = ParseJournal("set\tsave\tstring\tx\nset\tsave\tstring\ty", &error);
  ASSERT_TRUE(lines) << error;
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].text, "x");

  // Each of these ends in a newline, so none can pass for a cut line: one has too few fields, one
  // an unknown operation, one an unknown escape.
  for (const char* bad : {"set\tsave\n", "frobnicate\n", "set\tk\tstring\tbad \\q escape\n"}) {
    EXPECT_FALSE(ParseJournal(bad, &error)) << bad;
    EXPECT_NE(error.find("journal line 1"), std::string::npos) << error;
  }
}

}  // namespace

// The README and the notes in docs/ tell what the code does: the dump keys they list are the
// keys a headless dump has, the flags they name are the flags --help lists, the script actions
// in their tables are the ones the checker knows (and each example passes it), and the files
// they name are in the tree.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "game/common/Common.h"
#include "game/npc/NpcWorld.h"
#include "tests/support/RunCtops.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::testing;

namespace {

const std::filesystem::path kRoot = std::filesystem::path(__FILE__).parent_path().parent_path();

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(kRoot / file);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Readme() { return Read("README.md"); }

// Line breaks as blanks, so a phrase is found wherever the paragraph wraps.
std::string Flat(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// The top-level names in backticks between two phrases of the README's dump paragraph.
std::set<std::string> Listed(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from);
  size_t b = a == std::string::npos ? a : text.find(to, a);
  EXPECT_NE(b, std::string::npos) << "the README no longer says '" << from << "' ... '" << to << "'";
  if (b == std::string::npos) return {};
  std::string part = text.substr(a, b - a);
  // Parenthesised remarks name inner fields (`zoomDistance`), not dump keys.
  std::string flat;
  int depth = 0;
  for (char c : part) {
    depth += c == '(';
    if (depth == 0) flat += c;
    depth -= c == ')' && depth > 0;
  }
  std::set<std::string> out;
  std::regex name("`([A-Za-z]+)`");
  for (std::sregex_iterator it(flat.begin(), flat.end(), name), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

std::set<std::string> Keys(const nlohmann::json& j) {
  std::set<std::string> out;
  for (auto& [k, v] : j.items())
    if (!v.is_null()) out.insert(k);  // a key with nothing in it (no mission here) is not there
  return out;
}

std::set<std::string> Matches(const std::string& text, const std::regex& re) {
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

struct TableRow {
  std::vector<std::string> cells;  // the cells' text, backticks kept
};

// The rows of the first table whose header starts with `header` (e.g. "| line |").
std::vector<TableRow> Table(const std::string& text, const std::string& header) {
  std::vector<TableRow> rows;
  size_t at = text.find("\n" + header);
  EXPECT_NE(at, std::string::npos) << "no table headed '" << header << "'";
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at + 1));
  std::string line;
  std::getline(in, line);  // the header
  std::getline(in, line);  // |---|
  while (std::getline(in, line) && !line.empty() && line[0] == '|') {
    TableRow row;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
        cell += '|';
        ++i;
      } else if (line[i] == '|') {
        row.cells.push_back(cell);
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// `text` without its backticks and outer blanks.
std::string Code(std::string cell) {
  cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
  size_t a = cell.find_first_not_of(' ');
  size_t b = cell.find_last_not_of(' ');
  return a == std::string::npos ? "" : cell.substr(a, b - a + 1);
}

std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

}  // namespace

TEST(Readme, TheDumpKeysItListsAreTheDumpsKeys) {
  const std::string text = Flat(Readme());
  ASSERT_FALSE(text.empty());
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  const std::set<std::string> menu = Listed(text, "A dump holds", "; in a scene with a player");
  EXPECT_EQ(menu, Keys(s.Dump()));

  // A mission's dump has the menu's keys and the ones listed for a player, NPCs and a mission.
  s.Press("OnMissionsButton");
  s.Press("OnMapSelect", "1");
  s.Press("Load_level_aztec", "1");
  s.Press("OnStartMission");
  for (int i = 0; i < 600 && s.GetWorld().ActiveSceneName() != game::kSceneAztec; ++i) s->Frames(1);
  s->Frames(3);
  std::set<std::string> mission = menu;
  for (const std::string& k : Listed(text, "; in a scene with a player", "See `docs/driver.md`")) mission.insert(k);
  const nlohmann::json dump = s.Dump();
  EXPECT_EQ(mission, Keys(dump));

  // docs/driver.md names every field of the mission entry.
  const std::string notes = Read("docs/driver.md");
  const size_t at = notes.find("### The `mission` entry");
  ASSERT_NE(at, std::string::npos);
  const std::set<std::string> named = Matches(notes.substr(at), std::regex("`([A-Za-z]+)`"));
  for (auto& [key, value] : dump["mission"].items())
    EXPECT_TRUE(named.count(key)) << "docs/driver.md does not name mission." << key;
}

// The flags the README names are the flags the game takes, and it names each of them.
TEST(Readme, TheFlagsItNamesAreTheFlagsOfHelp) {
  CtopsResult help = RunCtops("--help");
  ASSERT_EQ(help.status, 0) << help.out;
  const std::regex flag("(--[a-z][a-z-]*)");
  const std::set<std::string> taken = Matches(help.out, flag);
  ASSERT_TRUE(taken.count("--headless")) << help.out;
  EXPECT_EQ(Matches(Readme(), flag), taken);
}

// Both tables of script actions list exactly the checker's actions; each example in
// docs/driver.md passes the check as the action of its row.
TEST(Docs, TheScriptTablesAreTheCheckersActions) {
  const std::set<std::string> verbs(app::kScriptVerbs.begin(), app::kScriptVerbs.end());
  for (const std::string& verb : verbs) {
    app::ScriptError err;
    if (!app::ParseScript(verb + "\n", "s.txt", &err)) {
      EXPECT_EQ(err.message.find("unknown action"), std::string::npos) << verb << ": " << err.message;
    }
  }
  app::ScriptError err;
  ASSERT_FALSE(app::ParseScript("fly 3\n", "s.txt", &err));
  EXPECT_NE(err.message.find("unknown action 'fly'"), std::string::npos) << err.message;

  for (const char* file : {"README.md", "docs/driver.md"}) {
    SCOPED_TRACE(file);
    std::set<std::string> listed;
    for (const TableRow& row : Table(Read(file), "| line |")) {
      ASSERT_GE(row.cells.size(), 2u);
      listed.insert(FirstWord(Code(row.cells[0])));
    }
    EXPECT_EQ(listed, verbs);
  }

  for (const TableRow& row : Table(Read("docs/driver.md"), "| line | example |")) {
    ASSERT_EQ(row.cells.size(), 3u);
    const std::string verb = FirstWord(Code(row.cells[0]));
    const std::string example = Code(row.cells[1]);
    SCOPED_TRACE(example);
    EXPECT_EQ(FirstWord(example), verb);
    app::ScriptError e;
    auto mode = verb == "screenshot" ? app::ScriptMode::Window : app::ScriptMode::Headless;
    auto lines = app::ParseScript(example + "\n", "example.txt", &e, mode);
    ASSERT_TRUE(lines) << e.message;
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].verb, verb);
  }
}

// Every file or folder of the tree that the README or a note names in backticks is there.
TEST(Docs, TheFilesTheyNameAreInTheTree) {
  std::set<std::string> tops;
  for (auto& e : std::filesystem::directory_iterator(kRoot))
    if (e.path().filename() != "build") tops.insert(e.path().filename().string());
  std::vector<std::filesystem::path> notes = {"README.md"};
  for (auto& e : std::filesystem::directory_iterator(kRoot / "docs"))
    if (e.path().extension() == ".md") notes.push_back(std::filesystem::relative(e.path(), kRoot));
  const std::regex path("`([A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*)`");
  for (const auto& note : notes) {
    for (const std::string& p : Matches(Read(note), path)) {
      std::string top = p.substr(0, p.find('/'));
      if (!tops.count(top)) continue;  // not a path from the root (`shell/` inside `game/`)
      EXPECT_TRUE(std::filesystem::exists(kRoot / p)) << note << " names `" << p << "`, which is not in the tree";
    }
  }
}

// The benchmarks the notes quote are built: each `ct_bench_*` is a target under bench/, each
// BM_ name is a benchmark in one of its sources.
TEST(Docs, TheBenchmarksTheyQuoteAreInTheBenches) {
  std::string benches;
  for (auto& e : std::filesystem::directory_iterator(kRoot / "bench"))
    benches += Read(std::filesystem::relative(e.path(), kRoot));
  const std::set<std::string> targets = Matches(benches, std::regex("add_executable\\((ct_bench_[a-z_]+)"));
  const std::set<std::string> marks = Matches(benches, std::regex("BENCHMARK(?:_CAPTURE)?\\((BM_[A-Za-z0-9_]+)[,)]"));
  ASSERT_FALSE(targets.empty());
  ASSERT_FALSE(marks.empty());
  std::vector<std::filesystem::path> notes = {"README.md"};
  for (auto& e : std::filesystem::directory_iterator(kRoot / "docs"))
    if (e.path().extension() == ".md") notes.push_back(std::filesystem::relative(e.path(), kRoot));
  for (const auto& note : notes) {
    const std::string text = Read(note);
    for (const std::string& t : Matches(text, std::regex("(ct_bench_[a-z_]+)")))
      EXPECT_TRUE(targets.count(t)) << note << " names " << t << ", which no bench builds";
    for (const std::string& m : Matches(text, std::regex("(BM_[A-Za-z0-9_]+)")))
      EXPECT_TRUE(marks.count(m)) << note << " names " << m << ", which no bench defines";
  }
}

// docs/ads.md names every key of the dump's `ads` and `services` (in the menu, ads loaded).
TEST(Docs, TheAdNotesNameEveryKeyOfTheAdDump) {
  const std::string notes = Read("docs/ads.md");
  const size_t at = notes.find("## What the dump shows");
  ASSERT_NE(at, std::string::npos);
  const std::string section = notes.substr(at, notes.find("\n## ", at + 1) - at);
  const std::set<std::string> named = Matches(section, std::regex("`([A-Za-z]+)`"));
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  s->RunSeconds(2);
  const nlohmann::json dump = s.Dump();
  for (const char* part : {"ads", "services"})
    for (auto& [key, value] : dump[part].items())
      EXPECT_TRUE(named.count(key)) << "docs/ads.md does not name " << part << "." << key;
}

// The menu-side actions of the table do what it says, in one script (the play-side ones, hold,
// axis and the test aids, run in the whole-mission scenarios; ad in the ad tests).
TEST(Docs, TheMenuActionsDoWhatTheTableSays) {
  TempDir dir;
  TestSession s(dir.Path());
  const auto file = dir.Path() / "menu.json";
  const std::string script = "run 4\nframes 2\ndump\nkey L\ndump\nkey U\npress OnSettingButton\n"
                             "slide OnMusicButton 0.2\ndump " + file.string() + "\nquit\nrun 10\ndump\n";
  app::ScriptError err;
  auto lines = app::ParseScript(script, "menu.txt", &err, app::ScriptMode::Headless);
  ASSERT_TRUE(lines) << err.message;
  ASSERT_TRUE(s->Boot());
  std::ostringstream out;
  ASSERT_TRUE(app::RunScript(*s, *lines, "menu.txt", out, &err)) << err.message;
  // Two dumps on standard output: none after `quit`.
  std::vector<nlohmann::json> dumps;
  std::istringstream in(out.str());
  for (std::string text, line; std::getline(in, line);) {
    text += line + "\n";
    if (line == "}") dumps.push_back(nlohmann::json::parse(std::exchange(text, {})));
  }
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_EQ(dumps[0]["frame"], 4 * 60 + 2);  // run S: S x fps frames; frames N: N more
  EXPECT_EQ(dumps[0]["cursor"]["locked"], false);
  EXPECT_EQ(dumps[1]["frame"], 4 * 60 + 3);  // key K: one frame
  EXPECT_EQ(dumps[1]["cursor"]["locked"], true);  // the menu reads L
  std::ifstream saved(file);
  ASSERT_TRUE(saved) << "dump FILE wrote nothing";
  const nlohmann::json last = nlohmann::json::parse(saved);
  EXPECT_EQ(last["cursor"]["locked"], false);  // and U
  EXPECT_EQ(last["frame"], 4 * 60 + 4);        // press and slide take no frame
  EXPECT_NE(std::find(last["active"].begin(), last["active"].end(), "settingPanel"), last["active"].end());
  EXPECT_FLOAT_EQ(last["sliders"]["musicSlider"].get<float>(), 0.2f);
  EXPECT_EQ(s.GetWorld().GetTime().frameCount, 4 * 60 + 4);  // nothing ran after quit
}

// The README explains the AI debug view's colours: every colour the view draws in a mission
// is named in its paragraph, by the name of that colour.
TEST(Readme, TheDebugViewsLegendNamesEveryColourItDraws) {
  const std::string readme = Flat(Readme());
  const size_t from = readme.find("The AI debug view (F4) draws");
  ASSERT_NE(from, std::string::npos) << "the README does not explain the F4 view";
  const std::string legend = readme.substr(from, readme.find("With `--script FILE`", from) - from);

  TempDir dir;
  TestSession s(dir.Path());
  app::ScriptError err;
  auto lines = app::ParseScript(Read("docs/img/mission.txt"), "mission.txt", &err, app::ScriptMode::Any);
  ASSERT_TRUE(lines) << err.message;
  std::erase_if(*lines, [](const app::ScriptLine& l) { return l.verb == "screenshot"; });
  ASSERT_TRUE(s->Boot());
  std::ostringstream out;
  ASSERT_TRUE(app::RunScript(*s, *lines, "mission.txt", out, &err)) << err.message;
  std::vector<game::NpcGizmo> gizmos;
  game::CollectNpcGizmos(s.GetWorld(), gizmos);
  ASSERT_FALSE(gizmos.empty()) << "no NPC in the mission";
  const std::pair<const char*, Color> kNames[] = {
      {"yellow", {1, 0.92f, 0.016f, 1}}, {"red", {1, 0, 0, 1}}, {"green", {0, 1, 0, 1}}};
  for (const game::NpcGizmo& g : gizmos) {
    const char* name = nullptr;
    for (const auto& [n, c] : kNames)
      if (std::fabs(g.color.r - c.r) < 0.01f && std::fabs(g.color.g - c.g) < 0.01f && std::fabs(g.color.b - c.b) < 0.01f)
        name = n;
    ASSERT_TRUE(name) << "a colour the legend has no name for: " << g.color.r << " " << g.color.g << " " << g.color.b;
    EXPECT_NE(legend.find(name), std::string::npos) << "the legend does not name " << name;
  }
}

// The README's report command, run from the checkout's root, leaves nothing git would list.
TEST(Readme, TheReportsDefaultFilesAreIgnoredAtTheRoot) {
  if (std::system(("git -C '" + kRoot.string() + "' rev-parse >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "not a git checkout";
  for (const char* file : {"balance.md", "balance.json"})
    EXPECT_EQ(std::system(("git -C '" + kRoot.string() + "' check-ignore -q " + file).c_str()), 0)
        << file << " at the root is not ignored";
}

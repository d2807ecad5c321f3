// A level that cannot be built sends the player back to the menu with a line that says so:
// the run goes on, the log names the file, the place and the key, the record is kept and
// another level can be picked. Runs the real game on a copy of the content folder
// (CTOPS_CONTENT_DIR) with one level file broken.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/RunCtops.h"
#include "tests/support/TestSession.h"

using ct::testing::RunCtops;
using ct::testing::TempDir;
using nlohmann::json;

namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every dump of a run's standard output, in order.
std::vector<json> Dumps(const std::string& out) {
  std::vector<json> dumps;
  size_t at = out.find('{');
  while (at != std::string::npos) {
    size_t depth = 0, end = at;
    bool inText = false;
    for (; end < out.size(); ++end) {
      char c = out[end];
      if (inText) {
        if (c == '\\') ++end;
        else if (c == '"') inText = false;
      } else if (c == '"') {
        inText = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        break;
      }
    }
    if (end >= out.size()) break;
    dumps.push_back(json::parse(out.substr(at, end - at + 1)));
    at = out.find('{', end + 1);
  }
  return dumps;
}

bool LogSays(const json& dump, const std::string& text) {
  for (const json& line : dump["log"])
    if (line["level"] == "error" && line["text"].get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

struct Content {
  TempDir dir;
  std::filesystem::path levels() const { return dir.Path() / "content" / "levels"; }
  Content() {
    const char* source = std::getenv("CTOPS_SOURCE_DIR");
    if (source)
      std::filesystem::copy(std::filesystem::path(source) / "content" / "data", dir.Path() / "content",
                            std::filesystem::copy_options::recursive);
  }
  void Edit(const std::string& file, const std::function<std::string(std::string)>& edit) const {
    std::string text = ReadFile(levels() / file);
    std::ofstream(levels() / file, std::ios::binary | std::ios::trunc) << edit(text);
  }
  ct::testing::CtopsResult Run(const std::string& script) const {
    std::ofstream(dir.Path() / "s.txt") << script;
    return RunCtops("CTOPS_CONTENT_DIR=" + (dir.Path() / "content").string() + " " + CTOPS_BINARY +
                        " --headless --data-dir " + (dir.Path() / "data").string() + " --script " +
                        (dir.Path() / "s.txt").string(),
                    true);
  }
};

std::string JsonEdit(const std::string& text, const std::function<void(json&)>& edit) {
  json j = json::parse(text);
  edit(j);
  return j.dump(1);
}

}  // namespace

TEST(LevelLoadFailure, ABrokenLevelReturnsToTheMenuWhichStaysUsable) {
  ASSERT_TRUE(std::getenv("CTOPS_SOURCE_DIR"));
  struct Case {
    const char* what;
    std::function<std::string(std::string)> edit;
    std::vector<std::string> logSays;  // file, place, key
  } cases[] = {
      {"bad JSON", [](std::string t) { return t.substr(0, t.size() / 2); }, {"CT_Italy_1.json:", "not valid JSON"}},
      {"a number beyond a double",
       [](std::string t) { return t.replace(t.find("-0.1"), 4, "-1e400"); },
       {"CT_Italy_1.json:10:", "-1e400 is too large"}},
      {"a missing field",
       [](std::string t) { return JsonEdit(t, [](json& j) { j.erase("playerStart"); }); },
       {"CT_Italy_1.json", "missing \"playerStart\""}},
      {"a layout that cannot bake",
       [](std::string t) { return JsonEdit(t, [](json& j) { j["blocks"][0]["size"] = {900000, 0.2, 900000}; }); },
       {"CT_Italy_1.json: the layout cannot be baked", "too large to bake"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Content content;
    content.Edit("CT_Italy_1.json", c.edit);
    auto r = content.Run(
        "run 3.5\npress OnMissionsButton\npress OnMapSelect 0\npress LOad_level 1\npress OnStartMission\nrun 1\ndump\n"
        "press OnMapSelect 1\npress Load_level_aztec 1\npress OnStartMission\nrun 1.5\ndump\n");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    auto dumps = Dumps(r.out);
    ASSERT_EQ(dumps.size(), 2u);
    const json& back = dumps[0];
    EXPECT_EQ(back["scene"], "MainMenu");
    EXPECT_EQ(back["texts"]["loadFailedText"], "Italy level 1 could not be loaded: its file is broken.");
    const json& active = back["active"];
    EXPECT_NE(std::find(active.begin(), active.end(), "missionSelectionPanel"), active.end());
    EXPECT_EQ(std::find(active.begin(), active.end(), "loadingPanel"), active.end());
    for (const std::string& s : c.logSays) EXPECT_TRUE(LogSays(back, s)) << s << "\n" << back["log"].dump(1);
    EXPECT_TRUE(LogSays(back, "Loading 'CT_Italy' failed; staying in 'MainMenu'"));
    // Another level plays, and the notice has gone with the menu.
    EXPECT_EQ(dumps[1]["scene"], "CT_Aztec");
    EXPECT_FALSE(dumps[1]["texts"].contains("loadFailedText"));
  }
}

// From a mission's win panel to a next level whose file is broken: the mission goes back to
// the menu, which says so; the win's pay and progress stay saved.
TEST(LevelLoadFailure, ANextLevelThatCannotLoadReturnsToTheMenuKeepingTheWin) {
  const char* source = std::getenv("CTOPS_SOURCE_DIR");
  ASSERT_TRUE(source);
  Content content;
  content.Edit("CT_Italy_2.json", [](std::string t) { return t.replace(t.find("\"blocks\""), 8, "\"blocs\""); });
  std::string script = ReadFile(std::filesystem::path(source) / "scripts" / "examples" / "italy-level-1-win.txt");
  auto r = content.Run(script + "press ON_Level_next_Button\nrun 2\ndump\n");
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
  auto dumps = Dumps(r.out);
  ASSERT_GE(dumps.size(), 2u);
  const json& won = dumps[dumps.size() - 2];
  const json& back = dumps.back();
  ASSERT_EQ(won["scene"], "CT_Italy");
  EXPECT_EQ(back["scene"], "MainMenu");
  EXPECT_EQ(back["texts"]["loadFailedText"], "Italy level 2 could not be loaded: its file is broken.");
  EXPECT_TRUE(LogSays(back, "CT_Italy_2.json: at /blocs: unknown field")) << back["log"].dump(1);
  EXPECT_EQ(back["prefs"], won["prefs"]);  // nothing saved is lost
  EXPECT_EQ(back["prefs"]["currentlevel_italy"], 2);
}

// The bot meets the same menu: its run ends at once with what the menu says, not at its
// time limit.
TEST(LevelLoadFailure, TheBotStopsWithTheMenusLine) {
  ASSERT_TRUE(std::getenv("CTOPS_SOURCE_DIR"));
  Content content;
  content.Edit("CT_Aztec_1.json", [](std::string t) { return t.substr(0, 100); });
  auto r = RunCtops("CTOPS_CONTENT_DIR=" + (content.dir.Path() / "content").string() + " " + CTOPS_BINARY +
                        " --headless --autoplay --map aztec --level 1 --data-dir " +
                        (content.dir.Path() / "data").string(),
                    true);
  EXPECT_NE(r.out.find("\"reason\":\"Aztec level 1 could not be loaded: its file is broken.\""), std::string::npos)
      << r.out.substr(0, 600);
  EXPECT_NE(r.out.find("\"finished\":false"), std::string::npos);
  EXPECT_EQ(r.status, 1);  // no result screen reached
}

// Inputs the fuzz targets (fuzz/, docs/reliability.md) found faults with: each reader refuses
// them with a short message naming the place, in its usual time.
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/Replay.h"
#include "app/Session.h"
#include "content/AdSettings.h"
#include "content/Level.h"
#include "game/shell/Helper.h"
#include "services/Services.h"
#include "tests/support/TestSession.h"

namespace {

TEST(ReaderFaults, ScriptMessagesStayShortWhateverTheLines) {
  const std::string huge(1 << 20, 'x');
  std::string manyBad;
  for (int i = 0; i < 100000; ++i) manyBad += "fly\n";
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      // The name was quoted whole, and its "did you mean" distance to every handler took
      // time in its length times theirs.
      {"a long handler name", "run 1\npress " + huge + "\n", 2, "unknown handler 'xxx"},
      {"a long button name", "hold " + huge + " 1\n", 1, "unknown button 'xxx"},
      {"a long key name", "key " + huge + "\n", 1, "unknown key 'xxx"},
      {"a long action", huge + "\n", 1, "unknown action 'xxx"},
      // Every bad line was listed: a message as long as the file.
      {"a hundred thousand bad lines", "run 1\n" + manyBad, 2, "99980 more bad lines"},
  };
  for (const Case& c : cases) {
    ct::app::ScriptError error;
    EXPECT_FALSE(ct::app::ParseScript(c.text, "s.txt", &error, ct::app::ScriptMode::Headless)) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.name << ": " << error.message.substr(0, 300);
    EXPECT_NE(error.message.find("s.txt:" + std::to_string(c.line) + ":"), std::string::npos) << c.name;
    EXPECT_LT(error.message.size(), 4000u) << c.name;
  }
}

TEST(ReaderFaults, ReplayFilesRefusedWithTheirLine) {
  ct::testing::TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    int line;
    const char* says;
  } cases[] = {
      // The steps were summed unchecked: signed overflow. Now the first one already lies past
      // the longest run a record may hold.
      {"frame steps past int64", "ctops-replay 1\ne\t9000000000000000000\tkey\tW\t1\ne\t9000000000000000000\trelease\n"
                                 "end\t0\tx\n", 2, "lies past the longest run a record holds"},
  };
  for (const Case& c : cases) {
    auto file = dir.Path() / "r.replay";
    std::ofstream(file, std::ios::binary) << c.text;
    ct::app::ReplayRecord record;
    std::string error;
    EXPECT_FALSE(ct::app::ReadReplay(file, &record, &error)) << c.name;
    EXPECT_NE(error.find("r.replay:" + std::to_string(c.line) + ": "), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ReaderFaults, LevelWholeNumbersBeyondRangeAreRefused) {
  // llabs(INT64_MIN) is undefined, and a value above INT64_MAX read as an int64 wrapped to a
  // small number: both passed as in range.
  for (const char* value : {"-9223372036854775808", "18446744073709551615", "9223372036854775808"}) {
    std::string text = std::string(R"({"map": "Survival", "level": 1, "title": "t", "playerStart": {"position": [0, 1, 0]},
        "blocks": [{"type": "floor", "center": [0, 0, 0], "size": [10, 1, 10]}], "spawnPoints": [[1, 1, 1]],
        "templates": {"t": {"base": "soldier", "factionNum": )") + value + "}}}";
    std::string error;
    EXPECT_FALSE(ct::content::ParseLevel(text, "l.json", &error)) << value;
    EXPECT_NE(error.find("l.json: at /templates/t/factionNum: expected a whole number"), std::string::npos)
        << value << ": " << error;
  }
}

TEST(ReaderFaults, KeysAndNamesFromTheFileAreQuotedShort) {
  // Each reader quoted the offending key or element name whole: a message as long as the file.
  const std::string k(5000, 'k');
  using Read = std::function<std::string(const std::string&)>;
  const Read level = [](const std::string& t) {
    std::string e;
    ct::content::ParseLevel(t, "l.json", &e);
    return e;
  };
  const Read services = [](const std::string& t) {
    ct::services::ServiceSettings s;
    std::string e;
    ct::services::ServiceSettings::Parse(t, "s.json", &s, &e);
    return e;
  };
  const Read ads = [](const std::string& t) {
    ct::content::AdSettings s;
    std::string e;
    ct::content::AdSettings::Parse(t, "ads.json", &s, &e);
    return e;
  };
  const Read save = [](const std::string& t) {
    std::string e;
    ct::game::Helper::Deserialize(t, &e);
    return e;
  };
  struct Case {
    const char* name;
    const Read& read;
    std::string text;
    const char* says;
  } cases[] = {
      {"level: an unknown key", level, "{\"" + k + "\": 1}", "l.json: at /kkkk"},
      {"services: an unknown key", services, "{\"" + k + "\": 1}", "s.json: \"kkkk"},
      {"services: an unknown nested key", services, "{\"admob\": {\"" + k + "\": 1}}", "s.json: \"admob.kkkk"},
      {"ads: an unknown key", ads, "{\"" + k + "\": 1}", "ads.json: \"kkkk"},
      {"save: another root", save, "<" + k + "/>", "root element is 'kkkk"},
      {"save: a second root", save, "<SaveState/><" + k + "/>", "second root element 'kkkk"},
      {"save: an element in a value", save, "<SaveState><gold><" + k + "/></gold></SaveState>", "holds element 'kkkk"},
  };
  for (const Case& c : cases) {
    std::string error = c.read(c.text);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error.substr(0, 300);
    EXPECT_LT(error.size(), 400u) << c.name;
  }
}

}  // namespace

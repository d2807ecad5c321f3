// The headless driver: script lines, flags, messages and exit codes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "content/Level.h"
#include "tests/support/RunCtops.h"
#include "tests/support/TestSession.h"

using ct::testing::TempDir;

namespace {

using Result = ct::testing::CtopsResult;
using ct::testing::RunCtops;

// Returns the path as text, ready to be put into a command line. The file is already closed by
// then, and an earlier file of the same name is replaced.
std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& text) {
  auto path = dir.Path() / name;
  std::ofstream(path) << text;
  return path.string();
}

TEST(Script, BadLinesAreRefusedWithTheirLineBeforeAnythingRuns) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  } cases[] = {
      {"run 1\nfly 3\n", 2, "unknown action 'fly'"},
      {"# comment\n\nrun abc\n", 3, "'run' takes one number"},
      {"run -1\n", 1, "'run' takes one number"},
      {"frames 2.5\n", 1, "'frames' takes one whole number"},
      {"press\n", 1, "'press' takes a handler name"},
      {"slide OnMusicButton loud\n", 1, "'slide' takes a handler name and a number"},
      {"key NoSuchKey\n", 1, "unknown key 'NoSuchKey'"},
      {"ad watch\n", 1, "'ad' takes finish, skip, fail, close or wait"},
      {"quit now\n", 1, "'quit' takes nothing"},
      {"hold Bomb\n", 1, "'hold' takes a button name and seconds"},
      {"teleport 1 2\n", 1, "'teleport' takes three numbers X Y Z"},
      {"run 1\nface 1 two 3\n", 2, "'face' takes three numbers X Y Z"},
      // Far outside any level the view's sums overflow to not-a-number.
      {"teleport 1e35 0 0\n", 1, "'teleport' takes coordinates from -1000000 to 1000000"},
      {"run 1\nface 0 -2000000 0\n", 2, "'face' takes coordinates from -1000000 to 1000000"},
      {"open-levels aztec 6\n", 1, "'open-levels' takes a map, italy or aztec, and a level from 1 to 5"},
      {"open-levels survival 1\n", 1, "'open-levels' takes a map, italy or aztec"},
  };
  for (const Case& c : cases) {
    ct::app::ScriptError err;
    auto lines = ct::app::ParseScript(c.text, "s.txt", &err);
    EXPECT_FALSE(lines) << c.text;
    EXPECT_EQ(err.line, c.line) << c.text;
    EXPECT_NE(err.message.find(c.says), std::string::npos) << err.message;
    EXPECT_NE(err.message.find("s.txt:" + std::to_string(c.line)), std::string::npos) << err.message;
  }
  ct::app::ScriptError err;
  auto ok = ct::app::ParseScript(
      "run 1 # wait\r\npress OnMapSelect 1\naxis Vertical -1\nkey L\ndump out.json\naxis Mouse X 0.5\n", "s", &err);
  ASSERT_TRUE(ok) << err.message;
  ASSERT_EQ(ok->size(), 6u);
  EXPECT_EQ((*ok)[5].args, (std::vector<std::string>{"Mouse X", "0.5"}));
  EXPECT_TRUE(ct::app::ParseScript("teleport 1000000 0 -1000000\n", "s", &err)) << err.message;

  // The aids themselves refuse such a point (a replay applies them without the script check).
  ct::World world;
  std::string why;
  EXPECT_FALSE(ct::app::ApplyTestAid(world, "teleport", ct::Vec3(1e35f, 0, 0), &why));
  EXPECT_NE(why.find("outside any level"), std::string::npos) << why;
}

// The driver checks the whole script before the game starts: a bad line anywhere, even after
// good ones, stops the run with status 2 naming the line, and nothing has run (the first
// line's dump is not written, the data folder is not made).
TEST(Driver, ABadScriptLineStopsTheRunBeforeAnythingRuns) {
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"hold Fire -1", "'hold' takes a button name and seconds from 0 to 1000000"},
      {"hold Fire -0.01", "'hold' takes a button name and seconds from 0 to 1000000"},
      {"run -1", "'run' takes one number of seconds from 0 to 1000000"},
      {"run nan", "'run' takes one number of seconds from 0 to 1000000"},
      {"frames -3", "'frames' takes one whole number from 0 to 100000000"},
      {"axis Vertical inf", "'axis' takes an axis name and a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    auto data = dir.Path() / "data";
    // The script's first line dumps to this path, so the file exists only if at least one action
    // ran before the bad line was found.
    auto trace = dir.Path() / "ran.json";
    // The bad line always stands third, between good ones, which is why the message is expected to
    // say ":3:" for every case.
    std::string script = WriteFile(dir, "s.txt", "dump " + trace.string() + "\nrun 1\n" + c.line + "\nrun 1\n");
    Result r = RunCtops("--headless --data-dir " + data.string() + " --script " + script);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(script + ":3: " + c.says), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(trace)) << "the script ran before it was checked";
    EXPECT_FALSE(std::filesystem::exists(data)) << "the game started before the script was checked";
  }
}

// Broken input of every kind is a clear error naming the file, with status 2 and a short
// message, never an abort, a crash or a quote of the whole input; a tiny number that passes the
// check runs like any other.
TEST(Driver, BrokenInputIsAClearErrorNeverACrash) {
  // The brackets balance, so the text is well-formed JSON and depth is the one reason to refuse
  // it. A parser that recursed once per level without a limit could exhaust the stack here.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string deepObject = "{\"a\": " + deep + "}";
  enum class Where { Services, Settings, Ads, Script };
  // 1e400 is beyond the largest double, about 1.8e308, and must be refused. 1e-40 is below the
  // smallest normal float, about 1.2e-38, yet still a valid duration, so that script ends with
  // status 0. An empty `says` means no text is required in the output.
  struct Case {
    const char* what;
    Where where;
    std::string text;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"services: a number beyond a double", Where::Services, R"({"admob": {"banner": {"latencyMs": 1e400}}})", 2,
       {"services.json: not valid JSON at byte", "1e400 is too large"}},
      {"services: nested 200000 deep", Where::Services, deepObject, 2, {"services.json", "nested deeper than 64"}},
      {"settings: a number beyond a double", Where::Settings, R"({"packageIdentifier": -1e400})", 2,
       {"settings.json: not valid JSON at byte", "is too large"}},
      {"settings: nested 200000 deep", Where::Settings, deep, 2, {"settings.json", "nested deeper than 64"}},
      {"ads: a number beyond a double", Where::Ads, R"({"adInitialize": {"x": 1e400}})", 2,
       {"ads.json: not valid JSON at byte", "1e400 is too large"}},
      {"ads: nested 200000 deep", Where::Ads, deepObject, 2, {"ads.json", "nested deeper than 64"}},
      {"script: a subnormal run time", Where::Script, "run 1e-40\nhold Fire 1e-40\nframes 1\nquit\n", 0, {}},
      {"script: a 1 MB bad line", Where::Script, "run " + std::string(1 << 20, '7') + "x\n", 2, {"s.txt:1: 'run' takes"}},
  };
  const char* source = std::getenv("CTOPS_SOURCE_DIR");
  // Building a path from a null pointer is undefined, so a missing environment variable has to end
  // the test here.
  ASSERT_TRUE(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto content = dir.Path() / "content";
    // Each case works on its own copy of the content, so one file can be replaced without touching
    // the source tree or the other cases.
    std::filesystem::copy(std::filesystem::path(source) / "content" / "data", content,
                          std::filesystem::copy_options::recursive);
    std::string args = "--headless --data-dir " + (dir.Path() / "data").string();
    // Services and scripts are passed by flag, while settings and ads have no flag here and
    // overwrite the copied content file instead. The cases without a script get one second of
    // play, so that a file accepted by mistake still lets the run end.
    switch (c.where) {
      case Where::Services: args += " --seconds 1 --services " + WriteFile(dir, "services.json", c.text); break;
      case Where::Settings: std::ofstream(content / "settings.json") << c.text; args += " --seconds 1"; break;
      case Where::Ads: std::ofstream(content / "ads.json") << c.text; args += " --seconds 1"; break;
      case Where::Script: args += " --script " + WriteFile(dir, "s.txt", c.text); break;
    }
    // The string is a whole shell command, with the environment setting and the binary in it,
    // unlike the other calls here, which pass flags alone.
    Result r = RunCtops("CTOPS_CONTENT_DIR=" + content.string() + " " + CTOPS_BINARY + " " + args, true);
    EXPECT_EQ(r.status, c.status) << r.out.substr(0, 400);
    for (const std::string& s : c.says) EXPECT_NE(r.out.find(s), std::string::npos) << r.out.substr(0, 400);
    // The inputs run to 400,000 characters and more, so a message that quoted one in full would
    // break this bound at once. The successful case must stay short too.
    EXPECT_LT(r.out.size(), 1000u) << "a message quotes too much";
  }
  // Level files, read when a mission loads.
  for (const std::string& text : {std::string(R"({"npcs": [1e400]})"), deepObject}) {
    std::string error;
    EXPECT_FALSE(ct::content::ParseLevel(text, "CT_Aztec_1.json", &error));
    EXPECT_EQ(error.rfind("CT_Aztec_1.json:1:", 0), 0u) << error.substr(0, 200);
    EXPECT_LT(error.size(), 400u);
  }
}

// A hand-edited store: rows of a kind their value does not fit, and bytes that are not text,
// are shown in the dump as they stand.
TEST(Driver, TheDumpShowsHandEditedStoreRowsAsTheyStand) {
  TempDir dir;
  auto data = dir.Path() / "data";
  // This first run creates the store and its table; the INSERT below needs them to exist.
  ASSERT_EQ(RunCtops("--headless --seconds 0.1 --data-dir " + data.string()).status, 0);
  // The first row claims to be an int but holds text. The second claims to be a string but holds a
  // blob with a zero byte and bytes that are not valid UTF-8.
  std::string sql = "INSERT OR REPLACE INTO prefs VALUES ('handInt', 'int', 'abc'), ('handBlob', 'string', x'ff00fe');";
  ASSERT_EQ(std::system(("sqlite3 '" + (data / "prefs.db").string() + "' \"" + sql + "\"").c_str()), 0);
  Result r = RunCtops("--headless --data-dir " + data.string() + " --script " + WriteFile(dir, "d.txt", "frames 1\ndump\n"));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 400);
  // The parser throws on invalid UTF-8, so getting past this line already shows that the blob was
  // turned into legal JSON text.
  auto dump = nlohmann::json::parse(r.out);
  EXPECT_EQ(dump["prefs"]["handInt"], "abc");
  EXPECT_TRUE(dump["prefs"]["handBlob"].is_string());
}

TEST(Driver, FlagsScriptsAndExitCodes) {
  TempDir dir;
  // The runs given this string share one data folder, so each later one starts on what the earlier
  // ones left there.
  std::string data = "--data-dir " + (dir.Path() / "data").string();

  Result bad = RunCtops("--headless --bogus");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("--bogus"), std::string::npos) << bad.out;

  Result badFps = RunCtops("--headless --fps 0 " + data);
  EXPECT_EQ(badFps.status, 2);
  EXPECT_NE(badFps.out.find("--fps"), std::string::npos) << badFps.out;

  Result badLine = RunCtops("--headless " + data + " --script " + WriteFile(dir, "bad.txt", "run 1\njump\n"));
  EXPECT_EQ(badLine.status, 2);
  EXPECT_NE(badLine.out.find("bad.txt:2"), std::string::npos) << badLine.out;

  // A press that finds no control stops the run and names the line.
  Result noControl =
      RunCtops("--headless " + data + " --script " + WriteFile(dir, "press.txt", "run 4\npress OnNoSuchHandler\ndump\n"));
  // Unlike "jump" above, this line is well formed, so it passes the script check and fails only
  // when the press is tried, after four seconds of play.
  EXPECT_EQ(noControl.status, 2);
  EXPECT_NE(noControl.out.find("press.txt:2"), std::string::npos) << noControl.out;

  Result badServices = RunCtops("--headless " + data + " --seconds 1 --services " +
                                WriteFile(dir, "services.json", "{\"analytics\": {\"available\": 3}}"));
  // The services text is valid JSON. It is refused because `available` is given a number, so the
  // check on values must name the file as well as the parser does.
  EXPECT_EQ(badServices.status, 2);
  EXPECT_NE(badServices.out.find("services.json"), std::string::npos) << badServices.out;

  Result run = RunCtops("--headless " + data + " --script " + WriteFile(dir, "ok.txt", "run 4\ndump\n"));
  ASSERT_EQ(run.status, 0) << run.out;
  auto dump = nlohmann::json::parse(run.out);
  EXPECT_EQ(dump["scene"], "MainMenu");
  // Four seconds at the default 60 frames a second make 240 frames. A changed default rate, or an
  // extra frame before the dump, shows up here.
  EXPECT_EQ(dump["frame"], 240);

  Result timed = RunCtops("--headless " + data + " --seconds 2");
  EXPECT_EQ(timed.status, 0) << timed.out;
}

// A store that is not a database: the game says where it keeps it, starts afresh beside it,
// and the kept file is byte for byte what it was.
TEST(Driver, ACorruptPreferenceFileIsKeptAsideAndTheGameStarts) {
  TempDir dir;
  auto data = dir.Path() / "data";
  // The folder is made by hand so that the bad file is in place before the game opens its store
  // for the first time.
  std::filesystem::create_directories(data);
  std::ofstream(data / "prefs.db") << "this is not a database";
  Result r = RunCtops("--headless --seconds 1 --data-dir " + data.string());
  // Damage to the store is a warning, not an error, so the run still ends with status 0.
  EXPECT_EQ(r.status, 0) << r.out;
  std::filesystem::path kept;
  for (auto& e : std::filesystem::directory_iterator(data))
    if (e.path().filename().string().rfind("prefs.damaged-", 0) == 0) kept = e.path();
  // The kept file's name has an ending the test cannot know beforehand, so it is looked up by its
  // prefix, and the messages are then checked against the path found.
  ASSERT_FALSE(kept.empty()) << r.out;
  EXPECT_NE(r.out.find("warning: " + (data / "prefs.db").string() + " was damaged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("it is kept as " + kept.string()), std::string::npos) << r.out;
  std::ifstream in(kept);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "this is not a database");
  // A file is back under the usual name, beside the kept one, since the game goes on with a fresh
  // store.
  EXPECT_TRUE(std::filesystem::exists(data / "prefs.db"));
}

}  // namespace

TEST(DataFolder, OneGamePerFolderASecondOneSaysSoAndExitsTwo) {
  TempDir dir;
  const std::filesystem::path data = dir.Path() / "data";
  ct::app::SessionOptions so;
  so.dataDir = data;
  std::string error;
  auto first = ct::app::Session::Create(so, &error);
  // `first` has to stay alive through the refusals below, because it is what holds the folder. The
  // next attempt comes from this same process, so the lock must also tell two sessions of one
  // process apart.
  ASSERT_TRUE(first) << error;

  // Through the Session API and through the game binary, with and without a window: refused
  // before anything is opened or shown.
  EXPECT_FALSE(ct::app::Session::Create(so, &error));
  EXPECT_NE(error.find(data.string()), std::string::npos) << error;
  EXPECT_NE(error.find("in use by another running game"), std::string::npos) << error;
  for (const char* mode : {"--headless --seconds 0.1", "--frames 1"}) {
    SCOPED_TRACE(mode);
    Result r = RunCtops(std::string(mode) + " --data-dir " + data.string());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(data.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in use by another running game"), std::string::npos) << r.out;
  }

  // Once the first game is gone the folder is free again, also after a killed game (the lock
  // dies with its process).
  first.reset();
  auto second = ct::app::Session::Create(so, &error);
  ASSERT_TRUE(second) << error;
  // The folder must be released before the fork, or the child would find it taken and never hold
  // the lock whose release is being tested.
  second.reset();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child kills itself while `held` is alive, so no destructor runs and only the system can
    // release the lock. _exit is reached only if the signal did not end the process; it leaves
    // without running the test program's exit handlers, and the WIFSIGNALED check then fails.
    std::string e;
    auto held = ct::app::Session::Create(so, &e);
    raise(SIGKILL);
    _exit(held ? 0 : 1);
  }
  int st = 0;
  // Waiting comes first: until the child is really gone the folder could still be locked, and the
  // last run would be refused.
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(RunCtops("--headless --seconds 0.1 --data-dir " + data.string()).status, 0);
}

// A store that is a link into another data folder is that folder's store: the lock is on the
// store file itself, so a second game through the link is refused like one on the folder, and
// nothing the first one stores is overwritten.
TEST(DataFolder, AStoreLinkedIntoAnotherFolderIsHeldByOneGame) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    TempDir dir;
    const std::filesystem::path b = dir.Path() / "b", a = dir.Path() / "a";
    ct::app::SessionOptions sb, sa;
    sb.dataDir = b;
    sa.dataDir = a;
    std::string error;
    auto first = ct::app::Session::Create(sb, &error);
    ASSERT_TRUE(first) << error;
    std::filesystem::create_directories(a);
    if (hard)
      std::filesystem::create_hard_link(b / "prefs.db", a / "prefs.db");
    else
      std::filesystem::create_symlink(b / "prefs.db", a / "prefs.db");

    EXPECT_FALSE(ct::app::Session::Create(sa, &error));
    EXPECT_NE(error.find("data folder " + a.string()), std::string::npos) << error;
    EXPECT_NE(error.find("is in use by another running game"), std::string::npos) << error;
    if (!hard) {
      EXPECT_NE(error.find((b / "prefs.db").string()), std::string::npos) << "names the store it links to: " << error;
    }
    Result r = RunCtops("--headless --seconds 0.1 --data-dir " + a.string());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("is in use by another running game"), std::string::npos) << r.out;

    // One at a time the link works: the store is the other folder's.
    first.reset();
    auto second = ct::app::Session::Create(sa, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_FALSE(ct::app::Session::Create(sb, &error)) << "the folder the store lives in, while a game holds it";
  }
}

/*
 * Checks which addresses are opened, how many are remembered, how quality levels clamp, and how
 * the desktop opener starts its program. Most tests use a fresh World and read results from its
 * log and the Application's record. The last one starts a real process, with a script standing in
 * for xdg-open that writes down its arguments.
 */
#include "engine/app/App.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <string>
#include <vector>

namespace ct {
namespace {

TEST(Application, OpensOnlyWebAddresses) {
  World world;
  Application& app = Application::Of(world);
  // Of must register the object it creates as the world's service, or later calls would not find
  // the same one.
  EXPECT_EQ(&app, world.Service<Application>());
  std::vector<std::string> opened;
  app.SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });

  struct Case {
    const char* url;
    bool accepted;
  };
  // The refused entries cover a bare scheme, other schemes, no scheme, an empty address, and a
  // space or line break inside or in front.
  const Case cases[] = {
      {"https://play.example.com/store/apps/details?id=com.ctops.game", true},
      {"http://example.com", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"market://details?id=com.ctops.game", false},
      {"example.com", false},
      {"", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--flag", false},
      {" https://example.com", false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(app.OpenURL(c.url), c.accepted) << c.url;
    if (c.accepted) {
      expected.push_back(c.url);
      EXPECT_TRUE(world.GetLog().Contains(std::string("Opening URL: ") + c.url)) << c.url;
    } else {
      // A refusal has to leave its warning as the newest log entry.
      EXPECT_EQ(world.GetLog().Entries().back().level, LogLevel::Warning) << c.url;
    }
  }
  // Comparing whole lists shows that refused addresses reached neither the opener nor the record,
  // and that order was kept.
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(app.OpenedUrls(), expected);

  // An opener that fails is reported, not taken as success.
  app.SetUrlOpener([](const std::string&) { return false; });
  EXPECT_FALSE(app.OpenURL("https://example.com/help"));
  EXPECT_EQ(world.GetLog().Entries().back().level, LogLevel::Warning);
}

TEST(Application, ALongSessionKeepsTheNewestOpenedAddresses) {
  World world;
  Application& app = Application::Of(world);
  // The record is trimmed to 462 entries on openings 513, 564, 615 and 666, so after 700 it holds
  // 496. The bounds below are 409 and 512, which leaves the size of each trim free to change a
  // little.
  for (int i = 0; i < 700; ++i) ASSERT_TRUE(app.OpenURL("https://example.com/" + std::to_string(i)));
  EXPECT_LE(app.OpenedUrls().size(), Application::kMaxRecorded);
  EXPECT_GE(app.OpenedUrls().size(), Application::kMaxRecorded * 8 / 10);
  EXPECT_EQ(app.OpenedUrls().back(), "https://example.com/699");
}

TEST(Application, QualityLevelsClampAndHaveNames) {
  World world;
  Application& app = Application::Of(world);
  struct Case {
    int set, level;
    const char* name;
  };
  // The last two rows lie outside the range and must land on the nearest end.
  const Case cases[] = {{0, 0, "Very Low"}, {2, 2, "Medium"}, {5, 5, "Ultra"}, {9, 5, "Ultra"}, {-3, 0, "Very Low"}};
  for (const Case& c : cases) {
    app.SetQualityLevel(c.set);
    EXPECT_EQ(app.QualityLevel(), c.level);
    EXPECT_EQ(app.QualityLevelName(), c.name);
  }
  EXPECT_FALSE(app.quitRequested);
  app.Quit();
  EXPECT_TRUE(app.quitRequested);
}

}  // namespace
}  // namespace ct

// The desktop opener hands the address over as one argument: shell characters stay literal.
TEST(DesktopOpener, PassesTheAddressAsOneArgumentWithoutAShell) {
  // The process id in the name keeps test runs at the same time from sharing a directory.
  auto dir = std::filesystem::temp_directory_path() / ("ctops-opener-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto out = dir / "args.txt";
  {
    // The enclosing block closes the stream, so the script is fully written before it is run.
    std::ofstream script(dir / "xdg-open");
    // Written aside and renamed: the file appears whole or not at all.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".part' && /bin/mv '" << out.string()
           << ".part' '" << out.string() << "'\n";
  }
  // The script needs its execute bit, or the spawn could not run it.
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  // The old value is copied into a string because the pointer from getenv may not survive the
  // setenv below.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // With only this directory in PATH, the lookup can find no other xdg-open. That is why the
  // script calls mv by its full path.
  setenv("PATH", dir.c_str(), 1);
  // A shell would act on the semicolon, the ampersand, the dollar forms and the backquotes. There
  // are no spaces, so the address still passes the opener's check.
  const std::string url = "https://ctops.example.com/a;touch${IFS}pwned$(id)&b=`x`";
  bool started = ct::Application::OpenWithDesktop(url);
  bool refused = !ct::Application::OpenWithDesktop("file:///etc/passwd");
  // PATH is restored before the first assertion, since a failed ASSERT leaves the test at once and
  // would pass the changed value on to later tests.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_TRUE(refused);
  std::string count, arg;
  // The opener runs on its own; wait for what it wrote (generously: a loaded machine is slow).
  for (int i = 0; i < 3000 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // If the script wrote nothing within about 30 seconds, both reads give empty strings and the
  // checks below fail.
  std::ifstream in(out);
  std::getline(in, count);
  std::getline(in, arg);
  // The script prints its argument count first; a split address would give more than 1.
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  std::filesystem::remove_all(dir);
}

// The README's pictures: its picture commands, read from the README itself, make every picture
// their scripts name, in the folder given on the command line and nowhere in the checkout,
// with no full-screen ad over any of them; the map buttons carry pictures of their levels and
// the shop shows its weapon. And the view a map picture is rendered from.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include "app/Window.h"
#include "content/Content.h"
#include "content/Level.h"
#include "render/Render.h"

extern char** environ;

namespace ct::render {
namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
  const char* dir = std::getenv("CTOPS_SOURCE_DIR");
  return dir && *dir ? fs::path(dir) : fs::path();
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Load(const fs::path& file) {
    int n = 0;
    unsigned char* data = stbi_load(file.string().c_str(), &width, &height, &n, 3);
    if (!data) return false;
    rgb.assign(data, data + static_cast<size_t>(width) * height * 3);
    stbi_image_free(data);
    return true;
  }
  // Distinct colours in a rectangle, coarsely binned.
  size_t Colours(int x0, int y0, int w, int h) const {
    std::set<int> bins;
    for (int y = y0; y < y0 + h && y < height; ++y)
      for (int x = x0; x < x0 + w && x < width; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        bins.insert((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
      }
    return bins.size();
  }
  // Share of a rectangle's pixels within `tolerance` of a colour.
  float Share(int x0, int y0, int w, int h, std::array<int, 3> c, int tolerance) const {
    int hits = 0, total = 0;
    for (int y = y0; y < y0 + h && y < height; ++y)
      for (int x = x0; x < x0 + w && x < width; ++x, ++total) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        if (std::abs(p[0] - c[0]) <= tolerance && std::abs(p[1] - c[1]) <= tolerance && std::abs(p[2] - c[2]) <= tolerance)
          ++hits;
      }
    return total ? static_cast<float>(hits) / total : 0;
  }
  // The full-screen ad overlay: its blue body fills the middle of the canvas (1280 x 720).
  bool AdOver() const { return Share(260, 160, 760, 400, {51, 77, 128}, 6) > 0.5f; }
};

// The README's picture commands: the lines running ctops on a script of docs/img, split into
// words as the shell would (a double-quoted word keeps its spaces).
std::vector<std::vector<std::string>> PictureCommands(const std::string& readme) {
  std::vector<std::vector<std::string>> commands;
  std::istringstream in(readme);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("build/app/ctops") == std::string::npos || line.find("--script docs/img/") == std::string::npos) continue;
    std::vector<std::string> command;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : line) {
      if (c == '"') {
        quoted = !quoted;
        inWord = true;
      } else if (c == ' ' && !quoted) {
        if (inWord) command.push_back(word);
        word.clear();
        inWord = false;
      } else {
        word += c;
        inWord = true;
      }
    }
    if (inWord) command.push_back(word);
    commands.push_back(command);
  }
  return commands;
}

// The value after a flag in a command, or empty.
std::string FlagValue(const std::vector<std::string>& command, std::string_view flag) {
  for (size_t i = 0; i + 1 < command.size(); ++i)
    if (command[i] == flag) return command[i + 1];
  return {};
}

// The files a script's `screenshot` lines name.
std::vector<std::string> ScriptShots(const fs::path& script) {
  std::vector<std::string> shots;
  std::istringstream in(ReadFile(script));
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string verb, file;
    if (words >> verb >> file && verb == "screenshot") shots.push_back(file);
  }
  return shots;
}

std::map<fs::path, fs::file_time_type> PicturesIn(const fs::path& dir) {
  std::map<fs::path, fs::file_time_type> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".png") found[e.path()] = e.last_write_time();
  return found;
}

TEST(ReadmePictures, EveryPictureCommandMakesItsPicturesInTheGivenFolderWithNoAdOver) {
  const fs::path source = SourceDir();
  ASSERT_FALSE(source.empty()) << "CTOPS_SOURCE_DIR is not set";
  const auto commands = PictureCommands(ReadFile(source / "README.md"));
  ASSERT_FALSE(commands.empty()) << "README.md has no picture commands";

  // Every picture script has its command, and every command writes into a folder of its own.
  std::set<std::string> scripts;
  for (const auto& command : commands) {
    const std::string script = FlagValue(command, "--script");
    scripts.insert(script);
    EXPECT_FALSE(FlagValue(command, "--shots").empty()) << "a picture command without --shots writes where it runs: "
                                                        << script;
    EXPECT_FALSE(FlagValue(command, "--data-dir").empty()) << script << ": without a fresh data folder a second run "
                                                           << "plays another game";
  }
  for (const auto& e : fs::directory_iterator(source / "docs" / "img")) {
    if (e.path().extension() == ".txt") {
      EXPECT_TRUE(scripts.count("docs/img/" + e.path().filename().string())) << e.path() << " has no README command";
    }
  }

  // Where the README's commands run: a display of their own when none is here.
  const bool haveDisplay = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  const bool xvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
  if (!haveDisplay && !xvfb) {
    const char* expect = std::getenv("CTOPS_EXPECT_DISPLAY");
    if (expect && *expect && std::string_view(expect) != "0") GTEST_FAIL() << "no display and no xvfb-run";
    GTEST_SKIP() << "no display and no xvfb-run";
  }

  const fs::path temp = fs::temp_directory_path() / ("ctops-pictures-" + std::to_string(getpid()));
  fs::remove_all(temp);
  const fs::path shots = temp / "shots";
  const auto checkoutBefore = PicturesIn(source), docsBefore = PicturesIn(source / "docs" / "img");

  // The commands run side by side, from the repository root as the README says; the binary
  // under test stands for build/app/ctops, and the data and picture folders are this test's.
  struct Run {
    std::string script;
    pid_t pid = 0;
    fs::path log;
  };
  std::vector<Run> runs;
  for (size_t k = 0; k < commands.size(); ++k) {
    std::vector<std::string> args;
    for (size_t i = 0; i < commands[k].size(); ++i) {
      const std::string& w = commands[k][i];
      if (w == "build/app/ctops") {
        args.push_back(CTOPS_BINARY);
      } else if (w.find("with-display") != std::string::npos) {
        args.push_back((source / w).string());
      } else if ((w == "--data-dir" || w == "--shots") && i + 1 < commands[k].size()) {
        args.push_back(w);
        args.push_back((w == "--shots" ? shots : temp / ("data" + std::to_string(k))).string());
        ++i;
      } else {
        args.push_back(w);
      }
    }
    if (args.front() != (source / "scripts/with-display").string() && !haveDisplay)
      args.insert(args.begin(), {"xvfb-run", "-a", "-s", "-screen 0 1280x720x24"});
    Run run{FlagValue(commands[k], "--script"), 0, temp / ("log" + std::to_string(k) + ".txt")};
    fs::create_directories(temp);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const fs::path cwd = fs::current_path();
    fs::current_path(source);
    const int rc = posix_spawnp(&run.pid, argv[0], &actions, nullptr, argv.data(), environ);
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0) << "cannot start " << argv[0];
    runs.push_back(run);
  }
  for (const Run& run : runs) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.script << ":\n" << ReadFile(run.log);
  }

  std::map<std::string, Image> made;
  for (const Run& run : runs)
    for (const std::string& name : ScriptShots(source / run.script)) {
      SCOPED_TRACE(run.script + ": " + name);
      EXPECT_FALSE(fs::path(name).is_absolute()) << "a picture script names its pictures inside the shots folder";
      Image& pic = made[name];
      ASSERT_TRUE(pic.Load(shots / name)) << "not made";
      EXPECT_EQ(pic.width, 1280);
      EXPECT_EQ(pic.height, 720);
      EXPECT_GT(pic.Colours(0, 0, pic.width, pic.height), 20u) << "blank";
      EXPECT_FALSE(pic.AdOver()) << "a full-screen ad is over the picture";
    }

  // The map buttons carry their pictures, and the shop its weapon.
  if (made.count("maps.png")) {
    const Image& maps = made["maps.png"];
    for (int x : {330, 800}) EXPECT_GT(maps.Colours(x + 10, 130, 420, 110), 40u) << "the map button at " << x << " is plain";
  }
  if (made.count("shop.png")) {
    const Image& shop = made["shop.png"];
    EXPECT_LT(shop.Share(460, 150, 360, 200, {21, 25, 31}, 10), 0.85f) << "no weapon on the shop's stand";
    EXPECT_GT(shop.Colours(460, 150, 360, 200), 12u) << "no weapon on the shop's stand";
  }

  // Nothing was written into the checkout.
  EXPECT_EQ(PicturesIn(source), checkoutBefore);
  EXPECT_EQ(PicturesIn(source / "docs" / "img"), docsBefore);
  std::error_code ec;
  fs::remove_all(temp, ec);
}

// The view a map button's picture is rendered from: the map's level, seen from above.
TEST(MapPicture, EachMapsViewHoldsItsLevelSeenFromAbove) {
  const fs::path content = content::DefaultContentDir();
  for (const char* sprite : {"map_italy", "map_aztec"}) {
    SCOPED_TRACE(sprite);
    SceneView view;
    ASSERT_TRUE(app::MapPictureView(content, sprite, view));
    std::string error;
    auto level = content::LoadLevel(
        content::LevelPath(content, std::string(sprite) == "map_italy" ? "CT_Italy" : "CT_Aztec", 1), &error);
    ASSERT_TRUE(level) << error;
    EXPECT_TRUE(view.hasLevel);
    EXPECT_GE(view.solids.size(), level->blocks.size());
    EXPECT_EQ(view.figures.size(), level->npcs.size() + level->civilians.size() + 1);  // and the player's start
    EXPECT_GT(view.camera.position.y, 10.0f);
    EXPECT_LT((view.camera.rotation * Vec3::Forward()).y, -0.5f) << "the camera looks down on the level";
  }
  // The two are told apart at a glance.
  SceneView italy, aztec;
  app::MapPictureView(content, "map_italy", italy);
  app::MapPictureView(content, "map_aztec", aztec);
  EXPECT_NE(italy.sky.r, aztec.sky.r);
  EXPECT_NE(italy.solids[0].color.r, aztec.solids[0].color.r);  // the floors: cobbles and sand
  // Other sprites have no picture, and a missing level gives none.
  SceneView none;
  EXPECT_FALSE(app::MapPictureView(content, "level_locked", none));
  EXPECT_FALSE(app::MapPictureView("/no/such/content", "map_italy", none));
}

}  // namespace
}  // namespace ct::render

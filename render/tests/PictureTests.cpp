// The README's pictures: its picture commands, read from the README itself, make every picture
// their scripts name, in the folder given on the command line and nowhere in the checkout,
// with no full-screen ad over any of them; the map buttons carry pictures of their levels and
// the shop shows its weapon. And the view a map picture is rendered from.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

// How far a drawn picture is from the committed one. The scripts are deterministic and Mesa's
// software renderer gives the same bytes run after run here (release and sanitizer builds
// alike); another CPU or Mesa may round an edge or a gradient differently by a few levels.
// So a pixel counts as changed when a channel differs by more than kLevels, and a picture
// passes while at most kChangedShare of its pixels changed and no 32 x 32 tile has more than
// kTileShare of its pixels changed: a button moved by a few pixels changes its edges across
// whole tiles and fails; scattered rounding passes.
constexpr int kLevels = 24;
constexpr double kChangedShare = 0.001;  // 922 pixels of 1280 x 720
constexpr double kTileShare = 0.05;      // 51 pixels of a 32 x 32 tile
constexpr int kTile = 32;

struct Difference {
  size_t changed = 0;        // pixels with a channel off by more than kLevels
  double changedShare = 0;
  double worstTileShare = 0;
  int worstTileX = 0, worstTileY = 0;
  bool Within() const { return changedShare <= kChangedShare && worstTileShare <= kTileShare; }
};

Difference Compare(const Image& a, const Image& b) {
  Difference d;
  const int tilesX = (a.width + kTile - 1) / kTile, tilesY = (a.height + kTile - 1) / kTile;
  std::vector<int> tiles(static_cast<size_t>(tilesX) * tilesY, 0);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a.rgb[i + c] - b.rgb[i + c]));
      if (worst > kLevels) {
        ++d.changed;
        ++tiles[static_cast<size_t>(y / kTile) * tilesX + x / kTile];
      }
    }
  d.changedShare = static_cast<double>(d.changed) / (static_cast<double>(a.width) * a.height);
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX; ++tx) {
      const int w = std::min(kTile, a.width - tx * kTile), h = std::min(kTile, a.height - ty * kTile);
      const double share = static_cast<double>(tiles[static_cast<size_t>(ty) * tilesX + tx]) / (w * h);
      if (share > d.worstTileShare) {
        d.worstTileShare = share;
        d.worstTileX = tx * kTile;
        d.worstTileY = ty * kTile;
      }
    }
  return d;
}

// Runs a command from `cwd` with its output in `log`; its exit status, or -1.
int RunLogged(std::vector<std::string> args, const fs::path& cwd, const fs::path& log,
              const std::vector<std::string>& extraEnv) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText(extraEnv);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const fs::path here = fs::current_path();
  fs::current_path(cwd);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadmePictures, ThePictureCommandDrawsEveryPictureAsCommittedWithNoAdOver) {
  const fs::path source = SourceDir();
  ASSERT_FALSE(source.empty()) << "CTOPS_SOURCE_DIR is not set";
  // The README names the one command that renews its pictures, and shows only pictures a
  // script draws.
  const std::string readme = ReadFile(source / "README.md");
  EXPECT_NE(readme.find("scripts/pictures"), std::string::npos) << "the README does not say how to renew its pictures";
  std::set<std::string> drawn;
  for (const auto& e : fs::directory_iterator(source / "docs" / "img"))
    if (e.path().extension() == ".txt")
      for (const std::string& name : ScriptShots(e.path())) drawn.insert(name);
  ASSERT_FALSE(drawn.empty()) << "docs/img has no picture scripts";
  std::regex shown(R"(\]\(docs/img/([^)]+)\))");
  for (std::sregex_iterator it(readme.begin(), readme.end(), shown), end; it != end; ++it)
    EXPECT_TRUE(drawn.count((*it)[1])) << "the README shows docs/img/" << (*it)[1] << ", which no picture script draws";

  // Where the command runs: a display of its own when none is here.
  const bool haveDisplay = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  const bool xvfb = std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
  if (!haveDisplay && !xvfb) {
    const char* expect = std::getenv("CTOPS_EXPECT_DISPLAY");
    if (expect && *expect && std::string_view(expect) != "0") GTEST_FAIL() << "no display and no xvfb-run";
    GTEST_SKIP() << "no display and no xvfb-run";
  }

  const fs::path temp = fs::temp_directory_path() / ("ctops-pictures-" + std::to_string(getpid()));
  fs::remove_all(temp);
  fs::create_directories(temp);
  const fs::path shots = temp / "shots";
  const auto checkoutBefore = PicturesIn(source), docsBefore = PicturesIn(source / "docs" / "img");

  // The binary under test stands for the one the command would build.
  const fs::path log = temp / "log.txt";
  const int status = RunLogged({(source / "scripts" / "pictures").string(), shots.string()}, source, log,
                               {std::string("CTOPS=") + CTOPS_BINARY});
  ASSERT_EQ(status, 0) << ReadFile(log);

  std::map<std::string, Image> made;
  for (const auto& e : fs::directory_iterator(source / "docs" / "img")) {
    if (e.path().extension() != ".txt") continue;
    for (const std::string& name : ScriptShots(e.path())) {
      SCOPED_TRACE(e.path().filename().string() + ": " + name);
      EXPECT_FALSE(fs::path(name).is_absolute()) << "a picture script names its pictures inside the shots folder";
      Image& pic = made[name];
      ASSERT_TRUE(pic.Load(shots / name)) << "not made";
      EXPECT_EQ(pic.width, 1280);
      EXPECT_EQ(pic.height, 720);
      EXPECT_GT(pic.Colours(0, 0, pic.width, pic.height), 20u) << "blank";
      EXPECT_FALSE(pic.AdOver()) << "a full-screen ad is over the picture";
      // What the README shows is what the game draws today.
      Image committed;
      ASSERT_TRUE(committed.Load(source / "docs" / "img" / name)) << "docs/img/" << name << " is not committed";
      ASSERT_EQ(committed.width, pic.width);
      ASSERT_EQ(committed.height, pic.height);
      const Difference d = Compare(pic, committed);
      EXPECT_TRUE(d.Within()) << "docs/img/" << name << " is not what its script draws: " << d.changed
                              << " pixels changed (" << d.changedShare * 100 << "%, at most " << kChangedShare * 100
                              << "%), the most in the tile at " << d.worstTileX << "," << d.worstTileY << " ("
                              << d.worstTileShare * 100 << "%, at most " << kTileShare * 100
                              << "%); renew the pictures with scripts/pictures";
    }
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

// The tolerance tells a moved button from rounding: a picture against itself with a few
// levels of noise on every pixel and a few stray pixels passes; the same picture with a
// button-sized patch shifted by 4 pixels fails.
TEST(ReadmePictures, TheComparisonPassesRoundingAndFailsAMovedButton) {
  const fs::path source = SourceDir();
  ASSERT_FALSE(source.empty()) << "CTOPS_SOURCE_DIR is not set";
  Image menu;
  ASSERT_TRUE(menu.Load(source / "docs" / "img" / "menu.png"));
  EXPECT_TRUE(Compare(menu, menu).Within());
  EXPECT_EQ(Compare(menu, menu).changed, 0u);

  Image rounded = menu;
  for (size_t i = 0; i < rounded.rgb.size(); ++i)
    rounded.rgb[i] = static_cast<uint8_t>(std::clamp(rounded.rgb[i] + static_cast<int>(i % 13) - 6, 0, 255));
  for (int k = 0; k < 300; ++k) {  // stray pixels, far apart
    const size_t p = (static_cast<size_t>(k) * 7919 * 3 + 1) % rounded.rgb.size();
    rounded.rgb[p] = static_cast<uint8_t>(255 - rounded.rgb[p]);
  }
  EXPECT_TRUE(Compare(menu, rounded).Within());

  // The Weapons button (490, 310, 300 x 70) with its surround, moved 4 pixels right.
  Image moved = menu;
  const int x0 = 480, y0 = 300, w = 320, h = 90;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0 + w - 1; x >= x0; --x)
      for (int c = 0; c < 3; ++c)
        moved.rgb[(static_cast<size_t>(y) * moved.width + x + 4) * 3 + c] =
            menu.rgb[(static_cast<size_t>(y) * menu.width + x) * 3 + c];
  const Difference d = Compare(menu, moved);
  EXPECT_FALSE(d.Within()) << d.changed << " pixels changed, the worst tile " << d.worstTileShare * 100 << "%";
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

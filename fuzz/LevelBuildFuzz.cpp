// The level builder: a level file the reader accepts, within a size budget, is built the way
// the game builds it (its blocks as static bodies, the navigation mesh baked, the player, the
// NPCs and civilians with their routes, templates and move triggers) in a headless session on
// a copy of the content folder, played for a second, and left for the menu. A scene that cannot
// be built (a layout that does not bake) must fail its load and say which file; nothing may
// crash, leak or hang. One session serves every input, so an input costs a build, not a boot.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Session.h"
#include "content/Content.h"
#include "content/Level.h"
#include "fuzz/Check.h"
#include "fuzz/LevelCheck.h"
#include "fuzz/TempFile.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"

namespace {

namespace fs = std::filesystem;

// The budget: a few times a real level, in a space the bake covers in well under a second.
constexpr size_t kBlocks = 64, kPeople = 24, kPoints = 64, kSpawns = 16, kTriggers = 16;
constexpr float kExtent = 150;

bool Near(ct::Vec3 v) { return std::fabs(v.x) <= kExtent && std::fabs(v.y) <= kExtent && std::fabs(v.z) <= kExtent; }

bool WithinBudget(const ct::content::LevelData& l) {
  if (l.blocks.size() > kBlocks || l.npcs.size() + l.civilians.size() > kPeople || l.spawnPoints.size() > kSpawns ||
      l.moveTriggers.size() > kTriggers)
    return false;
  size_t points = 0;
  for (const auto& [name, route] : l.routes) points += route.size();
  if (points > kPoints) return false;
  for (const auto& b : l.blocks)
    if (!Near(b.center) || !Near(b.size)) return false;
  return Near(l.playerStart);
}

struct Game {
  fs::path content = ct::fuzz::FuzzDir() / "content";
  std::unique_ptr<ct::app::Session> session;

  Game() {
    fs::copy(ct::content::DefaultContentDir(), content, fs::copy_options::recursive);
    setenv("CTOPS_CONTENT_DIR", content.c_str(), 1);  // the game reads its levels from the copy
    ct::app::SessionOptions options;
    options.dataDir = ct::fuzz::FuzzDir() / "data";
    std::string why;
    session = ct::app::Session::Create(options, &why);
    if (!session || !session->Boot()) {
      std::fprintf(stderr, "no session: %s\n", why.c_str());
      std::abort();
    }
    session->RunSeconds(3.5f);  // the splash, then the main menu
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto level = ct::content::ParseLevel(text, "fuzz.json", &error);
  if (!level) {
    ct::fuzz::CheckRefusal(error);
    return 0;
  }
  ct::fuzz::CheckLevel(*level);
  if (!WithinBudget(*level)) return 0;

  static Game game;
  // Played as the map's first level (the arena has only that one).
  const fs::path file = ct::content::LevelPath(game.content, level->map, 1);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  ct::game::MapManager::mission_number_aztec = ct::game::MapManager::Mission_number_italy = 1;
  const std::string scene = level->map == "Survival" ? ct::game::kSceneSurvival : level->map;
  ct::World& world = game.session->GetWorld();
  const size_t logBefore = world.GetLog().Dropped() + world.GetLog().Entries().size();
  if (world.OpenScene(scene)) {
    game.session->Frames(60);
  } else {
    // Refused at the load: the log says which file and why.
    bool named = false;
    const auto& entries = world.GetLog().Entries();
    const size_t fresh = world.GetLog().Dropped() + entries.size() - logBefore;
    for (size_t i = entries.size() - std::min(fresh, entries.size()); i < entries.size(); ++i)
      named = named || entries[i].text.find(file.string()) != std::string::npos;
    if (!named) {
      std::fprintf(stderr, "a level that cannot be built failed its load without naming its file\n");
      std::abort();
    }
  }
  if (!world.OpenScene(ct::game::kSceneMainMenu)) std::abort();
  game.session->Frames(1);
  return 0;
}

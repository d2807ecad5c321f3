/*
 * Finds the content folder, loads settings.json from it and enters the game's scenes in the
 * world's scene table. LoadSettings checks all it needs before it changes anything: the external
 * pages and the caller's settings are set together at the end. RegisterScenes hands over builders
 * only, wrapped by WithAds for the game's scenes, so a scene's objects are created when its
 * builder runs, not at registration.
 */
#include "content/Content.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "content/Scenes.h"
#include "engine/core/JsonText.h"
#include "game/common/Common.h"
#include "game/shell/MainMenuManager.h"

#ifndef CTOPS_CONTENT_DIR
#define CTOPS_CONTENT_DIR "content/data"
#endif

namespace ct::content {

std::filesystem::path DefaultContentDir() {
  // An empty variable counts as unset, so clearing it falls back to the built-in folder.
  if (const char* env = std::getenv("CTOPS_CONTENT_DIR"); env && *env) return env;
  return CTOPS_CONTENT_DIR;
}

bool LoadSettings(const std::filesystem::path& contentDir, ContentSettings* out, std::string* error) {
  std::filesystem::path file = contentDir / "settings.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be read", file.string());
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  nlohmann::json j;
  if (auto fault = ParseJsonText(ss.str(), &j)) {
    *error = fmt::format("{}: not valid JSON at byte {}: {}", file.string(), fault->byte, fault->reason);
    return false;
  }
  auto text = [&](const nlohmann::json& obj, const char* key, std::string* dst) {
    if (!obj.contains(key) || !obj[key].is_string()) {
      *error = fmt::format("{}: \"{}\" must be a text", file.string(), key);
      return false;
    }
    *dst = obj[key].get<std::string>();
    return true;
  };
  ContentSettings s;
  s.raw = j;
  if (!j.is_object() || !text(j, "packageIdentifier", &s.packageIdentifier)) {
    // text has written its own message if the identifier was at fault, so an empty error means the
    // root is not an object.
    if (error->empty()) *error = fmt::format("{}: the settings must be a JSON object", file.string());
    return false;
  }
  if (!j.contains("pages") || !j["pages"].is_object()) {
    *error = fmt::format("{}: \"pages\" must be an object", file.string());
    return false;
  }
  game::ExternalPages pages;
  if (!text(j["pages"], "storeDetailsPrefix", &pages.storeDetailsPrefix) ||
      !text(j["pages"], "privacyPolicy", &pages.privacyPolicy) ||
      !text(j["pages"], "developerPage", &pages.developerPage))
    return false;
  // Last, after every check has passed: a refused file leaves both the game's pages and *out as
  // they were.
  game::SetExternalPages(std::move(pages));
  *out = std::move(s);
  return true;
}

namespace {
// Every game scene gets the ad switchboard's bindings once its own objects exist.
SceneBuilder WithAds(void (*build)(Scene&)) {
  // Captures the function pointer by value, as the returned builder outlives this call.
  return [build](Scene& scene) {
    build(scene);
    BindScreenAds(scene);
  };
}
}  // namespace

void RegisterScenes(World& world) {
  world.RegisterScene(game::kSceneBoot, WithAds(BuildBootScene));
  world.RegisterScene(game::kSceneMainMenu, WithAds(BuildMainMenuScene));
  world.RegisterScene(game::kSceneAztec, WithAds(BuildAztecScene));
  world.RegisterScene(game::kSceneItaly, WithAds(BuildItalyScene));
  world.RegisterScene(game::kSceneSurvival, WithAds(BuildSurvivalScene));
  RegisterAdScenes(world);
}

}  // namespace ct::content

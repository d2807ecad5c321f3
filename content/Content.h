// The game's content: its scenes (built in code) and the designer's settings file.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"

namespace ct::content {

// The folder holding settings.json and the level files: CTOPS_CONTENT_DIR if set, else the
// folder this build was made from.
std::filesystem::path DefaultContentDir();

struct ContentSettings {
  std::string packageIdentifier = "com.ctops.game";
  nlohmann::json raw = nlohmann::json::object();
};

// Reads settings.json from the content folder and hands its values to the game (external
// pages). False with `error` naming the file and the problem when it cannot be used.
bool LoadSettings(const std::filesystem::path& contentDir, ContentSettings* out, std::string* error);

// Registers every scene of the game with the world's scene table.
void RegisterScenes(World& world);

}  // namespace ct::content

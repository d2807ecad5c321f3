// The missions' part of the headless dump: the live mission manager's flags and numbers, the
// layout in play, the player's hit points and grenades, and the HUD buttons the look ray
// offers. Null where no mission manager lives.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"

namespace ct::game {

nlohmann::json DumpMission(World& world);

}  // namespace ct::game

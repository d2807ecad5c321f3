// The ad layer's part of the headless dump: what was asked of the networks and what is on
// screen ("ads"), and the outside services' state ("services").
#pragma once

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"

namespace ct::game {

nlohmann::json DumpAds(World& world);
nlohmann::json DumpServices(World& world);

}  // namespace ct::game

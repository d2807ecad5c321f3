// Connects the shooter kit to the game: the kit calls these hooks where it needs the save
// record or the running mission. Registered once per world; the mission parts of the game
// add theirs (kill reports, hit messages, whether enemies may fire) when they arrive.
#pragma once

#include "engine/core/Core.h"

namespace ct::game {

void RegisterKitHooks(World& world);

}  // namespace ct::game

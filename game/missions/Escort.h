// Escorts: the look ray's use on a civilian makes it follow the player. The civilian's
// behaviour component carries the follow flag; this is the one place the missions set it.
#pragma once

#include "engine/core/Core.h"

namespace ct::game {

// Sets the follow flag of the civilian that `part` (the civilian or one of its body parts)
// belongs to. A civilian without a behaviour component is left as it is.
void SetFollowPlayer(GameObject& part);

}  // namespace ct::game

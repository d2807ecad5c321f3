// Escorts: the look ray's use held on a bystander civilian makes it follow the player. The
// hostage takes commands instead: each use press toggles follow and stay, with its reply.
#pragma once

#include "engine/core/Core.h"

namespace ct::game {

// Sets the follow flag of the civilian that `part` (the civilian or one of its body parts)
// belongs to. A civilian without a behaviour component, or one that takes commands, is left
// as it is.
void SetFollowPlayer(GameObject& part);

}  // namespace ct::game

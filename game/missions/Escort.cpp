#include "game/missions/Escort.h"

namespace ct::game {

void SetFollowPlayer(GameObject&) {
  // The behaviour component comes with the NPCs; until then a civilian has no flag to set.
}

}  // namespace ct::game

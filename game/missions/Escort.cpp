/*
 * Finds the AI through the part's parents and raises followPlayer.
 */
#include "game/missions/Escort.h"

#include "game/npc/AI.h"

namespace ct::game {

void SetFollowPlayer(GameObject& part) {
  if (AI* ai = part.GetComponentInParent<AI>()) ai->followPlayer = true;
}

}  // namespace ct::game

#include "game/missions/Escort.h"

#include "game/npc/AI.h"

namespace ct::game {

void SetFollowPlayer(GameObject& part) {
  AI* ai = part.GetComponentInParent<AI>();
  // One who takes commands (the hostage) follows or stays on each use press instead; a hold
  // that set the flag every frame would undo the stay at once.
  if (ai && !(ai->factionNum == 1 && ai->followOnUse)) ai->followPlayer = true;
}

}  // namespace ct::game

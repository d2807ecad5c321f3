// Per-world bookkeeping the NPCs share (inside game/npc only): the phase counter that
// spreads their decision steps over the frames, and where the listener's ears are, so
// footsteps out of hearing cost nothing.
#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"

namespace ct::game {

class NpcShared {
 public:
  static NpcShared& Of(World& world);
  explicit NpcShared(World& world) : world_(world) {}

  int nextPhase = 0;

  // Whether a sound at `position` reaches the listener (within `range`). Without a
  // listener in the scene nothing is heard. The listener is looked up at most once a frame.
  bool InHearing(Vec3 position, float range);

  // The scene's "NPC Manager" object, as World::FindObject finds it, without a walk of the
  // scene for every NPC that starts: the one found stays while it is active, keeps its name
  // and its scene is the active one (a thousand NPCs starting on one frame cost one walk).
  GameObject* NpcManager();

 private:
  World& world_;
  Ref<GameObject> manager_;
  uint64_t managerActivation_ = 0;
  int64_t managerSearchedFrame_ = -1;
  Ref<AudioListener> listener_;
  int64_t searchedFrame_ = -1;
};

}  // namespace ct::game

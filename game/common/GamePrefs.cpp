/*
 * Looks the preference store up as a service of the world; a missing store or world throws
 * std::logic_error.
 */
#include "game/common/GamePrefs.h"

#include <stdexcept>

namespace ct::game {

PrefStore& Prefs(World& world) {
  PrefStore* store = world.Service<PrefStore>();
  if (!store) throw std::logic_error("no preference store is installed");
  return *store;
}

PrefStore& Prefs() {
  World* w = World::Current();
  if (!w) throw std::logic_error("no world is running");
  return Prefs(*w);
}

}  // namespace ct::game

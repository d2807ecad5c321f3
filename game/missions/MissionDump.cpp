/*
 * Builds one JSON object from the state of the live mission manager and changes nothing in the
 * game. Values that both missions share come first, then a dynamic cast picks the Aztec or the
 * Italy extras. Keys read from an absent player, inventory or bomb slider are left out, while an
 * absent layout or look target is written as null.
 */
#include "game/missions/MissionDump.h"

#include "game/missions/MissionManager.h"

namespace ct::game {

nlohmann::json DumpMission(World& world) {
  MissionManager* m = ActiveMissionManager(world);
  if (!m) return nullptr;
  nlohmann::json j;
  j["manager"] = m->TypeName();
  j["level"] = m->LevelNumber();
  const GameObject* layout = m->ActiveLayout();
  // Both arms are json values so that nullptr becomes a JSON null instead of being converted to a
  // string.
  j["activeLayout"] = layout ? nlohmann::json(layout->name) : nlohmann::json(nullptr);
  j["isGameWin"] = m->isGameWin;
  j["isGameOver"] = m->isGameOver;
  j["isShowing"] = m->isShowing;
  j["reward"] = m->reward;
  j["enemyKilled"] = m->enemyKilled;
  j["tutorialIndex"] = m->tutorialIndex;
  j["enemies"] = m->enemies.size();
  if (const kit::PlayerHealth* p = m->player.Get()) j["hitPoints"] = p->hitPoints;
  if (const kit::WeaponInventory* inv = m->weaponInventory.Get()) j["grenades"] = inv->grenades;
  if (const kit::PlayerHealth* p = m->player.Get())
    if (const auto* in = p->GetGameObject().GetComponent<kit::InputControl>())
      j["buttons"] = {{"Bomb", in->defuseButtonShown}, {"Use", in->useButtonShown}};
  if (const kit::PlayerHealth* p = m->player.Get())
    if (const auto* pc = p->GetGameObject().GetComponent<kit::PlayerComponent>()) {
      // What the look ray rests on, which the defuse and action buttons follow.
      const GameObject* seen = pc->lookHitValid ? pc->lookObj.Get() : nullptr;
      j["lookingAt"] = seen ? nlohmann::json({{"name", seen->name}, {"tag", seen->tag.Get()}, {"distance", pc->lookHit.distance}})
                            : nlohmann::json(nullptr);
    }
  if (auto* aztec = dynamic_cast<CT_AztecManager*>(m)) {
    j["time"] = aztec->time;
    // Asks for the name StartCountdown registers: false until the objective is confirmed, and
    // false again once a result has cancelled the timed calls.
    j["countdownRunning"] = aztec->HasTimedCall("Timer");
    if (const Slider* s = aztec->bombSlider.Get()) j["bombMeter"] = s->Value();
    // Turns false on a win, because CheckGameWin hides the bomb.
    j["bombActive"] = aztec->bomb && aztec->bomb->ActiveInHierarchy();
  }
  if (auto* italy = dynamic_cast<CT_ItalyManager*>(m)) {
    j["civilians"] = italy->Civillian.size();
    j["goalActive"] = italy->goalArea && italy->goalArea->ActiveInHierarchy();
    if (italy->goalArea)
      if (const auto* t = italy->goalArea->GetComponent<CT_ItalyVictroyTrigger>()) j["goalUsed"] = t->isGameWin;
  }
  return j;
}

}  // namespace ct::game

// The NPCs of the mission scenes: the built-in templates (soldier, ally, civilian, hostage,
// hunter) and their values, building one NPC (its figure, the kit's parts, the navigation
// agent, the behaviour and its animation and sounds) from a level's template and values, the
// "NPC Manager" with the registry, and the scripted move triggers.
//
// Ownership: everything made here belongs to the scene being built. The template builders
// registered for spawners capture nothing but values.
#pragma once

#include <string>

#include "content/Level.h"
#include "engine/core/Core.h"
#include "game/npc/AI.h"

namespace ct::content {

// The values a template name stands for: a built-in template, changed by the level's own
// template of that name (or one based on it).
LevelNpcValues ResolveNpcTemplate(const std::string& name, const LevelData* level);

// Builds one NPC under `parent` at `position` (feet), facing `yaw`. `objectName` is the level's
// name for it unless the values give a model name. `setUp` runs on its AI before creation.
game::AI* BuildNpc(Scene& scene, GameObject* parent, const std::string& levelName, const LevelNpcValues& values,
                   Vec3 position, float yaw, kit::WaypointGroup* route,
                   const std::function<void(game::AI&)>& setUp = {});

// The kit parts, agent, animation and behaviour of a level's NPC or civilian, onto the figure
// the level builder made for it.
game::AI* SetUpLevelNpc(GameObject& npc, const LevelNpc& data, kit::WaypointGroup* route, const LevelData* level);
game::AI* SetUpLevelCivilian(GameObject& civilian, const LevelCivilian& data, const LevelData* level);

// The scene's "NPC Manager" with its registry; registers the NPC hooks and the templates
// spawners build from (the built-in ones and those of `level`).
GameObject* BuildNpcManager(Scene& scene, const LevelData* level);

// A scripted move trigger under `parent`.
void BuildMoveTrigger(Scene& scene, GameObject* parent, const LevelMoveTrigger& trigger, game::AI* npc);

}  // namespace ct::content

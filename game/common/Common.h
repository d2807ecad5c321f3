// Names the game's scenes, objects and physics agree on. Every scene load and every tag
// comparison in the game uses these, so a typo cannot hide in a string literal.
#pragma once

#include "kit/Kit.h"

namespace ct::game {

// Scenes, by the exact names the loaders use.
inline constexpr const char* kSceneBoot = "Boot";  // first scene of the build
inline constexpr const char* kSceneMainMenu = "MainMenu";
inline constexpr const char* kSceneAztec = "CT_Aztec";
inline constexpr const char* kSceneItaly = "CT_Italy";
inline constexpr const char* kSceneSurvival = "Survival";  // the wave-survival arena
inline constexpr const char* kSceneRewardedVideoAd = "RewardedVideoAdScene";
inline constexpr const char* kSceneAdView = "AdViewScene";

// Object tags.
inline constexpr const char* kTagBadNpc = "Flesh/BadNPC";
inline constexpr const char* kTagCivilian = "Flesh/Civilian";
inline constexpr const char* kTagPlayer = kit::kTagPlayer;  // the kit builds the player
inline constexpr const char* kTagBomb = "Bomb";

// The touch button that pauses a mission (Escape in the window); the kit's buttons are in
// kit/Kit.h.
inline constexpr const char* kButtonPause = "Pause";

// The object that carries the registry of NPCs.
inline constexpr const char* kNpcManagerObject = "NPC Manager";

}  // namespace ct::game

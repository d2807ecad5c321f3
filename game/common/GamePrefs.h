// The preference store as the game reaches it, and every key the game keeps in it besides
// the save record's own text. Lives at the bottom of game/ so the ad layer and the shell
// read the same keys without including each other.
#pragma once

#include "engine/core/Core.h"
#include "engine/prefs/Prefs.h"

namespace ct::game {

// Preference keys the game uses besides "save".
inline constexpr const char* kKeySave = "save";
inline constexpr const char* kKeyLevelUnlock = "LevelUnlock";
inline constexpr const char* kKeyCurrentLevelItaly = "currentlevel_italy";
inline constexpr const char* kKeyCurrentLevelAztec = "currentlevel_aztech";
inline constexpr const char* kKeyRemoveAds = "Removeads";
inline constexpr const char* kKeyFirstTime = "firsttime";
// Where an unreadable "save" text is kept so no progress is silently destroyed.
inline constexpr const char* kKeySaveUnreadable = "save_unreadable";

// The world's preference store (installed by the session before the boot scene opens).
PrefStore& Prefs(World& world);
PrefStore& Prefs();  // of World::Current()

}  // namespace ct::game

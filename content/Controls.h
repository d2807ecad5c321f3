// The names a player's controls reach, for the script check: every handler bound to a
// control (button or slider) in some scene, and every touch button and axis the game and the
// kit read. A script line naming anything else is refused before the run starts.
//
// When a scene binds a new handler, add it here: the test ScriptNames.TheTableIsEveryBound
// Handler opens every scene and compares.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/input/Input.h"
#include "game/common/Common.h"
#include "kit/Kit.h"

namespace ct::content {

inline constexpr std::array<std::string_view, 53> kControlHandlers = {
    // Boot and main menu, mission map, shop.
    "OnMissionsButton", "OnWeaponsButton", "On_back_Mission_selection_Button", "OnCounterTerroristButton",
    "OnTerroristButton", "OnRateButton", "OnPrivacyPolicy_Button", "OnMoreButton", "OnSettingButton",
    "OnSetQuality", "OnMusicButton", "OnSoundButton", "OnExitButton", "OnNoButton", "OnYesButton",
    "OnWatchVideoButton", "OnSurvivalButton", "OnMapSelect", "LOad_level", "Load_level_aztec", "OnStartMission",
    "On_back_button", "On_Back", "On_Next", "OnPurchaseButton",
    // Missions and the survival arena.
    "OnPauseButton", "OnResumeButton", "OnHomeButton", "OnRestartButton", "OnRefillHealthButton",
    "OnGrenadeVideoButton", "OnCancelGrenadeVideo", "WatchGrenadeVideo", "WatchHealthVideo",
    "OnMouseSensitivitySlider", "OnOkayButton", "OnStartButton", "OnNextButton", "ON_Level_next_Button",
    "OnLaterButton", "ShowObjectivePanel",
    // The switchboard's presses and the ad controllers' own scenes.
    "MenuBack", "Resume", "Home", "LoadBanner", "HideBanner", "ChangePosition", "LoadRect", "HideRect", "NextScene",
    "LoadInterstitial", "ShowInterstitial", "ShowNetRewardedVideoAd",
};

inline constexpr std::array<std::string_view, 15> kTouchButtons = {
    kit::kButtonFire,     kit::kButtonAim,       kit::kButtonUse,    kit::kButtonBomb,    kit::kButtonJump,
    kit::kButtonCrouch,   kit::kButtonProne,     kit::kButtonSprint, kit::kButtonLeanLeft, kit::kButtonLeanRight,
    kit::kButtonGrenade,  kit::kButtonCamera,    kit::kButtonReload, kit::kButtonZoom,    game::kButtonPause,
};

// The stick axes run from -1 to 1; the mouse axes are deltas of any size.
inline constexpr std::array<std::string_view, 2> kStickAxes = {kAxisHorizontal, kAxisVertical};
inline constexpr std::array<std::string_view, 3> kMouseAxes = {kAxisMouseX, kAxisMouseY, kAxisMouseScrollWheel};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace ct::content

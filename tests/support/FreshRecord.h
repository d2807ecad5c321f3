// The save record text of a fresh install, byte for byte: what the tests hold the writer and
// the first launch to.
#pragma once

#include <string_view>

namespace ct::testing {

inline constexpr std::string_view kFreshRecordText =
    "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n"
    "<SaveState xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "  <gold>0</gold>\n"
    "  <weaponOwned>0</weaponOwned>\n"
    "  <currentWeapon>0</currentWeapon>\n"
    "  <currentMode>0</currentMode>\n"
    "  <currentMission>0</currentMission>\n"
    "  <mouseSensitivity>4</mouseSensitivity>\n"
    "  <music>0.5</music>\n"
    "  <sound>1</sound>\n"
    "  <quality>3</quality>\n"
    "  <isRated>false</isRated>\n"
    "  <isTutorialWatched>false</isTutorialWatched>\n"
    "</SaveState>";

}  // namespace ct::testing

// Scene builders (internal to content/).
#pragma once

#include "engine/core/Core.h"

namespace ct::content {

void BuildBootScene(Scene& scene);
void BuildMainMenuScene(Scene& scene);
void BuildAztecScene(Scene& scene);
void BuildItalyScene(Scene& scene);
void BuildSurvivalScene(Scene& scene);
// The survival arena's screen and waves, once its level and player exist.
void BuildSurvivalScreen(Scene& scene);
// A mission scene's manager and screen, once its layouts and player exist.
void BuildMissionScreen(Scene& scene, bool aztec, int levelCount);

// The ad switchboard's bindings to each screen, added after a scene is built.
void BindScreenAds(Scene& scene);
// The scenes that belong to the ad controllers ("RewardedVideoAdScene", "AdViewScene").
void RegisterAdScenes(World& world);

}  // namespace ct::content

// Scene builders (internal to content/).
#pragma once

#include "engine/core/Core.h"

namespace ct::content {

void BuildBootScene(Scene& scene);
void BuildMainMenuScene(Scene& scene);
void BuildMissionPlaceholder(Scene& scene);

}  // namespace ct::content

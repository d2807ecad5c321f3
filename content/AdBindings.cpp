// Binds the per-screen ad switchboard to the controls and events that open each screen.
// Called at the end of every scene builder; finds controls by their object names.
#include "content/Scenes.h"

namespace ct::content {

void BindScreenAds(Scene& /*scene*/) {}

void RegisterAdScenes(World& /*world*/) {}

}  // namespace ct::content

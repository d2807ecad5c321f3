#include "game/shell/Preloader.h"

#include "game/ads/AdsManager.h"
#include "game/common/Common.h"

namespace ct::game {

void Preloader::OnCreate() { StartRoutine(Boot()); }

void Preloader::OnFirstFrame() {
  if (AdsManager* a = AdsManager::Instance()) a->ShowAdmobRect();
  if (AdsManager* a = AdsManager::Instance()) a->LogEvent("Splash");
}

Routine Preloader::Boot() {
  co_await Seconds(3.0f);
  auto load = GetWorld().LoadSceneAsync(kSceneMainMenu);
  if (!load) co_return;  // logged by the engine; the boot screen stays up
  for (;;) {
    if (load->IsOver()) co_return;  // a failed menu is logged by the engine; the boot screen stays
    if (loadingSlider) loadingSlider->SetValue(LoadingBarValue(load->Progress()));
    co_await NextFrame();
  }
}

}  // namespace ct::game

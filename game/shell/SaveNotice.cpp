#include "game/shell/SaveNotice.h"

#include "game/shell/SaveManager.h"

namespace ct::game {

void SaveNotice::OnFrame() {
  Text* t = text.Get();
  if (!t) return;
  SaveManager* saves = SaveManager::Instance.Live();
  const double now = GetWorld().GetTime().unscaledTime;
  // Failures before this screen opened were shown on the screen that had them.
  if (seen_ < 0) seen_ = saves ? saves->failedSaves : 0;
  if (saves && saves->failedSaves != seen_) {
    seen_ = saves->failedSaves;
    t->text = saves->failureMessage;
    t->GetGameObject().SetActive(true);
    until_ = now + seconds;
  } else if (until_ >= 0 && now >= until_) {
    until_ = -1;
    t->GetGameObject().SetActive(false);
  }
}

}  // namespace ct::game

/*
 * Drives ad objects of the audience library from components, with callbacks carrying the work on
 * after a load is requested. For the two view controllers, Load creates the view and wires its
 * callbacks, the loaded callback calls Place, and Place asks the derived class's PointFor where to
 * show it. OnFrame watches the screen size and redocks the view when the orientation differs from
 * the one last recorded. The interstitial keeps its state in isLoaded and didClose, which its
 * callbacks and ShowInterstitial both change. Callbacks hold a Ref to their component and test it
 * on arrival, since the component may be gone by then.
 */
#include "game/ads/AdControllers.h"

namespace ct::game {

using services::audience::AdViewPosition;

// --- views -------------------------------------------------------------------------------

services::audience::Library& AudienceViewController::Network() {
  // Looked up through the world on each call, so no pointer to the library is kept here.
  return services::OutsideServices::Of(GetWorld()).AudienceNetwork();
}

double AudienceViewController::LayoutWidth() {
  return Network().ConvertPixelsToLayoutUnits(Application::Of(GetWorld()).screenWidth);
}

void AudienceViewController::OnCreate() {
  Network().Initialize();
  Application& app = Application::Of(GetWorld());
  // Start from the current size, so that the first frame is not taken for a resize.
  seenWidth_ = app.screenWidth;
  seenHeight_ = app.screenHeight;
}

void AudienceViewController::OnFrame() {
  // The engine has no resize event for a component; a changed screen size is one.
  Application& app = Application::Of(GetWorld());
  if (app.screenWidth == seenWidth_ && app.screenHeight == seenHeight_) return;
  // Stored before the report, so one change of size is reported once and not on each later frame.
  seenWidth_ = app.screenWidth;
  seenHeight_ = app.screenHeight;
  OnRectTransformDimensionsChange();
}

void AudienceViewController::OnDestroy() {
  if (auto& v = View()) v->Dispose();
  GetLog().Info("AdViewTest was destroyed!");
}

// Replaces whatever view the controller had. View() returns a reference to the derived class's own
// field, so the assignment below lands in adViewRect or adView.
void AudienceViewController::Load(const std::string& id) {
  auto& view = View();
  if (view) view->Dispose();
  view = Network().CreateAdView(id, Size());
  view->Register(GetGameObject());
  // A new view starts at a custom point, whatever docking the previous one had.
  currentAdViewPosition = 0;
  // The callback captures a Ref and not the bare this pointer: if the controller is destroyed
  // while the ad loads, Get() yields null and nothing is placed.
  Ref<AudienceViewController> self(this);
  view->AdViewDidLoad = [self] {
    if (auto* c = self.Get()) c->Place();
  };
  // Failure, impression and click are deliberately empty handlers: a failed load is neither logged
  // nor retried here.
  view->AdViewDidFailWithError = [](const std::string&) {};
  view->AdViewWillLogImpression = [] {};
  view->AdViewDidClick = [] {};
  // Requested last, once the handlers are set, so no result can arrive before there is something
  // to receive it.
  view->LoadAd();
}

// Disposes of the view instead of concealing it. The field still holds the object afterwards, so a
// non-null View() does not prove a live view.
void AudienceViewController::Hide() {
  if (auto& v = View()) v->Dispose();
}

void AudienceViewController::Place() {
  auto& view = View();
  if (!view) return;
  Application& app = Application::Of(GetWorld());
  // This is the baseline that OnRectTransformDimensionsChange compares with to detect a rotation.
  currentScreenOrientation = app.orientation;
  // Width and height must be refreshed before PointFor runs, because it measures the right and
  // bottom positions from them.
  width = Network().ConvertPixelsToLayoutUnits(app.screenWidth);
  height = Network().ConvertPixelsToLayoutUnits(app.screenHeight);
  double x = 0, y = 0;
  if (!PointFor(&x, &y)) return;
  view->Show(x, y, AsBanner());
  (void)view->IsValid();
}

// Steps through the positions in a ring: 0 to 1, 1 to 2, 2 back to 0.
void AudienceViewController::ChangePosition() {
  switch (currentAdViewPosition) {
    case 0: SetAdViewPosition(1); break;
    case 1: SetAdViewPosition(2); break;
    case 2: SetAdViewPosition(0); break;
    default: break;
  }
}

// An unknown position returns before the assignment at the end, so currentAdViewPosition stays
// within 0 to 2. With no view, a known position is still recorded though nothing is shown.
void AudienceViewController::SetAdViewPosition(int adPosition) {
  auto& view = View();
  switch (adPosition) {
    case 0:
      if (view) view->Show(100, 0, Network().DeviceWidthInLayoutUnits(), static_cast<double>(Size()));
      break;
    case 1:
      if (view) view->Show(AdViewPosition::Top);
      break;
    case 2:
      if (view) view->Show(AdViewPosition::Bottom);
      break;
    default:
      return;
  }
  currentAdViewPosition = adPosition;
}

// A resize that keeps the orientation leaves the view alone. Without a view the stored orientation
// is not updated either; Place sets it when one loads.
void AudienceViewController::OnRectTransformDimensionsChange() {
  ScreenOrientation now = Application::Of(GetWorld()).orientation;
  if (View() && now != currentScreenOrientation) {
    SetAdViewPosition(currentAdViewPosition);
    currentScreenOrientation = now;
  }
}

void AudienceViewController::NextScene() { GetWorld().LoadScene("RewardedVideoAdScene"); }

void FBRect::OnCreate() {
  AudienceViewController::OnCreate();
  Instance = this;
}

bool FBRect::PointFor(double* x, double* y) {
  switch (Pos) {
    case AdPos::TopLeft: *x = 5; *y = 5; return true;
    case AdPos::TopCenter: *x = 0.35 * LayoutWidth(); *y = 5; return true;
    case AdPos::TopRight: *x = width - 250; *y = 5; return true;
    case AdPos::BottomLeft: *x = 5; *y = height - 150; return true;
    case AdPos::BottomCenter: *x = 0.35 * LayoutWidth(); *y = height - 150; return true;
    case AdPos::BottomRight: *x = width - 250; *y = height - 150; return true;
  }
  return false;
}

void AdViewScene::OnCreate() {
  AudienceViewController::OnCreate();
  Instance = this;
}

// The two right-hand positions use different insets: 0.4 of the device width at the top, a fixed
// 320 at the bottom. They agree when both widths are 800: 800 - 320 = 480. At a height of 450 the
// bottom positions give y = 400.
bool AdViewScene::PointFor(double* x, double* y) {
  double w = Network().DeviceWidthInLayoutUnits();
  switch (Pos) {
    case AdPos::TopLeft: *x = 3; *y = 3; return true;
    case AdPos::TopCenter: *x = 0.35 * LayoutWidth(); *y = 3; return true;
    case AdPos::TopRight: *x = width - 0.4 * w; *y = 3; return true;
    case AdPos::BottomLeft: *x = 0; *y = height - 50; return true;
    case AdPos::BottomCenter: *x = 0.35 * LayoutWidth(); *y = height - 50; return true;
    case AdPos::BottomRight: *x = width - 320; *y = height - 50; return true;
  }
  return false;
}

// --- interstitial ------------------------------------------------------------------------

void InterstitialAdScene::OnCreate() {
  services::OutsideServices::Of(GetWorld()).AudienceNetwork().Initialize();
  Instance = this;
}

void InterstitialAdScene::SetStatus(const std::string& text) {
  // The label is optional; without one the status text is dropped.
  if (Text* t = statusLabel.Get()) t->text = text;
}

void InterstitialAdScene::LoadInterstitial(const std::string& ID) {
  SetStatus("Loading interstitial ad...");
  // A loaded ad that was never shown is kept: replacing it would leave the show that follows
  // with an object still loading, which shows nothing while the status says it did.
  if (isLoaded && interstitialAd && interstitialAd->IsValid()) return;
  // The replaced object is disposed first, so its late callbacks cannot reach this one.
  if (interstitialAd) interstitialAd->Dispose();
  interstitialAd = services::OutsideServices::Of(GetWorld()).AudienceNetwork().CreateInterstitial(ID);
  interstitialAd->Register(GetGameObject());
  Ref<InterstitialAdScene> self(this);
  // Weak, because the ad stores this callback: a shared pointer captured in it would make the ad
  // own itself and never be freed.
  std::weak_ptr<services::audience::InterstitialAd> weak = interstitialAd;
  interstitialAd->InterstitialAdDidLoad = [self, weak] {
    InterstitialAdScene* c = self.Get();
    if (!c) return;
    c->GetLog().Info("Interstitial ad loaded.");
    // A finished load opens a new cycle: the ad may be shown once, and it has not been closed yet.
    c->isLoaded = true;
    c->didClose = false;
    auto ad = weak.lock();
    bool valid = ad && ad->IsValid();
    c->SetStatus(std::string("Ad loaded and is ") + (valid ? "valid" : "invalid") + ". Click show to present!");
  };
  interstitialAd->InterstitialAdDidFailWithError = [self](const std::string& error) {
    InterstitialAdScene* c = self.Get();
    if (!c) return;
    c->GetLog().Error("Interstitial ad failed to load with error: " + error);
    c->SetStatus("Interstitial ad failed to load. Check console for details.");
  };
  interstitialAd->InterstitialAdWillLogImpression = [self] {
    if (auto* c = self.Get()) c->GetLog().Info("Interstitial ad logged impression.");
  };
  interstitialAd->InterstitialAdDidClick = [self] {
    if (auto* c = self.Get()) c->GetLog().Info("Interstitial ad clicked.");
  };
  interstitialAd->InterstitialAdDidClose = [self] {
    InterstitialAdScene* c = self.Get();
    if (!c) return;
    c->GetLog().Info("Interstitial ad did close.");
    // Set before Dispose, so that an activity-destroyed callback following the close finds it true
    // and stays silent.
    c->didClose = true;
    if (c->interstitialAd) c->interstitialAd->Dispose();
  };
  interstitialAd->InterstitialAdActivityDestroyed = [self] {
    InterstitialAdScene* c = self.Get();
    if (!c || c->didClose) return;
    c->GetLog().Info("Interstitial activity destroyed without being closed first.");
    c->GetLog().Info("Game should resume.");
  };
  interstitialAd->LoadAd();
}

// Clearing isLoaded makes each load good for one show: a second call without a new load only sets
// the "Ad not loaded" status.
void InterstitialAdScene::ShowInterstitial() {
  if (isLoaded) {
    if (interstitialAd) interstitialAd->Show();
    isLoaded = false;
    SetStatus("");
  } else {
    SetStatus("Ad not loaded. Click load to request an ad.");
  }
}

void InterstitialAdScene::NextScene() { GetWorld().LoadScene("AdViewScene"); }

void InterstitialAdScene::OnDestroy() {
  if (interstitialAd) interstitialAd->Dispose();
  GetLog().Info("InterstitialAdTest was destroyed!");
}

}  // namespace ct::game

// The Audience Network controllers: FBRect (a medium rectangle) and AdViewScene (a banner)
// place their view at a corner or edge once it has loaded and again after an orientation
// change; InterstitialAdScene loads and shows an interstitial with a status line. The ad
// manager drives them (ShowFbRect, ShowFbBanner, ShowFbInterstitial).
//
// Each registers itself as Instance when created (the last one created wins; no duplicate
// test, not kept across loads) and initialises the library again. Every Audience Network
// callback arrives on the frame thread. Positions are in the network's layout units.
#pragma once

#include <memory>
#include <string>

#include "engine/app/App.h"
#include "engine/core/Core.h"
#include "engine/ui/UI.h"
#include "services/Services.h"

namespace ct::game {

// What FBRect and AdViewScene share; each names its own view field and position enum.
class AudienceViewController : public Component {
 public:
  int currentAdViewPosition = 0;  // 0 custom (at a point), 1 docked top, 2 docked bottom
  ScreenOrientation currentScreenOrientation = ScreenOrientation::LandscapeLeft;
  double width = 0, height = 0;

  void OnCreate() override;
  void OnFrame() override;
  void OnDestroy() override;

  void ChangePosition();
  void SetAdViewPosition(int adPosition);
  // The engine's report that the controller's screen rectangle changed size.
  void OnRectTransformDimensionsChange();
  void NextScene();

 protected:
  virtual std::shared_ptr<services::audience::AdView>& View() = 0;
  virtual services::audience::AdSize Size() const = 0;
  virtual bool AsBanner() const = 0;
  // The top-left point for the position; false for a value outside the enumeration.
  virtual bool PointFor(double* x, double* y) = 0;
  void Load(const std::string& id);
  void Hide();
  void Place();  // the view's loaded callback
  double LayoutWidth();
  services::audience::Library& Network();

 private:
  int seenWidth_ = 0, seenHeight_ = 0;
};

class FBRect : public AudienceViewController {
 public:
  CT_COMPONENT(FBRect)
  enum class AdPos { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
  static inline Ref<FBRect> Instance;

  std::shared_ptr<services::audience::AdView> adViewRect;
  AdPos Pos = AdPos::TopLeft;

  void OnCreate() override;
  void LoadRect(const std::string& ID) { Load(ID); }
  void HideRect() { Hide(); }

 protected:
  std::shared_ptr<services::audience::AdView>& View() override { return adViewRect; }
  services::audience::AdSize Size() const override { return services::audience::AdSize::RectangleHeight250; }
  bool AsBanner() const override { return false; }
  bool PointFor(double* x, double* y) override;
};

class AdViewScene : public AudienceViewController {
 public:
  CT_COMPONENT(AdViewScene)
  enum class AdPos { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
  static inline Ref<AdViewScene> Instance;

  std::shared_ptr<services::audience::AdView> adView;
  AdPos Pos = AdPos::TopLeft;

  void OnCreate() override;
  void LoadBanner(const std::string& ID) { Load(ID); }
  void HideBanner() { Hide(); }

 protected:
  std::shared_ptr<services::audience::AdView>& View() override { return adView; }
  services::audience::AdSize Size() const override { return services::audience::AdSize::BannerHeight50; }
  bool AsBanner() const override { return true; }
  bool PointFor(double* x, double* y) override;
};

class InterstitialAdScene : public Component {
 public:
  CT_COMPONENT(InterstitialAdScene)
  static inline Ref<InterstitialAdScene> Instance;

  std::shared_ptr<services::audience::InterstitialAd> interstitialAd;
  bool isLoaded = false;
  bool didClose = false;
  Ref<Text> statusLabel;

  void OnCreate() override;
  void OnDestroy() override;

  void LoadInterstitial(const std::string& ID);
  void ShowInterstitial();
  void NextScene();

 private:
  void SetStatus(const std::string& text);
};

}  // namespace ct::game

// The ad layer's scene-editor values, kept in one content file (ads.json, see docs/ads.md):
// the ad ids and the test mode, the isDebugLog switches, and the ad positions. The boot
// scene and the ad scenes copy them into their components.
#pragma once

#include <filesystem>
#include <string>

#include "engine/core/Core.h"

namespace ct::content {

struct AdSettings {
  // adInitialize
  std::string AppID = "ca-app-pub-4817302956184473~6027481935";
  std::string BannerId = "ca-app-pub-4817302956184473/1948203761";
  std::string AdmobRect = "ca-app-pub-4817302956184473/3859120476";
  std::string AdmobRect1 = "ca-app-pub-4817302956184473/5720394185";
  std::string InterstitialId = "ca-app-pub-4817302956184473/7193840256";
  std::string SplashInterstitial = "ca-app-pub-4817302956184473/8402917365";
  std::string LoadinInterstitial = "ca-app-pub-4817302956184473/9615028374";
  std::string CompleteInterstitial = "ca-app-pub-4817302956184473/2830193746";
  std::string PauseInterstitial = "ca-app-pub-4817302956184473/4047281953";
  std::string videoid = "3891245";
  std::string admobRewardedVideo = "ca-app-pub-4817302956184473/6258390147";
  std::string FbBanner = "583920174612837_583921047712750";
  std::string FbRect = "583920174612837_583921314379390";
  std::string FbInterstitial = "583920174612837_583921521046036";
  bool Test_ads = false;
  // AdsManager, FireBaseConfig
  bool adsManagerDebugLog = false;
  bool fireBaseDebugLog = false;
  int Banner = 1, Native1 = 0, Native2 = 2;  // TopLeft 0 .. BottomRight 5
  // VideoAdsManager
  std::string androidGameID = "3891245";
  bool enableTestMode = false;
  // Audience Network views
  int fbRectPos = 5, adViewPos = 3;
  // GoogleMobileAdsManager
  std::string gmaBannerID = "ca-app-pub-4817302956184473/1948203761";
  int gmaBannerPosition = 1;  // the library's code: 0 top .. 6 centre
  bool gmaShowBannerOnStart = false;
  std::string gmaInterstitialID = "ca-app-pub-4817302956184473/7193840256";
  std::string gmaRewardBasedVideoID = "ca-app-pub-4817302956184473/6258390147";

  // Parses the file; false with `error` naming the file, the key and the problem (unknown
  // keys included). `out` is untouched then.
  static bool Parse(const std::string& text, const std::string& fileName, AdSettings* out, std::string* error);
};

// Reads ads.json from the content folder and installs it in the world. False with `error`.
bool LoadAdSettings(World& world, const std::filesystem::path& contentDir, std::string* error);
// The world's ad settings; when none were installed, the build's content folder is read, and
// a bad file is reported in the log as an error and the built-in values are used.
const AdSettings& AdSettingsOf(World& world);

}  // namespace ct::content

/*
 * Turns the text of ads.json into an AdSettings value and keeps one such value installed in the
 * world as a service. AdSettingsOf is the lazy way in: it returns the installed value, or calls
 * LoadAdSettings, which reads the file, has AdSettings::Parse check it, and installs the result.
 * Parse works section by section through a small Reader whose checks stop at the first problem.
 * Settings the file leaves out keep the defaults given in the struct.
 */
#include "content/AdSettings.h"

#include <fstream>
#include <initializer_list>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/Content.h"
#include "engine/core/JsonText.h"
#include "game/ads/AdsManager.h"

namespace ct::content {

using nlohmann::json;

namespace {

// Checks shared by the sections of Parse. Each returns false once it has written the error, so
// calls can be chained with || and the first failure is the one reported. The file name is held by
// reference and must outlive the Reader.
struct Reader {
  const std::string& file;
  std::string* error;

  // Returns false in every case, so a check can report and leave in one return statement.
  bool Fail(const std::string& path, const std::string& why) {
    // The path holds the file's own keys, which may be as long as the file.
    *error = fmt::format("{}: \"{}\" {}", file, Excerpt(path, 120), why);
    return false;
  }
  bool Keys(const json& j, const std::string& path, std::initializer_list<const char*> keys) {
    if (!j.is_object()) return Fail(path, "must be an object");
    for (auto& [k, v] : j.items()) {
      (void)v;
      // Keys that start with an underscore are skipped, so a file can carry notes such as "_note",
      // which JSON has no comment syntax for. An empty key is not skipped and is reported as
      // unknown.
      if (!k.empty() && k[0] == '_') continue;
      bool known = false;
      for (const char* key : keys) known = known || k == key;
      // At the top level the path is empty and the bare key is reported; inside a section it
      // becomes, for example, "AdsManager.Baner".
      if (!known) return Fail(path.empty() ? k : path + "." + k, "is not a known setting");
    }
    return true;
  }
  bool Text(const json& j, const std::string& path, const char* key, std::string* out) {
    // A missing key is no error: the target keeps its default. This test must also come before
    // j[key], because indexing a const json object with an absent key is undefined behaviour.
    if (!j.contains(key)) return true;
    if (!j[key].is_string()) return Fail(path + "." + key, "must be a text");
    *out = j[key].get<std::string>();
    return true;
  }
  bool Bool(const json& j, const std::string& path, const char* key, bool* out) {
    if (!j.contains(key)) return true;
    if (!j[key].is_boolean()) return Fail(path + "." + key, "must be true or false");
    *out = j[key].get<bool>();
    return true;
  }
  bool Corner(const json& j, const std::string& path, const char* key, int* out) {
    if (!j.contains(key)) return true;
    // The type is tested first because get<std::string> throws on any other JSON type.
    if (!j[key].is_string() || !game::ParseCornerOrEdge(j[key].get<std::string>(), out))
      return Fail(path + "." + key,
                  "must be \"TopLeft\", \"TopCenter\", \"TopRight\", \"BottomLeft\", \"BottomCenter\" or \"BottomRight\"");
    return true;
  }
};

}  // namespace

bool AdSettings::Parse(const std::string& text, const std::string& fileName, AdSettings* out, std::string* error) {
  json j;
  if (auto fault = ParseJsonText(text, &j)) {
    *error = fmt::format("{}: not valid JSON at byte {}: {}", fileName, fault->byte, fault->reason);
    return false;
  }
  Reader r{fileName, error};
  // Filled in place of the caller's object, which is assigned only after the last check has
  // passed; a fault in a late section therefore leaves no half-read settings behind.
  AdSettings s;
  // Also rejects a root that is not an object, which the lookups by section name below rely on.
  if (!r.Keys(j, "", {"adInitialize", "AdsManager", "FireBaseConfig", "VideoAdsManager", "FBRect", "AdViewScene",
                      "GoogleMobileAdsManager"}))
    return false;
  if (j.contains("adInitialize")) {
    const json& a = j["adInitialize"];
    const std::string p = "adInitialize";
    // Keys runs first in the chain: it proves the section is an object before the readers index
    // it, and a misspelt name is reported instead of silently leaving the default in place.
    if (!r.Keys(a, p, {"AppID", "BannerId", "AdmobRect", "AdmobRect1", "InterstitialId", "SplashInterstitial",
                       "LoadinInterstitial", "CompleteInterstitial", "PauseInterstitial", "videoid",
                       "admobRewardedVideo", "FbBanner", "FbRect", "FbInterstitial", "Test_ads"}) ||
        !r.Text(a, p, "AppID", &s.AppID) || !r.Text(a, p, "BannerId", &s.BannerId) ||
        !r.Text(a, p, "AdmobRect", &s.AdmobRect) || !r.Text(a, p, "AdmobRect1", &s.AdmobRect1) ||
        !r.Text(a, p, "InterstitialId", &s.InterstitialId) ||
        !r.Text(a, p, "SplashInterstitial", &s.SplashInterstitial) ||
        !r.Text(a, p, "LoadinInterstitial", &s.LoadinInterstitial) ||
        !r.Text(a, p, "CompleteInterstitial", &s.CompleteInterstitial) ||
        !r.Text(a, p, "PauseInterstitial", &s.PauseInterstitial) || !r.Text(a, p, "videoid", &s.videoid) ||
        !r.Text(a, p, "admobRewardedVideo", &s.admobRewardedVideo) || !r.Text(a, p, "FbBanner", &s.FbBanner) ||
        !r.Text(a, p, "FbRect", &s.FbRect) || !r.Text(a, p, "FbInterstitial", &s.FbInterstitial) ||
        !r.Bool(a, p, "Test_ads", &s.Test_ads))
      return false;
  }
  if (j.contains("AdsManager")) {
    const json& a = j["AdsManager"];
    if (!r.Keys(a, "AdsManager", {"isDebugLog", "Banner", "Native1", "Native2"}) ||
        !r.Bool(a, "AdsManager", "isDebugLog", &s.adsManagerDebugLog) ||
        !r.Corner(a, "AdsManager", "Banner", &s.Banner) || !r.Corner(a, "AdsManager", "Native1", &s.Native1) ||
        !r.Corner(a, "AdsManager", "Native2", &s.Native2))
      return false;
  }
  if (j.contains("FireBaseConfig")) {
    const json& f = j["FireBaseConfig"];
    if (!r.Keys(f, "FireBaseConfig", {"isDebugLog"}) || !r.Bool(f, "FireBaseConfig", "isDebugLog", &s.fireBaseDebugLog))
      return false;
  }
  if (j.contains("VideoAdsManager")) {
    const json& v = j["VideoAdsManager"];
    if (!r.Keys(v, "VideoAdsManager", {"androidGameID", "enableTestMode"}) ||
        !r.Text(v, "VideoAdsManager", "androidGameID", &s.androidGameID) ||
        !r.Bool(v, "VideoAdsManager", "enableTestMode", &s.enableTestMode))
      return false;
  }
  if (j.contains("FBRect") && (!r.Keys(j["FBRect"], "FBRect", {"Pos"}) || !r.Corner(j["FBRect"], "FBRect", "Pos", &s.fbRectPos)))
    return false;
  if (j.contains("AdViewScene") &&
      (!r.Keys(j["AdViewScene"], "AdViewScene", {"Pos"}) || !r.Corner(j["AdViewScene"], "AdViewScene", "Pos", &s.adViewPos)))
    return false;
  if (j.contains("GoogleMobileAdsManager")) {
    const json& g = j["GoogleMobileAdsManager"];
    const std::string p = "GoogleMobileAdsManager";
    if (!r.Keys(g, p, {"bannerID", "bannerPosition", "showBannerOnStart", "interstitialID", "rewardBasedVideoID"}) ||
        !r.Text(g, p, "bannerID", &s.gmaBannerID) || !r.Bool(g, p, "showBannerOnStart", &s.gmaShowBannerOnStart) ||
        !r.Text(g, p, "interstitialID", &s.gmaInterstitialID) ||
        !r.Text(g, p, "rewardBasedVideoID", &s.gmaRewardBasedVideoID))
      return false;
    if (g.contains("bannerPosition")) {
      const json& b = g["bannerPosition"];
      // The range is tested on 64 bits before narrowing to int; otherwise 4294967297 would
      // typically wrap to 1 and pass. A value written as 3.0 is refused, since JSON parsing stores
      // it as a floating-point number.
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 6)
        return r.Fail(p + ".bannerPosition", "must be a whole number from 0 to 6");
      s.gmaBannerPosition = b.get<int>();
    }
  }
  *out = std::move(s);
  return true;
}

bool LoadAdSettings(World& world, const std::filesystem::path& contentDir, std::string* error) {
  std::filesystem::path file = contentDir / "ads.json";
  // Binary mode keeps line endings as they are on disk, so the byte position in a syntax error
  // matches the file.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be read", file.string());
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  AdSettings s;
  // Nothing is installed on failure, which leaves the choice of a fallback to the caller.
  if (!AdSettings::Parse(ss.str(), file.string(), &s, error)) return false;
  world.SetService(std::make_unique<AdSettings>(std::move(s)));
  return true;
}

const AdSettings& AdSettingsOf(World& world) {
  if (auto* s = world.Service<AdSettings>()) return *s;
  std::string error;
  if (!LoadAdSettings(world, DefaultContentDir(), &error)) {
    world.GetLog().Error(error + "; the built-in ad settings are used");
    // Installing the defaults also makes later calls return at the first line, so a bad file is
    // read and logged once and not on each call.
    world.SetService(std::make_unique<AdSettings>());
  }
  // Both paths above have installed a value by now, so the dereference holds. The world owns the
  // object behind the returned reference.
  return *world.Service<AdSettings>();
}

}  // namespace ct::content

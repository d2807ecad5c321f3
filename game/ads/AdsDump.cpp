/*
 * Builds two JSON reports from the live ad and service objects. Each takes one snapshot from
 * OutsideServices::Dump and adds what the game's own managers hold. DumpAds joins the two sides by
 * the text of Describe(), which is how a banner or a shown interstitial in the snapshot is matched
 * to the manager's field. Managers and services are optional: where one is absent, its keys are
 * left out, so a reader must test for a key before using it.
 */
#include "game/ads/AdsDump.h"

#include "game/ads/AdControllers.h"
#include "game/ads/AdsManager.h"
#include "game/ads/FireBaseConfig.h"
#include "game/ads/GoogleMobileAdsManager.h"
#include "game/ads/Switchboard.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/GamePrefs.h"

namespace ct::game {

using nlohmann::json;

namespace {

// Each name serves both as the preference key that is read and as the key in the report, so a
// changed spelling here reads another preference.
const char* kSwitches[] = {"Admobbanner",    "MainMenu",       "SettingPanel",   "Store",           "MapSelection",
                           "levelPanel",     "Loading",        "GameWin",        "GameFail",        "GamePause",
                           "ExitPanel",      "Native_Setting", "Native_Store",   "Native_MapPanel", "Native_Level",
                           "Native_loading", "Native_GameWin", "Native_GameFail", "Native_Pause",   "Native_Exit",
                           "Native_MainPanel", "Native_splash"};

// The position comes as an int because the two controllers have separate AdPos enums. Width and
// height are those of the last Place, and 0 before the first.
json ViewDump(const std::string& field, const std::shared_ptr<services::audience::AdView>& v, int pos,
              const AudienceViewController& c) {
  return {{"view", v != nullptr}, {"field", field}, {"Pos", pos}, {"currentAdViewPosition", c.currentAdViewPosition},
          {"width", c.width}, {"height", c.height}};
}

}  // namespace

json DumpAds(World& world) {
  json j = json::object();
  if (auto* r = world.Service<services::AdRecorder>()) j["requests"] = r->Requests();
  // Taken once and used for all the sections below, so they describe the same moment. It is a
  // local copy, which the loop over shown ads may add to.
  json hub = services::OutsideServices::Of(world).Dump();
  AdsManager* ads = AdsManager::_instance.Get();
  if (ads) {
    json slots = json::object();
    const std::pair<const char*, const AdsManager::Interstitial*> kSlots[] = {
        {"main", &ads->interstitial}, {"splash", &ads->sp_interstitial}, {"loading", &ads->ld_interstitial},
        {"completion", &ads->comp_interstitial}, {"pause", &ads->pus_interstitial}};
    // Runs parallel to kSlots: entry i here is the pending flag of slot i there. A slot added to
    // or moved in one array must be changed likewise in the other, and the loop's bound of 5 must
    // follow.
    const std::atomic<bool>* pending[] = {&ads->showAdmobInsterstitial, &ads->SplashInter, &ads->LoadingInter,
                                          &ads->CompleteInter, &ads->PauseInter};
    for (int i = 0; i < 5; ++i) {
      // An empty slot is still listed, with "" as its object and loaded false; its pending flag is
      // reported all the same.
      const auto& ad = *kSlots[i].second;
      slots[kSlots[i].first] = {{"object", ad ? ad->Describe() : ""}, {"loaded", ad && ad->IsLoaded()},
                                {"pending", pending[i]->load()}};
    }
    j["slots"] = slots;
    j["views"] = {{"bannerView", ads->bannerView ? ads->bannerView->Describe() : ""},
                  {"BannerMedium", ads->BannerMedium ? ads->BannerMedium->Describe() : ""},
                  {"bannerView1", ads->bannerView1 ? ads->bannerView1->Describe() : ""}};
    // What is on screen: a view counts once shown, even while its ad is still loading.
    j["bannerVisible"] = false;
    // Both flags start as false, so a view missing from the snapshot's banner list counts as not
    // visible.
    j["rectVisible"] = false;
    for (auto& b : hub["admob"]["banners"]) {
      if (ads->bannerView && b["object"] == ads->bannerView->Describe()) j["bannerVisible"] = b["visible"];
      if (ads->BannerMedium && b["object"] == ads->BannerMedium->Describe()) j["rectVisible"] = b["visible"];
    }
    j["rewardedLoaded"] = ads->rewardedAd && ads->rewardedAd->IsLoaded();
    // An array, not an object: readers go by the order banner, rectangle, interstitial.
    j["FbIds"] = {ads->FbBannerID, ads->FbRectID, ads->FbInterstitialID};
    // Which slot showed each interstitial.
    for (auto& s : hub["shown"]) {
      // Other networks and other kinds of ad have no slot here. An interstitial whose object is no
      // longer in any slot gets no "slot" key.
      if (s["network"] != "admob" || s["kind"] != "interstitial") continue;
      for (auto& [name, slot] : slots.items())
        if (slot["object"] == s["object"]) s["slot"] = name;
    }
  }
  // Copied only after the loop above, which writes the slot names into this part of the snapshot;
  // copied earlier, the names would be lost.
  j["shown"] = hub["shown"];
  j["admob"] = hub["admob"];
  j["audienceNetwork"] = hub["audienceNetwork"];
  j["videoNetwork"] = hub["videoNetwork"];
  // Starts as an object, so with no controller alive the report has {} here and not null.
  json controllers = json::object();
  if (FBRect* r = FBRect::Instance.Get()) controllers["FBRect"] = ViewDump("adViewRect", r->adViewRect, static_cast<int>(r->Pos), *r);
  if (AdViewScene* b = AdViewScene::Instance.Get()) controllers["AdViewScene"] = ViewDump("adView", b->adView, static_cast<int>(b->Pos), *b);
  if (InterstitialAdScene* i = InterstitialAdScene::Instance.Get())
    controllers["InterstitialAdScene"] = {{"isLoaded", i->isLoaded}, {"didClose", i->didClose},
                                          {"statusLabel", i->statusLabel ? i->statusLabel->text : ""}};
  j["audienceControllers"] = controllers;
  // The video flags go at the top level of the report; GoogleMobileAdsManager has flags of the
  // same names, which stay under its own key.
  if (auto* v = VideoAdsManager::Instance.Get()) {
    j["isVideoWatched"] = v->isVideoWatched.load();
    j["isVideoReady"] = v->isVideoReady.load();
  }
  if (auto* g = GoogleMobileAdsManager::Instance.Get())
    j["GoogleMobileAdsManager"] = {{"isBannerShown", g->isBannerShown}, {"isVideoReady", g->isVideoReady.load()},
                                   {"isVideoWatched", g->isVideoWatched.load()},
                                   {"banner", g->bannerView ? g->bannerView->Describe() : ""},
                                   {"interstitial", g->interstitial ? g->interstitial->Describe() : ""}};
  if (auto* a = adInitialize::Instance.Get())
    j["adInitialize"] = {{"Test_ads", a->Test_ads}, {"Status", a->Status.load()}, {"AppID", a->AppID},
                         {"BannerId", a->BannerId}, {"InterstitialId", a->InterstitialId}, {"videoid", a->videoid}};
  if (auto* prefs = world.Service<PrefStore>()) {
    json sw = json::object();
    // Only the exact text "true" counts as on: "True" or "1" is reported as false.
    for (const char* k : kSwitches) sw[k] = prefs->GetString(k) == "true";
    j["switches"] = sw;
    // Unlike the switches, this preference is an integer, and any value but 0 means ads are off.
    j["adsOff"] = prefs->GetInt(kKeyRemoveAds) != 0;
  }
  return j;
}

// Takes its own snapshot, so its figures can differ from those of a DumpAds call made at another
// time.
json DumpServices(World& world) {
  json j = json::object();
  json hub = services::OutsideServices::Of(world).Dump();
  j["threads"] = hub["threads"];
  j["firebase"] = hub["firebase"];
  // Added after the firebase section has been copied, since that assignment replaces the whole
  // section.
  if (FireBaseConfig* f = FireBaseConfig::_instance.Get()) j["firebase"]["dependencyStatus"] = f->dependencyStatus.load();
  if (auto* a = world.Service<services::Analytics>()) j["analytics"] = a->Settings();
  j["calls"] = hub["calls"];
  j["refusedShows"] = hub["refusedShows"];  // full-screen shows refused while another was up
  return j;
}

}  // namespace ct::game

/*
 * Drives the game's ads and hands out video rewards. AdMob views and interstitials are created and
 * loaded once at set-up, then shown, hidden or loaded again on request. The five interstitials
 * share one set of routines that take an index from 0 to 4, and the named public methods only pick
 * that index. A show request for an ad that is not loaded leaves a flag and a screen token behind,
 * which the loaded handler checks later, possibly on a library thread. The mediation methods
 * choose between networks by what is ready at that moment.
 */
#include "game/ads/AdsManager.h"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "game/ads/AdControllers.h"
#include "game/ads/Handler.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/GamePrefs.h"

namespace ct::game {

using services::admob::AdPosition;
using services::admob::AdRequest;
using services::admob::AdSize;

// With no current world or no preference store the answer is false, so ads stay on. Any non-zero
// stored value counts as removed.
bool AdsRemoved() {
  World* w = World::Current();
  PrefStore* prefs = w ? w->Service<PrefStore>() : nullptr;
  return prefs && prefs->GetInt(kKeyRemoveAds) != 0;
}

// The three position enums in the header list their members in the same order, so a plain cast to
// int serves them all: BottomCenter is 4 and becomes AdPosition::Bottom.
AdPosition ToAdMobPosition(int cornerOrEdge) {
  switch (cornerOrEdge) {
    case 0: return AdPosition::TopLeft;
    case 1: return AdPosition::Top;
    case 2: return AdPosition::TopRight;
    case 3: return AdPosition::BottomLeft;
    case 4: return AdPosition::Bottom;
    case 5: return AdPosition::BottomRight;
  }
  // A number outside 0..5, which a cast enum can hold, falls back to the top left corner.
  return AdPosition::TopLeft;
}

// The match is exact and case-sensitive: "BottomLeft" gives 3, while "bottomleft" or "Top" gives
// false. The names must keep the order of the position enums, because the index found is the
// result.
bool ParseCornerOrEdge(std::string_view text, int* out) {
  static const char* kNames[] = {"TopLeft", "TopCenter", "TopRight", "BottomLeft", "BottomCenter", "BottomRight"};
  for (int i = 0; i < 6; ++i)
    if (text == kNames[i]) {
      *out = i;
      return true;
    }
  // On failure *out keeps whatever the caller had in it.
  return false;
}

namespace {

// Counts how deep the manager is in its own operations, so only a screen's request is recorded.
struct Nested {
  // Holds a reference to the manager's counter, so the depth drops again on every way out of the
  // operation, including an early return or an exception.
  explicit Nested(int& depth) : depth_(depth) { ++depth_; }
  ~Nested() { --depth_; }
  int& depth_;
};

// The targeted request of the rewarded ad.
AdRequest CreateAdRequest() {
  // Only the rewarded ad is loaded with this request; banners and interstitials use a default
  // AdRequest.
  AdRequest r;
  r.testDevices = {AdRequest::kSimulator, "0123456789ABCDEF0123456789ABCDEF"};
  r.keywords = {"game"};
  r.gender = services::admob::Gender::Male;
  r.birthday = services::admob::Date{1985, 1, 1};
  r.tagForChildDirectedTreatment = false;
  r.extras = {{"color_bg", "9B30FF"}};
  return r;
}

// Indexed by slot number, so the order must match SlotFor and the array in SlotOf: 0 is "main", 4
// is "pause".
const char* kSlotNames[] = {"main", "splash", "loading", "completion", "pause"};

}  // namespace

// One interstitial slot seen through pointers into the manager: the ad object and its pending-show
// flag. It is made on the spot for each call and owns nothing, so writing through it changes the
// manager's own members.
struct AdsManager::Slot {
  Interstitial* ad;
  std::atomic<bool>* pending;
};

// The single place that ties a slot number to its members. Adding a slot also means extending
// kSlotNames, SlotOf, the handler tables in InitSlot and pendingScreen_.
AdsManager::Slot AdsManager::SlotFor(int index) {
  switch (index) {
    case 1: return {&sp_interstitial, &SplashInter};
    case 2: return {&ld_interstitial, &LoadingInter};
    case 3: return {&comp_interstitial, &CompleteInter};
    case 4: return {&pus_interstitial, &PauseInter};
  }
  // Slot 0, and any index not listed above, is the main interstitial.
  return {&interstitial, &showAdmobInsterstitial};
}

const char* AdsManager::SlotOf(const services::admob::InterstitialAd* ad) const {
  const Interstitial* slots[] = {&interstitial, &sp_interstitial, &ld_interstitial, &comp_interstitial,
                                 &pus_interstitial};
  // The test of ad matters: a slot not yet created holds null too, so a null argument would
  // otherwise be reported as "main".
  for (int i = 0; i < 5; ++i)
    if (ad && slots[i]->get() == ad) return kSlotNames[i];
  return "";
}

// Looks a manager up only while none is registered, and registers what it finds so that later
// calls skip the search. Without a current world it returns null before reaching Live().
AdsManager* AdsManager::Instance() {
  if (!_instance) {
    World* w = World::Current();
    if (!w) return nullptr;
    if (AdsManager* found = w->FindFirst<AdsManager>()) {
      _instance = found;
      w->KeepAliveAcrossLoads(found->GetGameObject());
    }
  }
  return _instance.Live();
}

void AdsManager::OnCreate() {
  // Both pointers are stored before set-up can bind a handler, because Say and ScreenToken read
  // them from library threads.
  threads_ = &Services().Threads();
  world_ = &GetWorld();
  if (!_instance) {
    _instance = this;
    GetWorld().KeepAliveAcrossLoads(GetGameObject());
  } else if (_instance.Get() != this) {
    // A second manager, for instance from a scene loaded again, removes its whole game object and
    // leaves the registered one in place.
    GetGameObject().Destroy();
  }
}

// A surplus manager that goes while another is registered must not stop the services, since the
// registered one still depends on them. The stop happens for the registered manager, or when the
// registration is already empty.
void AdsManager::OnDestroy() {
  // Library handlers point at this manager: none may run once it is gone.
  if (_instance.Get() == this || !_instance)
    if (auto* s = GetWorld().Service<services::OutsideServices>()) s->Stop();
}

services::OutsideServices& AdsManager::Services() { return services::OutsideServices::Of(GetWorld()); }

bool AdsManager::Top(const char* request) {
  // Depth 1 means a screen called directly. When Mediation calls ShowVideoAD the inner call runs
  // at depth 2, so the recorder sees just "Mediation". This relies on each operation creating its
  // Nested before calling Top.
  if (depth_ == 1)
    if (auto* r = GetWorld().Service<services::AdRecorder>()) r->Request(request);
  return true;
}

void AdsManager::Say(LogLevel level, std::string text) {
  // Takes the line to the library thread object instead of the component's own log, so handlers
  // can call it. Before OnCreate has stored the pointer the line is dropped.
  if (auto* t = threads_.load()) t->LogLine(level, std::move(text));
}

// --- set-up ------------------------------------------------------------------------------

AdsManager::View AdsManager::MakeView(const std::string& id, AdSize size, int cornerOrEdge) {
  View v = Services().AdMob().CreateBannerView(id, size, ToAdMobPosition(cornerOrEdge));
  v->LoadAd(AdRequest{});
  // The view loads at set-up but stays off screen until a show request asks for it.
  v->Hide();
  return v;
}

void AdsManager::initAdmobBanner(const std::string& admobID) {
  bannerView = MakeView(admobID, AdSize::Banner(), static_cast<int>(Banner));
}

void AdsManager::InitAdmobRect(const std::string& AdmobRectID) {
  BannerMedium = MakeView(AdmobRectID, AdSize::MediumRectangle(), static_cast<int>(Native1));
}

void AdsManager::InitAdmobRect1(const std::string& AdmobRectID) {
  bannerView1 = MakeView(AdmobRectID, AdSize::MediumRectangle(), static_cast<int>(Native2));
}

void AdsManager::InitSlot(int index, const std::string& id) {
  using Member = void (AdsManager::*)();
  // Both tables are indexed by slot number, so entry 2 must be the LD_ handler just as slot 2 is
  // ld_interstitial. A swapped entry would reload or show another slot's ad.
  static constexpr Member kClosed[] = {&AdsManager::admobClosed, &AdsManager::SP_admobClosed,
                                       &AdsManager::LD_admobClosed, &AdsManager::CM_admobClosed,
                                       &AdsManager::PU_admobClosed};
  static constexpr Member kLoaded[] = {&AdsManager::admobLoaded, &AdsManager::SP_admobLoaded,
                                       &AdsManager::LD_admobLoaded, &AdsManager::CM_admobLoaded,
                                       &AdsManager::PU_admobLoaded};
  Interstitial ad = Services().AdMob().CreateInterstitial(id);
  ad->OnAdClosed = HandlerOf(this, kClosed[index]);
  ad->OnAdLoaded = HandlerOf(this, kLoaded[index]);
  *SlotFor(index).ad = ad;
  // Loading comes last: the handlers and the slot member must be in place first, because the load
  // may complete on a library thread and LoadedSlot then reads that member.
  ad->LoadAd(AdRequest{});
}

void AdsManager::initAdmobInterstitial(const std::string& id) { InitSlot(0, id); }
void AdsManager::SP_initAdmobInterstitial(const std::string& id) { InitSlot(1, id); }
void AdsManager::LD_initAdmobInterstitial(const std::string& id) { InitSlot(2, id); }
void AdsManager::CM_initAdmobInterstitial(const std::string& id) { InitSlot(3, id); }
void AdsManager::PU_initAdmobInterstitial(const std::string& id) { InitSlot(4, id); }

// All handlers are attached before the load starts, so no event of this ad can arrive without one.
// Calling it again replaces the previous rewarded ad.
void AdsManager::CreateAndLoadRewardedAd(const std::string& adUnitId) {
  rewardedAd = Services().AdMob().CreateRewardedAd(adUnitId);
  rewardedAd->OnAdLoaded = HandlerOf(this, &AdsManager::HandleRewardedAdLoaded);
  rewardedAd->OnAdFailedToLoad = HandlerOf(this, &AdsManager::HandleRewardedAdFailedToLoad);
  rewardedAd->OnAdOpening = HandlerOf(this, &AdsManager::HandleRewardedAdOpening);
  rewardedAd->OnAdFailedToShow = HandlerOf(this, &AdsManager::HandleRewardedAdFailedToShow);
  rewardedAd->OnAdClosed = HandlerOf(this, &AdsManager::HandleRewardedAdClosed);
  rewardedAd->OnUserEarnedReward = HandlerOf(this, &AdsManager::HandleUserEarnedReward);
  rewardedAd->LoadAd(CreateAdRequest());
}

void AdsManager::InitVideoadd(const std::string& videoid, bool Test_ads) {
  if (AdsRemoved()) return;
  auto& video = Services().VideoNetwork();
  // The network is initialised once; a later call with another id or test setting has no effect.
  if (video.IsInitialized()) return;
  video.Initialize(videoid, Test_ads);
}

// --- banner and rectangles -------------------------------------------------------------

void AdsManager::showBanner() {
  // The ads-off test comes before Nested and Top, so a refused request is not recorded either. The
  // other show methods that test the flag keep this order.
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("showBanner");
  if (bannerView) bannerView->Show();
}

// Hiding does not test the ads-off flag, so a banner already on screen can still be taken down
// after ads have been removed.
void AdsManager::hideBanner() {
  Nested n(depth_);
  Top("hideBanner");
  if (bannerView) bannerView->Hide();
}

void AdsManager::ShowAdmobRect() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowAdmobRect");
  if (BannerMedium) BannerMedium->Show();
}

void AdsManager::HideAdmobRect() {
  Nested n(depth_);
  Top("HideAdmobRect");
  if (BannerMedium) BannerMedium->Hide();
}

void AdsManager::showBanner_Medium_topleft() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("showBanner_Medium_topleft");
  try {
    // Thrown and caught within this method: a missing rectangle becomes an error line naming the
    // game object, where ShowAdmobRect would pass over it silently.
    if (!BannerMedium) throw std::runtime_error("the medium rectangle was never created");
    // This moves the same view that ShowAdmobRect shows, and ShowAdmobRect sets no position of its
    // own.
    BannerMedium->SetPosition(AdPosition::TopLeft);
    BannerMedium->Show();
  } catch (const std::exception& e) {
    GetLog().Error(fmt::format("AdsManager on '{}': {}", GetGameObject().name, e.what()));
  }
}

void AdsManager::ShowAdmobRect1() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowAdmobRect1");
  if (bannerView1) bannerView1->Show();
}

void AdsManager::HideAdmobRect1() {
  Nested n(depth_);
  Top("HideAdmobRect1");
  if (bannerView1) bannerView1->Hide();
}

// --- interstitial slots ----------------------------------------------------------------

void AdsManager::RequestSlot(int index) {
  // Loads the existing object again rather than making a new one, so its handlers stay attached. A
  // slot that was never created is skipped.
  if (Interstitial& ad = *SlotFor(index).ad) ad->LoadAd(AdRequest{});
}
void AdsManager::requestInterstitial() { RequestSlot(0); }
void AdsManager::SP_requestInterstitial() { RequestSlot(1); }
void AdsManager::LD_requestInterstitial() { RequestSlot(2); }
void AdsManager::CM_requestInterstitial() { RequestSlot(3); }
void AdsManager::PU_requestInterstitial() { RequestSlot(4); }

// Shows a loaded ad at once, otherwise queues the show. For slot 2 not yet loaded, the token and
// LoadingInter are set and a load starts; LD_admobLoaded then finds the flag and shows the ad, and
// LD_admobClosed loads the next one.
void AdsManager::ShowSlot(int index) {
  Slot s = SlotFor(index);
  Interstitial& ad = *s.ad;
  if (ad && ad->IsLoaded()) {
    ad->Show();
    return;
  }
  // Not ready: show it as soon as the new load completes, if this screen is still up then.
  pendingScreen_[index].store(ScreenToken());
  // The token is stored before the flag because LoadedSlot reads them the other way round,
  // possibly on another thread: once it sees the flag, the token is already there. The load is
  // requested last, so its completion finds both.
  s.pending->store(true);
  RequestSlot(index);
  // Only the main slot offers a video in the meantime, and ShowVideoAD does nothing if none is
  // ready.
  if (index == 0) ShowVideoAD();
}

void AdsManager::ShowInterstitail() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowInterstitail");
  ShowSlot(0);
}
void AdsManager::SP_ShowInterstitail() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("SP_ShowInterstitail");
  ShowSlot(1);
}
void AdsManager::LD_ShowInterstitail() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("LD_ShowInterstitail");
  ShowSlot(2);
}
void AdsManager::CM_ShowInterstitail() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("CM_ShowInterstitail");
  ShowSlot(3);
}
void AdsManager::PU_ShowInterstitail() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("PU_ShowInterstitail");
  ShowSlot(4);
}

void AdsManager::HideSlot(int index) {
  try {
    Interstitial& ad = *SlotFor(index).ad;
    // The message carries the slot's name, for example "the pause interstitial was never created"
    // for index 4.
    if (!ad) throw std::runtime_error(fmt::format("the {} interstitial was never created", kSlotNames[index]));
    // The shared pointer is kept, so the slot still counts as created afterwards.
    ad->Destroy();
  } catch (const std::exception& e) {
    GetLog().Error(fmt::format("AdsManager on '{}': {}", GetGameObject().name, e.what()));
  }
}
void AdsManager::HideAdmobInterstitial() { HideSlot(0); }
void AdsManager::SP_HideAdmobInterstitial() { HideSlot(1); }
void AdsManager::LD_HideAdmobInterstitial() { HideSlot(2); }
void AdsManager::CM_HideAdmobInterstitial() { HideSlot(3); }
void AdsManager::PU_HideAdmobInterstitial() { HideSlot(4); }

// --- mediation -------------------------------------------------------------------------

void AdsManager::Mediation() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("Mediation");
  try {
    // Order of preference: the main interstitial, then a video, then the Audience Network.
    // Readiness is tested first because ShowInterstitail on an unloaded ad would queue a show
    // instead of moving on to the next network.
    if (interstitial && interstitial->IsLoaded())
      ShowInterstitail();
    else if (Services().VideoNetwork().IsReady())
      ShowVideoAD();
    else
      ShowFbInterstitial();
  } catch (const std::exception& e) {
    // ShowFbInterstitial throws when no scene holds its controller. The exception ends here in any
    // case, but is logged only with isDebugLog set.
    if (isDebugLog) GetLog().Error(std::string("Exception Generated") + e.what());
  }
}

void AdsManager::PauseMediation() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("PauseMediation");
  try {
    // Here the video network is asked first, ahead of any interstitial.
    if (Services().VideoNetwork().IsReady())
      ShowVideoAD();
    else if (comp_interstitial && comp_interstitial->IsLoaded())
      ShowInterstitail();
    else
      ShowFbInterstitial();
  } catch (const std::exception& e) {
    if (isDebugLog) GetLog().Error(std::string("Exception Generated") + e.what());
  }
}

// --- rewarded videos -------------------------------------------------------------------

void AdsManager::ShowRewardedAd() {
  Nested n(depth_);
  Top("ShowRewardedAd");
  // A loaded rewarded ad is shown whatever the ads-off flag says; the flag is tested only in the
  // fallback, showRewardedVideo.
  if (rewardedAd && rewardedAd->IsLoaded())
    rewardedAd->Show();
  else
    showRewardedVideo();
}

void AdsManager::showRewardedVideo() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("showRewardedVideo");
  if (Services().VideoNetwork().IsReady()) ShowRewardedVideoADS();
}

void AdsManager::ShowRewardedVideoADS() {
  Nested n(depth_);
  Top("ShowRewardedVideoADS");
  auto& video = Services().VideoNetwork();
  if (!video.IsReady()) {
    GetLog().Info("VideoAD Failed to Fetch");
    return;
  }
  // The result callback is what leads to a reward: HandleShowResult calls GiveReward when the
  // video was finished.
  video.Show(zoneId, HandlerOf(this, &AdsManager::HandleShowResult));
}

void AdsManager::ShowVideoAD() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowVideoAD");
  auto& video = Services().VideoNetwork();
  // Shown without a placement or callback, so this video cannot earn a reward.
  if (video.IsReady()) video.Show();
}

// Both reward paths end here, AdMob through HandleUserEarnedReward and the video network through
// HandleShowResult. It only raises a flag on the video controller and grants nothing itself.
void AdsManager::GiveReward() {
  // Any thread: the holder's logging is frame-thread work, so the missing controller is
  // reported through the library's log hand-over instead.
  if (VideoAdsManager* v = VideoAdsManager::Instance.Get())
    v->isVideoWatched.store(true);
  else
    Say(LogLevel::Error, MissingInstance::Text("VideoAdsManager"));
}

// --- Audience Network ------------------------------------------------------------------

void AdsManager::ShowFbBanner() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowFbBanner");
  if (AdViewScene* c = AdViewScene::Instance.Get()) c->LoadBanner(FbBannerID);
}

void AdsManager::HideFbBanner() {
  Nested n(depth_);
  Top("HideFbBanner");
  // The banner is hidden only if the controller has a view.
  if (AdViewScene* c = AdViewScene::Instance.Get())
    if (c->adView) c->HideBanner();
}

void AdsManager::ShowFbRect() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowFbRect");
  if (FBRect* c = FBRect::Instance.Get()) c->LoadRect(FbRectID);
}

void AdsManager::HideFbRect() {
  Nested n(depth_);
  Top("HideFbRect");
  if (FBRect* c = FBRect::Instance.Get()) c->HideRect();
}

// Throws when the loaded scenes hold no InterstitialAdScene. The two mediation methods catch this;
// a direct caller has to be ready for it.
void AdsManager::ShowFbInterstitial() {
  if (AdsRemoved()) return;
  Nested n(depth_);
  Top("ShowFbInterstitial");
  InterstitialAdScene* found = GetWorld().FindFirst<InterstitialAdScene>();
  if (!found) throw std::runtime_error("no InterstitialAdScene in the loaded scenes");
  found->LoadInterstitial(FbInterstitialID);
  if (InterstitialAdScene* c = InterstitialAdScene::Instance.Get()) c->ShowInterstitial();
}

// --- library events --------------------------------------------------------------------

void AdsManager::admobClosed() { requestInterstitial(); }
void AdsManager::SP_admobClosed() { SP_requestInterstitial(); }
void AdsManager::LD_admobClosed() { LD_requestInterstitial(); }
void AdsManager::CM_admobClosed() { CM_requestInterstitial(); }
void AdsManager::PU_admobClosed() { PU_requestInterstitial(); }

// Packs two counters into one value so a single comparison covers both: 3 scene activations and 2
// drops give 0x0000000300000002. The mask keeps the drop count from spilling into the scene half.
uint64_t AdsManager::ScreenToken() const {
  const World* w = world_.load();
  return ((w ? w->SceneActivations() : 0) << 32) | (drops_.load() & 0xffffffffu);
}

// Clears no flags: raising the count makes every token stored by ShowSlot so far differ from the
// current one, so LoadedSlot refuses those shows. Their loads carry on.
void AdsManager::DropQueuedShows() { drops_.fetch_add(1); }

void AdsManager::LoadedSlot(int index) {
  Slot s = SlotFor(index);
  // The exchange takes the flag in one step, so one request leads to at most one show. A load
  // without a waiting request, such as the reload after closing, ends here and the ad stays ready.
  if (!s.pending->exchange(false)) return;
  // A network shows on request only: a show whose screen has gone (another scene, or a
  // screen that asked for its own) would come up over something that never asked for it.
  const uint64_t asked = pendingScreen_[index].exchange(kAnyScreen);
  // For example, a show queued under 0x300000002 is refused after a scene change, when the token
  // is 0x400000002. kAnyScreen skips the comparison.
  if (asked != kAnyScreen && asked != ScreenToken()) {
    Say(LogLevel::Info, fmt::format("AdMob interstitial ({}) not shown: the screen that asked for it is gone",
                                    kSlotNames[index]));
    // The ad stays loaded although the request is used up, so the next ShowSlot for this slot can
    // show it immediately.
    return;
  }
  if (Interstitial& ad = *s.ad) ad->Show();
}
void AdsManager::admobLoaded() { LoadedSlot(0); }
void AdsManager::SP_admobLoaded() { LoadedSlot(1); }
void AdsManager::LD_admobLoaded() { LoadedSlot(2); }
void AdsManager::CM_admobLoaded() { LoadedSlot(3); }
void AdsManager::PU_admobLoaded() { LoadedSlot(4); }

void AdsManager::HandleRewardedAdLoaded() { Say(LogLevel::Info, "HandleRewardedAdLoaded event received"); }
void AdsManager::HandleRewardedAdFailedToLoad(const std::string& message) {
  Say(LogLevel::Info, "HandleRewardedAdFailedToLoad event received with message: " + message);
}
void AdsManager::HandleRewardedAdOpening() { Say(LogLevel::Info, "HandleRewardedAdOpening event received"); }
void AdsManager::HandleRewardedAdFailedToShow(const std::string& message) {
  Say(LogLevel::Info, "HandleRewardedAdFailedToShow event received with message: " + message);
}
void AdsManager::HandleRewardedAdClosed() { Say(LogLevel::Info, "HandleRewardedAdClosed event received"); }
void AdsManager::HandleUserEarnedReward(const services::admob::Reward&) { GiveReward(); }

// Only Finished earns the reward; any other result is just logged.
void AdsManager::HandleShowResult(services::video::ShowResult result) {
  std::string name = services::video::ShowResultName(result);
  Say(LogLevel::Info, name);
  if (result == services::video::ShowResult::Finished)
    GiveReward();
  else
    Say(LogLevel::Info, "No award given. Result was :: " + name);
}

// --- analytics -------------------------------------------------------------------------

void AdsManager::LogEvent(const std::string& Message) {
  // A missing service or a failing call ends as a warning, so the screen that reports an event
  // does not have to handle exceptions.
  try {
    auto* analytics = GetWorld().Service<services::Analytics>();
    if (!analytics) throw std::runtime_error("analytics service is not set up");
    analytics->LogEvent(Message);
    GetLog().Info("Logging an Event: " + Message);
  } catch (const std::exception& e) {
    GetLog().Warning(std::string("Exception Generated") + e.what());
  }
}

}  // namespace ct::game

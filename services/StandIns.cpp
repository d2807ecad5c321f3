// The stand-in libraries behind the interfaces of Services.h.
#include <ctime>

#include <fmt/format.h>

#include "engine/app/App.h"
#include "services/Services.h"

namespace ct::services {

using nlohmann::json;

// Everything the stand-ins share with their ad objects and queued jobs. Fields marked
// "frame" are touched on the frame thread only; the rest are atomic or fixed at creation.
struct OutsideServices::Core {
  // Not owned. The audience library reads the screen size through it, so calls that need the size
  // belong on the frame thread while the world is alive.
  World* world;  // frame
  // Written in the OutsideServices constructor and only read afterwards, which is why jobs on any
  // thread can read it without a lock.
  ServiceSettings settings;
  std::shared_ptr<LibraryThreads> threads;
  // Shared with the world's AdRecorder, so a show on any thread can ask for the viewer's action
  // without touching the world.
  std::shared_ptr<AdRecorder::Cell> viewer;
  // One counter serves every kind of object: if the first banner is admob.banner#1, the next
  // object created, say an interstitial, is admob.interstitial#2.
  std::atomic<int> nextId{1};
  // One full-screen ad at a time, as the real libraries allow: a show while one is up is
  // refused, each network in its own way, and logged. Any thread.
  std::atomic<bool> fullScreenUp{false};
  std::atomic<int> refusedShows{0};
  // The compare-exchange lets exactly one of several competing threads win. A caller that gets
  // true owns the screen and must go on to Present(), which gives it back; otherwise every later
  // show is refused.
  bool TakeFullScreen(const char* network, const char* kind) {
    bool expected = false;
    if (fullScreenUp.compare_exchange_strong(expected, true)) return true;
    refusedShows.fetch_add(1);
    threads->LogLine(LogLevel::Warning,
                     fmt::format("{} {} not shown: another full-screen ad is on show", network, kind));
    return false;
  }
  // Clears the flag without checking who holds it, so only the path that won TakeFullScreen may
  // call it.
  void ReleaseFullScreen() { fullScreenUp.store(false); }

  // A long session keeps only the newest records of each list; the count of shows goes on.
  static constexpr size_t kMaxRecorded = 512;
  // Entries are numbered over the whole session: entry i here is show number shownDropped + i,
  // counted from 0.
  json shown = json::array();  // frame: the newest full-screen ads shown, in order
  size_t shownDropped = 0;     // frame: older shows no longer in `shown`
  json calls = json::array();  // frame: initialisations and other library calls (the newest)

  // Frame: appends, dropping the oldest tenth once the list is full; returns how many went.
  static size_t Append(json* list, json entry) {
    size_t dropped = 0;
    // Trimming a batch at a time means the costly erase at the front runs once in many appends,
    // not on each one.
    if (list->size() >= kMaxRecorded) {
      // 512 / 10 is 51, so a full list shrinks from 512 to 461 entries and holds 462 once the new
      // one is in.
      dropped = kMaxRecorded / 10;
      list->erase(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    list->push_back(std::move(entry));
    return dropped;
  }

  // Full-screen ads on show under ViewerAction::Wait, oldest first. `settle` runs the
  // callbacks an immediate show with the answer would have run; it holds the ad, so the
  // list is cleared when the services go.
  struct WaitingAd {
    // Plain pointers, not copies: callers pass string literals, which outlive any waiting ad. Text
    // built at run time would dangle here.
    const char* network;
    const char* kind;
    // How many shows had been recorded when this ad began to wait, itself included. It differs
    // between two ads of the same kind, so a reader can tell them apart.
    uint64_t serial;
    // Position in the session-wide numbering of shows, not in the trimmed list. Subtract
    // shownDropped before indexing `shown`.
    size_t shownIndex;
    std::function<void(ViewerAction)> settle;
  };
  std::vector<WaitingAd> waiting;  // frame
  AdsOnScreen onScreen;            // frame: refilled by OnScreen()

  // Any thread: appends to a frame-side record.
  void Record(json* list, json entry) {
    // The job keeps a raw pointer to the list, so `list` must be a member of this core or of a
    // state it owns. The entry is moved in because the caller's copy may be gone when the job
    // runs.
    threads->OnFrameThread([this, list, entry = std::move(entry)]() mutable {
      const size_t dropped = Append(list, std::move(entry));
      // Only `shown` needs a running total, since waiting ads point into it by number. The
      // Firebase fetch list also passes through here and just loses its oldest entries.
      if (list == &shown) shownDropped += dropped;
    });
  }
  // Records the action taken at show time. For an ad left waiting, AnswerShownAd later adds the
  // real answer to the same entry under "answer".
  void Shown(const char* network, const char* kind, std::string id, std::string object, ViewerAction action) {
    Record(&shown, json{{"network", network}, {"kind", kind}, {"id", std::move(id)}, {"object", std::move(object)},
                        {"viewer", ViewerActionName(action)}});
  }
  // Any thread: the ad just recorded by Shown() waits for AnswerShownAd.
  void Wait(const char* network, const char* kind, std::function<void(ViewerAction)> settle) {
    // Must be queued after the Shown() of the same ad, because the job takes the newest record to
    // be its own. With 51 dropped and 462 kept, shows is 513 and the index is 512, which is entry
    // 461 of the kept list.
    threads->OnFrameThread([this, network, kind, settle = std::move(settle)]() mutable {
      // Serial and index count every show, also those no longer kept.
      const size_t shows = shownDropped + shown.size();
      // The test for 0 keeps the unsigned subtraction from wrapping round to a huge index.
      waiting.push_back({network, kind, shows, shows == 0 ? 0 : shows - 1, std::move(settle)});
    });
  }
  // Any thread, after TakeFullScreen: the viewer answers the ad, the show is recorded, and
  // `settle` runs with the answer once the screen is free again: at once, or when a waiting ad
  // is answered.
  void Present(const char* network, const char* kind, std::string id, std::string object,
               std::function<void(ViewerAction)> settle) {
    // Taken once per show, so the record, the choice to wait and the answer passed to `settle` all
    // agree.
    ViewerAction action = viewer->Take();
    Shown(network, kind, std::move(id), std::move(object), action);
    if (action == ViewerAction::Wait) {
      // Until this lambda runs the screen stays taken and other full-screen shows are refused. It
      // releases first and settles second, so anything `settle` starts finds the screen free.
      Wait(network, kind, [this, settle = std::move(settle)](ViewerAction a) {
        ReleaseFullScreen();
        settle(a);
      });
      return;
    }
    // The same order as for a waiting ad: free the screen, then report.
    ReleaseFullScreen();
    settle(action);
  }
  std::string NewId(const char* kind) { return fmt::format("{}#{}", kind, nextId.fetch_add(1)); }
  // Library events that always arrive on the frame thread.
  void PostFrame(int delayMs, std::function<void()> job) {
    // Without a library thread in play the posted job can run as it is. Otherwise it makes a
    // second hop: the delay passes first, then OnFrameThread takes the job across.
    if (!threads->OnLibraryThread()) {
      threads->Post(delayMs, std::move(job));
      return;
    }
    // The job sits in the queue of the very object it needs, so a strong pointer would let the
    // queue keep itself alive. If the threads are gone by then, the job is dropped.
    std::weak_ptr<LibraryThreads> weak = threads;
    threads->Post(delayMs, [weak, job = std::move(job)]() mutable {
      if (auto t = weak.lock()) t->OnFrameThread(std::move(job));
    });
  }

  struct AdMobState;
  struct AudienceState;
  struct VideoState;
  struct FirebaseState;
  // The four library states are only declared here, as they need the ad classes defined further
  // down. The OutsideServices constructor creates them, and the core owns them, so they point back
  // to it with raw or weak pointers.
  std::unique_ptr<AdMobState> admob;
  std::unique_ptr<AudienceState> audience;
  std::unique_ptr<VideoState> video;
  std::unique_ptr<FirebaseState> firebase;
};

using Core = OutsideServices::Core;

namespace {

// Plain ints, so that a state fits std::atomic<int> and its compare-exchange. The order must match
// the names in AdStateName, and kDestroyed must stay last because it is the upper bound there.
enum AdState : int { kIdle, kLoading, kLoaded, kFailed, kShowing, kDestroyed };
const char* AdStateName(int s) {
  static const char* kNames[] = {"idle", "loading", "loaded", "failed", "showing", "destroyed"};
  return s >= 0 && s <= kDestroyed ? kNames[s] : "?";
}
constexpr const char* kNoFill = "No fill";

// ---------------------------------------------------------------------------------------
// AdMob

class StandInBanner final : public admob::BannerView, public std::enable_shared_from_this<StandInBanner> {
 public:
  // The id is made through core_, not through the parameter, which has been moved from by then.
  // This relies on core_ being declared before id_.
  StandInBanner(std::shared_ptr<Core> core, std::string unitId, admob::AdSize size, admob::AdPosition position)
      : core_(std::move(core)), id_(core_->NewId("admob.banner")), unitId_(std::move(unitId)), size_(size),
        position_(position) {}

  void LoadAd(const admob::AdRequest& request) override {
    if (destroyed_) return;
    ++loads_;
    lastRequest_ = request.ToJson();
    // A visible banner drops off the screen while it reloads and comes back if the new load fills.
    loaded_ = false;
    // Each load outdates the one before. If LoadAd is called twice within the latency, the first
    // job carries 1, finds generation_ at 2 and stops, so the game hears one result, not two.
    int gen = ++generation_;
    // Keeps the banner alive until the result arrives, even if the game has let go of it.
    auto self = shared_from_this();
    core_->PostFrame(core_->settings.admobBanner.latencyMs, [self, gen] {
      if (self->destroyed_ || gen != self->generation_) return;
      self->loaded_ = self->core_->settings.admobBanner.fill;
      // The loaded state is set before this test, so a banner nobody listens to still loads and
      // can appear.
      if (!self->subscribed) return;
      if (self->loaded_) {
        if (self->OnAdLoaded) self->OnAdLoaded();
      } else if (self->OnAdFailedToLoad) {
        self->OnAdFailedToLoad(kNoFill);
      }
    });
  }
  // May come before the load is done: the wish is remembered and the banner appears once it is
  // loaded.
  void Show() override {
    if (!destroyed_) visible_ = true;
  }
  void Hide() override { visible_ = false; }
  void SetPosition(admob::AdPosition position) override { position_ = position; }
  // Final, since LoadAd and Show do nothing afterwards. A load in flight is not cancelled; its job
  // sees destroyed_ and ends without a callback.
  void Destroy() override {
    destroyed_ = true;
    visible_ = false;
  }
  std::string Describe() const override { return id_; }
  bool OnScreen() const { return visible_ && loaded_ && !destroyed_; }
  admob::AdPosition Position() const { return position_; }
  const admob::AdSize& Size() const { return size_; }

  json Dump() const {
    return {{"object", id_},
            {"unitId", unitId_},
            {"size", size_.name},
            {"width", size_.width},
            {"height", size_.height},
            {"position", admob::AdPositionName(position_)},
            {"loaded", loaded_},
            {"visible", visible_},
            {"onScreen", visible_ && loaded_ && !destroyed_},
            {"destroyed", destroyed_},
            {"loads", loads_},
            {"request", lastRequest_}};
  }

 private:
  std::shared_ptr<Core> core_;
  std::string id_, unitId_;
  admob::AdSize size_;
  admob::AdPosition position_;
  // Plain fields suffice because load results come through PostFrame. The interstitial and
  // rewarded classes use Post and need atomics.
  bool loaded_ = false, visible_ = false, destroyed_ = false;
  int loads_ = 0, generation_ = 0;
  json lastRequest_;
};

class StandInInterstitial final : public admob::InterstitialAd,
                                  public std::enable_shared_from_this<StandInInterstitial> {
 public:
  StandInInterstitial(std::shared_ptr<Core> core, std::string unitId)
      : core_(std::move(core)), id_(core_->NewId("admob.interstitial")), unitId_(std::move(unitId)) {}

  void LoadAd(const admob::AdRequest& /*request: plain ones only reach interstitials*/) override {
    int s = state_.load();
    // Loading during a show would overwrite kShowing. Loading over an ad that is already loaded is
    // allowed and gives that ad up: IsLoaded is false until the new result.
    if (s == kDestroyed || s == kShowing) return;
    state_ = kLoading;
    loads_.fetch_add(1);
    // fetch_add returns the old value, so 1 is added to get the number this load now owns.
    int gen = generation_.fetch_add(1) + 1;
    auto self = shared_from_this();
    core_->threads->Post(core_->settings.admobInterstitial.latencyMs, [self, gen] {
      // A newer LoadAd or a Destroy has moved the number on, so this result belongs to nobody.
      if (gen != self->generation_.load()) return;
      int expected = kLoading;
      bool fill = self->core_->settings.admobInterstitial.fill;
      // Moves on only from kLoading. Should Destroy slip in after the generation test, the state
      // is kDestroyed, the exchange fails and the dead ad does not come back to life.
      if (!self->state_.compare_exchange_strong(expected, fill ? kLoaded : kFailed)) return;
      if (!self->subscribed) return;
      if (fill) {
        if (self->OnAdLoaded) self->OnAdLoaded();
      } else if (self->OnAdFailedToLoad) {
        self->OnAdFailedToLoad(kNoFill);
      }
    });
  }
  bool IsLoaded() const override { return state_.load() == kLoaded; }
  void Show() override {
    int expected = kLoaded;
    if (!state_.compare_exchange_strong(expected, kShowing)) return;  // not ready: nothing shows
    if (!core_->TakeFullScreen("AdMob", "interstitial")) {
      state_ = kLoaded;  // stays loaded for a later show
      return;
    }
    // Counts shows that really took the screen; a refused one has returned above.
    shows_.fetch_add(1);
    // The slot is held while the ad waits for the viewer; an ad answered at once is over at once.
    core_->Present("admob", "interstitial", unitId_, id_, [self = shared_from_this()](ViewerAction) { self->Settle(); });
  }
  // Whatever the viewer does, an interstitial ends closed.
  void Settle() {
    // The callbacks go through the queue instead of running inside Show(). Until the job runs the
    // state is still kShowing, so LoadAd is ignored in between.
    auto self = shared_from_this();
    core_->threads->Post(0, [self] {
      if (self->subscribed && self->OnAdOpening) self->OnAdOpening();
      int showing = kShowing;
      // An exchange, not a plain store: if the ad was destroyed during the show, kDestroyed must
      // stay.
      self->state_.compare_exchange_strong(showing, kIdle);
      // Comes after the state has left kShowing, because a close handler may load the next ad at
      // once and LoadAd would ignore it while showing.
      if (self->subscribed && self->OnAdClosed) self->OnAdClosed();
    });
  }
  void Destroy() override {
    state_ = kDestroyed;
    // Outdates any load still in flight, so its job ends at the generation test.
    generation_.fetch_add(1);
  }

  json Dump() const {
    return {{"object", id_}, {"unitId", unitId_}, {"state", AdStateName(state_.load())}, {"loads", loads_.load()},
            {"shows", shows_.load()}};
  }
  std::string Describe() const override { return id_; }

 private:
  std::shared_ptr<Core> core_;
  std::string id_, unitId_;
  // Atomic because load and show jobs may run off the frame thread while the game asks IsLoaded().
  std::atomic<int> state_{kIdle}, generation_{0}, loads_{0}, shows_{0};
};

class StandInRewarded final : public admob::RewardedAd, public std::enable_shared_from_this<StandInRewarded> {
 public:
  StandInRewarded(std::shared_ptr<Core> core, std::string unitId)
      : core_(std::move(core)), id_(core_->NewId("admob.rewarded")), unitId_(std::move(unitId)) {}

  void LoadAd(const admob::AdRequest& request) override {
    // The one state that blocks a load. This class has no Destroy, so there is no destroyed state
    // to test for.
    if (state_.load() == kShowing) return;
    state_ = kLoading;
    loads_.fetch_add(1);
    lastRequest_ = request.ToJson();  // frame thread: the game loads it at set-up only
    auto self = shared_from_this();
    // No generation number here. If two loads overlap, the first job to run moves kLoading on and
    // the second finds another state and returns, so the game still gets one callback.
    core_->threads->Post(core_->settings.admobRewarded.latencyMs, [self] {
      bool fill = self->core_->settings.admobRewarded.fill;
      int expected = kLoading;
      if (!self->state_.compare_exchange_strong(expected, fill ? kLoaded : kFailed)) return;
      if (fill) {
        if (self->OnAdLoaded) self->OnAdLoaded();
      } else if (self->OnAdFailedToLoad) {
        self->OnAdFailedToLoad(kNoFill);
      }
    });
  }
  bool IsLoaded() const override { return state_.load() == kLoaded; }
  void Show() override {
    int expected = kLoaded;
    if (!state_.compare_exchange_strong(expected, kShowing)) return;
    if (!core_->TakeFullScreen("AdMob", "rewarded ad")) {
      // The ad was not used up, so it goes back to loaded and can be shown later. Unlike the
      // interstitial, this class also tells the game about the refusal.
      state_ = kLoaded;
      auto self = shared_from_this();
      core_->threads->Post(0, [self] {
        if (self->OnAdFailedToShow) self->OnAdFailedToShow("Another full-screen ad is on show");
      });
      return;
    }
    core_->Present("admob", "rewarded", unitId_, id_, [self = shared_from_this()](ViewerAction a) { self->Settle(a); });
  }
  void Settle(ViewerAction action) {
    auto self = shared_from_this();
    core_->threads->Post(0, [self, action] {
      // A rewarded ad is spent once shown; it does not report loaded again.
      if (action == ViewerAction::Fail) {
        // Set before the callback, so that a handler which loads again is not ignored. A failed ad
        // is spent too and has to be loaded anew.
        self->state_ = kIdle;
        if (self->OnAdFailedToShow) self->OnAdFailedToShow("The ad could not be played");
        return;
      }
      // The order is opening, reward, closed. A close handler can therefore rely on the reward
      // having arrived already, if there is one.
      if (self->OnAdOpening) self->OnAdOpening();
      // Only an ad watched to the end pays out; a skipped one goes straight on to closed.
      if (action == ViewerAction::Finish && self->OnUserEarnedReward) self->OnUserEarnedReward({"Reward", 1});
      self->state_ = kIdle;
      if (self->OnAdClosed) self->OnAdClosed();
    });
  }

  json Dump() const {
    return {{"object", id_}, {"unitId", unitId_}, {"state", AdStateName(state_.load())}, {"loads", loads_.load()},
            {"request", lastRequest_}};
  }

 private:
  std::shared_ptr<Core> core_;
  std::string id_, unitId_;
  std::atomic<int> state_{kIdle}, loads_{0};
  json lastRequest_;
};

// Owned by the AdMob state; queued jobs reach it through the core they hold.
class StandInRewardBasedVideo final : public admob::RewardBasedVideoAd {
 public:
  // Takes a raw pointer because this object lives inside the core's own AdMob state; a shared one
  // would be a cycle that keeps the core alive for good.
  explicit StandInRewardBasedVideo(Core* core) : core_(core) {}

  void LoadAd(const admob::AdRequest& /*request*/, const std::string& adUnitId) override;
  bool IsLoaded() const override { return state_.load() == kLoaded; }
  void Show() override;
  void Settle(ViewerAction action);
  json Dump() const { return {{"state", AdStateName(state_.load())}, {"loads", loads_.load()}, {"shows", shows_.load()}}; }

  // Public because queued jobs do not hold this object. They hold the core and change these values
  // through core->admob->rbv.
  std::atomic<int> state_{kIdle}, loads_{0}, shows_{0}, generation_{0};

 private:
  Core* core_;
};

}  // namespace

struct Core::AdMobState final : admob::MobileAds {
  Core* core;
  // Set by the OutsideServices constructor once the core has its shared owner. The Create methods
  // lock it to give each ad a strong hold on the core.
  std::weak_ptr<Core> self;
  // Weak, because each view holds the core and strong entries would close a cycle. The game's own
  // pointer decides how long a view lives.
  std::vector<std::weak_ptr<StandInBanner>> banners;                  // frame
  std::vector<std::weak_ptr<StandInInterstitial>> interstitials;     // frame (created on any thread: see Create)
  std::vector<std::weak_ptr<StandInRewarded>> rewarded;              // frame
  StandInRewardBasedVideo rbv;
  std::vector<std::string> appIds;  // frame

  explicit AdMobState(Core* c) : core(c), rbv(c) {}

  void Initialize(const std::string& appId) override {
    // This list is never trimmed, whereas the record in `calls` below may drop out after many
    // later calls.
    appIds.push_back(appId);
    Core::Append(&core->calls, {{"call", "admob.Initialize"}, {"appId", appId}});
  }
  std::shared_ptr<admob::BannerView> CreateBannerView(const std::string& unitId, admob::AdSize size,
                                                      admob::AdPosition position) override {
    auto b = std::make_shared<StandInBanner>(self.lock(), unitId, size, position);
    std::erase_if(banners, [](auto& w) { return w.expired(); });  // released views leave the list
    banners.push_back(b);
    return b;
  }
  std::shared_ptr<admob::InterstitialAd> CreateInterstitial(const std::string& unitId) override {
    auto i = std::make_shared<StandInInterstitial>(self.lock(), unitId);
    // The job gets a weak pointer, so waiting in the queue does not prolong the life of an ad the
    // game has already released.
    std::weak_ptr<StandInInterstitial> weak = i;
    // The caller may be on any thread, but the list belongs to the frame thread. The ad can be
    // used as soon as it is returned; Dump lists it once this job has run.
    core->threads->OnFrameThread([this, weak] {
      std::erase_if(interstitials, [](auto& w) { return w.expired(); });
      interstitials.push_back(weak);
    });
    return i;
  }
  std::shared_ptr<admob::RewardedAd> CreateRewardedAd(const std::string& unitId) override {
    auto r = std::make_shared<StandInRewarded>(self.lock(), unitId);
    std::erase_if(rewarded, [](auto& w) { return w.expired(); });  // released ads leave the list
    rewarded.push_back(r);
    return r;
  }
  admob::RewardBasedVideoAd& RewardBasedVideo() override { return rbv; }

  // Lists living objects only: an ad the game has released is missing here, though its shows
  // remain in the core's record.
  json Dump() const {
    json j = {{"initialized", appIds}, {"banners", json::array()}, {"interstitials", json::array()},
              {"rewarded", json::array()}, {"rewardBasedVideo", rbv.Dump()}};
    for (auto& w : banners)
      if (auto b = w.lock()) j["banners"].push_back(b->Dump());
    for (auto& w : interstitials)
      if (auto i = w.lock()) j["interstitials"].push_back(i->Dump());
    for (auto& w : rewarded)
      if (auto r = w.lock()) j["rewarded"].push_back(r->Dump());
    return j;
  }
};

namespace {

void StandInRewardBasedVideo::LoadAd(const admob::AdRequest&, const std::string& adUnitId) {
  if (state_.load() == kShowing) return;
  state_ = kLoading;
  loads_.fetch_add(1);
  int gen = generation_.fetch_add(1) + 1;
  std::shared_ptr<Core> core = core_->admob->self.lock();
  // Holding the core keeps the video object alive for the job, since it is a part of the core's
  // AdMob state.
  core->threads->Post(core->settings.admobRewardBasedVideo.latencyMs, [core, gen, adUnitId] {
    auto& v = core->admob->rbv;
    // Only the latest load may report, as with the interstitial.
    if (gen != v.generation_.load()) return;
    // An empty unit id never fills, even when the settings say ads do, so the load ends in
    // OnAdFailedToLoad.
    bool fill = core->settings.admobRewardBasedVideo.fill && !adUnitId.empty();
    int expected = kLoading;
    if (!v.state_.compare_exchange_strong(expected, fill ? kLoaded : kFailed)) return;
    if (!v.subscribed) return;
    if (fill) {
      if (v.OnAdLoaded) v.OnAdLoaded();
    } else if (v.OnAdFailedToLoad) {
      v.OnAdFailedToLoad(kNoFill);
    }
  });
}

void StandInRewardBasedVideo::Show() {
  int expected = kLoaded;
  if (!state_.compare_exchange_strong(expected, kShowing)) return;
  if (!core_->TakeFullScreen("AdMob", "reward-based video")) {
    // Refused because another ad is up. The video stays loaded, and the game gets no callback
    // about it.
    state_ = kLoaded;
    return;
  }
  shows_.fetch_add(1);
  // A plain `this` is enough: the waiting list that may store the lambda and this object belong to
  // the same core.
  core_->Present("admob", "rewardBasedVideo", "", "admob.rewardBasedVideo", [this](ViewerAction a) { Settle(a); });
}

void StandInRewardBasedVideo::Settle(ViewerAction action) {
  std::shared_ptr<Core> core = core_->admob->self.lock();
  // The core has lost its last owner, so there is nobody left to report to.
  if (!core) return;
  core->threads->Post(0, [core, action] {
    auto& v = core->admob->rbv;
    // Read once, so the whole run of callbacks goes by a single answer even if a handler changes
    // the subscription halfway.
    bool on = v.subscribed;
    if (on && v.OnAdOpened) v.OnAdOpened();
    if (on && v.OnAdStarted) v.OnAdStarted();
    // The reward is the only difference between the answers. A skipped or failed video also
    // reports opened, started and closed.
    if (on && action == ViewerAction::Finish && v.OnAdRewarded) v.OnAdRewarded({"Reward", 1});
    // Before OnAdClosed, so the handler can load the next video; LoadAd does nothing while the
    // state is kShowing.
    v.state_ = kIdle;
    if (on && v.OnAdClosed) v.OnAdClosed();
  });
}

// ---------------------------------------------------------------------------------------
// Audience Network (frame thread)

class StandInAdView final : public audience::AdView, public std::enable_shared_from_this<StandInAdView> {
 public:
  // `screenWidth` is in layout units, not pixels, and is fixed for the life of the view.
  StandInAdView(std::shared_ptr<Core> core, std::string placement, audience::AdSize size, double screenWidth)
      : core_(std::move(core)), id_(core_->NewId("fb.adView")), placement_(std::move(placement)), size_(size),
        screenWidth_(screenWidth) {}

  // Copies the name instead of keeping a pointer, so the view does not depend on how long the
  // owner lives.
  void Register(GameObject& owner) override { owner_ = owner.name; }
  // Leaves loaded_ alone until the result is in, so a view on screen stays there during a reload.
  // There is no generation number: each call brings its own callback.
  void LoadAd() override {
    if (disposed_) return;
    auto self = shared_from_this();
    core_->PostFrame(core_->settings.fbView.latencyMs, [self] {
      if (self->disposed_) return;
      self->loaded_ = self->core_->settings.fbView.fill;
      if (self->loaded_) {
        if (self->AdViewDidLoad) self->AdViewDidLoad();
      } else if (self->AdViewDidFailWithError) {
        self->AdViewDidFailWithError(kNoFill);
      }
    });
  }
  bool Show(double x, double y, bool asBanner) override {
    if (!loaded_ || disposed_) return false;
    // The enum value is itself the height in layout units, so RectangleHeight250 gives 250.
    double h = static_cast<double>(size_);
    shown_ = {{"mode", "point"}, {"x", x}, {"y", y}, {"width", (asBanner ? 0.4 : 0.3) * screenWidth_},
              {"height", asBanner ? h : h / 2}, {"asBanner", asBanner}};
    // On a screen 400 units wide, the 250 size takes 160 by 250 as a banner and 120 by 125
    // otherwise.
    Place(AdsOnScreen::Place::Point, x, y, (asBanner ? 0.4 : 0.3) * screenWidth_, asBanner ? h : h / 2);
    return true;
  }
  bool Show(audience::AdViewPosition docked) override {
    if (!loaded_ || disposed_) return false;
    shown_ = {{"mode", docked == audience::AdViewPosition::Top ? "top" : "bottom"},
              {"width", screenWidth_}, {"height", static_cast<double>(size_)}};
    Place(docked == audience::AdViewPosition::Top ? AdsOnScreen::Place::DockedTop : AdsOnScreen::Place::DockedBottom,
          0, 0, screenWidth_, static_cast<double>(size_));
    return true;
  }
  // Takes y before x, the reverse of the overload with `asBanner`. From here on the values are
  // passed in the usual order of x, then y.
  bool Show(double y, double x, double width, double height) override {
    if (!loaded_ || disposed_) return false;
    shown_ = {{"mode", "point"}, {"x", x}, {"y", y}, {"width", width}, {"height", height}, {"asBanner", false}};
    Place(AdsOnScreen::Place::Point, x, y, width, height);
    return true;
  }
  void Dispose() override {
    disposed_ = true;
    // Makes "shown" null in the dump, which tells a disposed view from one still placed.
    shown_ = nullptr;
    placed_ = false;
  }
  // Fills `v` when the view is on screen.
  bool OnScreen(AdsOnScreen::View* v) const {
    // Placement outlives a reload, so loaded_ is tested again: a view whose later load failed is
    // not on screen.
    if (!placed_ || !loaded_ || disposed_) return false;
    *v = place_;
    return true;
  }
  bool IsValid() const override {
    // Counting the checks lets Dump show whether the game tests a view before using it; the
    // counter is mutable because this method is const.
    ++validityChecks_;
    return loaded_ && !disposed_;
  }
  json Dump() const {
    return {{"object", id_}, {"placementId", placement_}, {"size", static_cast<int>(size_)}, {"owner", owner_},
            {"loaded", loaded_}, {"disposed", disposed_}, {"shown", shown_}, {"validityChecks", validityChecks_}};
  }

 private:
  std::shared_ptr<Core> core_;
  std::string id_, placement_, owner_;
  audience::AdSize size_;
  double screenWidth_;
  void Place(AdsOnScreen::Place where, double x, double y, double width, double height) {
    // The 0 fills the slot that holds the corner for AdMob banners. It carries no meaning here,
    // where `where` and the coordinates give the place.
    place_ = {"audienceNetwork", size_ == audience::AdSize::RectangleHeight250, where, 0, x, y, width, height};
    placed_ = true;
  }
  bool loaded_ = false, disposed_ = false, placed_ = false;
  json shown_;
  AdsOnScreen::View place_;
  mutable int validityChecks_ = 0;
};

class StandInFbInterstitial final : public audience::InterstitialAd,
                                    public std::enable_shared_from_this<StandInFbInterstitial> {
 public:
  StandInFbInterstitial(std::shared_ptr<Core> core, std::string placement)
      : core_(std::move(core)), id_(core_->NewId("fb.interstitial")), placement_(std::move(placement)) {}

  void Register(GameObject& owner) override { owner_ = owner.name; }
  void LoadAd() override {
    if (disposed_) return;
    ++loads_;
    auto self = shared_from_this();
    core_->PostFrame(core_->settings.fbInterstitial.latencyMs, [self] {
      if (self->disposed_) return;
      self->loaded_ = self->core_->settings.fbInterstitial.fill;
      if (self->loaded_) {
        if (self->InterstitialAdDidLoad) self->InterstitialAdDidLoad();
      } else if (self->InterstitialAdDidFailWithError) {
        self->InterstitialAdDidFailWithError(kNoFill);
      }
    });
  }
  bool Show() override {
    if (!loaded_ || disposed_) return false;
    if (!core_->TakeFullScreen("Audience Network", "interstitial")) return false;  // stays loaded
    // The ad is spent once it takes the screen, whatever the viewer does, so another Show needs a
    // new load.
    loaded_ = false;
    ++shows_;
    core_->Present("audienceNetwork", "interstitial", placement_, id_,
                   [self = shared_from_this()](ViewerAction a) { self->Settle(a); });
    return true;
  }
  void Settle(ViewerAction action) {
    auto self = shared_from_this();
    core_->PostFrame(0, [self, action] {
      // Disposing the ad between the show and this job silences all of its callbacks.
      if (self->disposed_) return;
      if (self->InterstitialAdWillLogImpression) self->InterstitialAdWillLogImpression();
      // A failed show never reports a close, yet the activity callback below still comes, so code
      // that must run after every show belongs there.
      if (action != ViewerAction::Fail && self->InterstitialAdDidClose) self->InterstitialAdDidClose();
      // Tested again because the close handler may have called Dispose().
      if (!self->disposed_ && self->InterstitialAdActivityDestroyed) self->InterstitialAdActivityDestroyed();
    });
  }
  void Dispose() override { disposed_ = true; }
  // Follows the setting and does not look at loaded_, unlike the ad view's IsValid. True here does
  // not mean Show() will succeed.
  bool IsValid() const override { return !disposed_ && core_->settings.fbInterstitialValid; }
  json Dump() const {
    return {{"object", id_}, {"placementId", placement_}, {"owner", owner_}, {"loaded", loaded_},
            {"disposed", disposed_}, {"loads", loads_}, {"shows", shows_}};
  }

 private:
  std::shared_ptr<Core> core_;
  std::string id_, placement_, owner_;
  bool loaded_ = false, disposed_ = false;
  int loads_ = 0, shows_ = 0;
};

}  // namespace

struct Core::AudienceState final : audience::Library {
  Core* core;
  std::weak_ptr<Core> self;
  int initializations = 0;
  // Strong, unlike the AdMob lists: views and interstitials stay listed even when disposed or
  // released by the game. As each also holds the core, this is a cycle that the OutsideServices
  // destructor has to break.
  std::vector<std::shared_ptr<StandInAdView>> views;
  std::vector<std::shared_ptr<StandInFbInterstitial>> interstitials;

  explicit AudienceState(Core* c) : core(c) {}
  // Asked of the application on each call, so a change of screen size counts from the next
  // conversion.
  double ScreenWidthPixels() const { return Application::Of(*core->world).screenWidth; }
  double ScreenHeightPixels() const { return Application::Of(*core->world).screenHeight; }

  void Initialize() override { ++initializations; }
  std::shared_ptr<audience::AdView> CreateAdView(const std::string& placement, audience::AdSize size) override {
    // The width is measured now and stored in the view; a later change of screen size does not
    // reach views that already exist.
    auto v = std::make_shared<StandInAdView>(self.lock(), placement, size, DeviceWidthInLayoutUnits());
    views.push_back(v);
    return v;
  }
  std::shared_ptr<audience::InterstitialAd> CreateInterstitial(const std::string& placement) override {
    auto i = std::make_shared<StandInFbInterstitial>(self.lock(), placement);
    interstitials.push_back(i);
    return i;
  }
  // With 3 pixels to a unit, a screen 1080 pixels wide is 360 units. The setting is a divisor and
  // must not be 0.
  double ConvertPixelsToLayoutUnits(double pixels) const override { return pixels / core->settings.fbPixelsPerUnit; }
  double DeviceWidthInLayoutUnits() const override { return ConvertPixelsToLayoutUnits(ScreenWidthPixels()); }

  json Dump() const {
    json j = {{"initializations", initializations}, {"views", json::array()}, {"interstitials", json::array()},
              {"screenUnits", {ConvertPixelsToLayoutUnits(ScreenWidthPixels()),
                               ConvertPixelsToLayoutUnits(ScreenHeightPixels())}}};
    for (auto& v : views) j["views"].push_back(v->Dump());
    for (auto& i : interstitials) j["interstitials"].push_back(i->Dump());
    return j;
  }
};

// ---------------------------------------------------------------------------------------
// Video network

struct Core::VideoState final : video::Library {
  Core* core;
  std::atomic<bool> initialized{false};
  // Readiness is measured from this moment, as this library has no separate load call.
  std::atomic<int64_t> initializedAtUs{0};  // on the game clock
  std::string gameId;  // frame
  bool testMode = false;
  std::atomic<int> initializeCalls{0};

  explicit VideoState(Core* c) : core(c) {}

  // Works the answer out from the clock, with no job queued. With a latency of 1500 ms and
  // initialisation at 2,000,000 us, the ad is ready from 3,500,000 us on.
  bool ReadyAfter(const AdKindSettings& k) const {
    if (!initialized.load() || !k.fill) return false;
    // Widened to 64 bits before the multiplication; as a 32-bit int the product would overflow for
    // latencies above 2,147,483 ms.
    return core->threads->NowUs() >= initializedAtUs.load() + int64_t{k.latencyMs} * 1000;
  }
  const AdKindSettings& For(const std::string& placement) const {
    // Any name other than "rewardedVideo", including an unknown one, uses the default settings.
    return placement == "rewardedVideo" ? core->settings.videoRewarded : core->settings.videoDefault;
  }

  bool IsInitialized() const override { return initialized.load(); }
  void Initialize(const std::string& id, bool test) override {
    initializeCalls.fetch_add(1);
    Core::Append(&core->calls, {{"call", "video.Initialize"}, {"gameId", id}, {"testMode", test}});
    // Repeated calls are counted and recorded above but change nothing else, so they cannot
    // restart the latency or replace the game id.
    if (initialized.load()) return;
    gameId = id;
    testMode = test;
    // The time must be stored before the flag. A thread that sees `initialized` set would
    // otherwise measure from 0 and could find the ad ready too early.
    initializedAtUs = core->threads->NowUs();
    initialized = true;
  }
  bool IsReady() const override { return ReadyAfter(core->settings.videoDefault); }
  bool IsReady(const std::string& placement) const override { return ReadyAfter(For(placement)); }
  void Show() override {
    // Showing uses nothing up: once the latency has passed, the next video is ready as soon as the
    // screen is free.
    if (!IsReady()) return;
    if (!core->TakeFullScreen("video network", "video")) return;
    // It reports nothing: it is over when answered, or at once.
    core->Present("videoNetwork", "video", "video", "video.default", [](ViewerAction) {});
  }
  // Everything that is neither Finish nor Fail counts as skipped.
  static video::ShowResult ResultOf(ViewerAction action) {
    return action == ViewerAction::Finish ? video::ShowResult::Finished
           : action == ViewerAction::Fail ? video::ShowResult::Failed
                                          : video::ShowResult::Skipped;
  }
  void Show(const std::string& placement, std::function<void(video::ShowResult)> callback) override {
    // Readiness is tested first, so a video that is not ready neither takes the screen nor adds to
    // refusedShows.
    if (IsReady(placement) && core->TakeFullScreen("video network", "rewarded video")) {
      // Weak, because this lambda may wait in the core's list for a long time and should not keep
      // the threads alive from there.
      std::weak_ptr<LibraryThreads> threads = core->threads;
      core->Present("videoNetwork", "rewarded", placement, "video." + placement,
                    [threads, callback = std::move(callback)](ViewerAction a) {
                      // The result is worked out now and copied into the job, so the callback runs
                      // from the queue and not inside the call that answers the ad.
                      if (auto t = threads.lock(); t && callback) t->Post(0, [callback, r = ResultOf(a)] { callback(r); });
                    });
      return;
    }
    // Reached when the video is not ready or the screen is taken. The game hears Failed in both
    // cases, so code waiting for the callback is not left hanging.
    if (callback) core->threads->Post(0, [callback = std::move(callback)] { callback(video::ShowResult::Failed); });
  }

  json Dump() const {
    return {{"initialized", initialized.load()}, {"gameId", gameId}, {"testMode", testMode},
            {"initializeCalls", initializeCalls.load()}, {"defaultReady", IsReady()},
            {"rewardedReady", IsReady("rewardedVideo")}};
  }
};

// ---------------------------------------------------------------------------------------
// Firebase

struct Core::FirebaseState final : firebase::App, firebase::RemoteConfig {
  Core* core;
  std::weak_ptr<Core> self;
  std::atomic<int> dependencyChecks{0};
  // Kept as ints, the type the RemoteConfig getters return.
  std::atomic<int> lastFetchStatus{static_cast<int>(firebase::LastFetchStatus::Pending)};
  std::atomic<int> lastFailureReason{static_cast<int>(firebase::FetchFailureReason::Invalid)};
  std::atomic<int64_t> throttledEndMs{0};
  // True from a successful fetch until ActivateFetched takes it.
  std::atomic<bool> fetched{false};
  // frame:
  json defaults = json::array();
  int defaultsCalls = 0;
  json fetches = json::array();
  // The values in force: defaults first, then the remote values laid over them at activation.
  json active = json::object();
  bool activated = false;

  explicit FirebaseState(Core* c) : core(c) {}

  Task<int> CheckAndFixDependenciesAsync() override {
    dependencyChecks.fetch_add(1);
    Task<int> task = Task<int>::Start(core->threads);
    // Status is copied into the job, which therefore needs the task alone and not the core.
    int status = core->settings.dependencyStatus;
    core->threads->Post(core->settings.dependencyLatencyMs, [task, status] { task.Finish(TaskStatus::Completed, status); });
    return task;
  }

  void SetDefaults(std::vector<std::pair<std::string, std::string>> table) override {
    auto keep = self.lock();
    core->threads->OnFrameThread([keep, table = std::move(table)] {
      auto& f = *keep->firebase;
      ++f.defaultsCalls;
      // `defaults` is replaced by each call, but `active` is merged into: a key from an earlier
      // table stays active even if the new table lacks it.
      f.defaults = json::array();
      // Stored as [key, value] pairs in an array, so order and repeated keys survive. In `active`
      // the last value for a key wins.
      for (auto& [k, v] : table) f.defaults.push_back({k, v});
      // After an activation the defaults no longer reach `active`, so late defaults cannot
      // overwrite remote values.
      if (!f.activated)
        for (auto& [k, v] : table) f.active[k] = v;
    });
  }
  Task<bool> FetchAsync(std::chrono::seconds cacheExpiration) override {
    // The expiry is recorded and has no other effect: every call runs a fetch of its own.
    core->Record(&fetches, json{{"cacheExpirationSeconds", cacheExpiration.count()}});
    Task<bool> task = Task<bool>::Start(core->threads);
    auto keep = self.lock();
    core->threads->Post(core->settings.fetchLatencyMs, [keep, task] {
      auto& f = *keep->firebase;
      using S = firebase::LastFetchStatus;
      using R = firebase::FetchFailureReason;
      auto failed = [&](R reason) {
        // The reason goes in before the status, so a thread that sees Failure reads the reason
        // that belongs to it.
        f.lastFailureReason = static_cast<int>(reason);
        f.lastFetchStatus = static_cast<int>(S::Failure);
      };
      switch (keep->settings.fetchOutcome) {
        case FetchOutcome::Success:
          // Everything a continuation might read is set before task.Finish. Code that activates as
          // soon as the task completes then finds `fetched` already true.
          f.fetched = true;
          f.lastFetchStatus = static_cast<int>(S::Success);
          task.Finish(TaskStatus::Completed, true);
          break;
        case FetchOutcome::Error:
          failed(R::Error);
          task.Finish(TaskStatus::Faulted, false);
          break;
        case FetchOutcome::Invalid:
          failed(R::Invalid);
          task.Finish(TaskStatus::Faulted, false);
          break;
        case FetchOutcome::Throttled:
          // Set before the failure is published, so that whoever sees Throttled can read the end
          // time as well.
          f.throttledEndMs = keep->settings.throttledUntilMs;
          failed(R::Throttled);
          task.Finish(TaskStatus::Faulted, false);
          break;
        case FetchOutcome::Pending:
          f.lastFetchStatus = static_cast<int>(S::Pending);
          // The task completes without a fault but with false, and the last failure reason stays
          // as it was.
          task.Finish(TaskStatus::Completed, false);
          break;
      }
    });
    return task;
  }
  int LastFetchStatus() const override { return lastFetchStatus.load(); }
  int LastFailureReason() const override { return lastFailureReason.load(); }
  int64_t ThrottledEndTimeMs() const override { return throttledEndMs.load(); }
  bool ActivateFetched() override {
    // The exchange uses the fetch up: one success allows one activation, and a second call returns
    // false until another fetch succeeds.
    if (!fetched.exchange(false)) return false;
    auto keep = self.lock();
    core->threads->OnFrameThread([keep] {
      auto& f = *keep->firebase;
      // Keys without a remote value keep their default.
      for (auto& [k, v] : keep->settings.remoteValues) f.active[k] = v;
      f.activated = true;
    });
    return true;
  }

  json Dump() const {
    return {{"dependencyChecks", dependencyChecks.load()},
            {"defaults", defaults},
            {"defaultsCalls", defaultsCalls},
            {"fetches", fetches},
            {"lastFetchStatus", lastFetchStatus.load()},
            {"lastFailureReason", lastFailureReason.load()},
            {"throttledUntil", throttledEndMs.load() ? json(firebase::DateTimeText(throttledEndMs.load())) : json()},
            {"activated", activated},
            {"active", active}};
  }
};

// ---------------------------------------------------------------------------------------

const char* admob::AdPositionName(AdPosition p) {
  // The order must match AdPosition, and the bound 6 below must grow with the list.
  static const char* kNames[] = {"Top", "Bottom", "TopLeft", "TopRight", "BottomLeft", "BottomRight", "Center"};
  int i = static_cast<int>(p);
  return i >= 0 && i <= 6 ? kNames[i] : "?";
}

json admob::AdRequest::ToJson() const {
  json j = json::object();
  j["testDevices"] = testDevices;
  j["keywords"] = keywords;
  j["gender"] = gender == Gender::Male ? "male" : gender == Gender::Female ? "female" : "unknown";
  // Padded with zeros, as in 2001-03-09; a missing birthday becomes null.
  j["birthday"] = birthday ? json(fmt::format("{:04}-{:02}-{:02}", birthday->year, birthday->month, birthday->day))
                           : json();
  j["tagForChildDirectedTreatment"] = tagForChildDirectedTreatment ? json(*tagForChildDirectedTreatment) : json();
  // Starts as an object, so a request without extras gives {} and not null.
  json ex = json::object();
  for (auto& [k, v] : extras) ex[k] = v;
  j["extras"] = ex;
  return j;
}

const char* video::ShowResultName(ShowResult r) {
  switch (r) {
    case ShowResult::Failed: return "Failed";
    case ShowResult::Skipped: return "Skipped";
    case ShowResult::Finished: return "Finished";
  }
  // Reached only by a value outside the enum, such as one cast from an int.
  return "Failed";
}

const char* firebase::DependencyStatusName(int status) {
  static const char* kNames[] = {"Available", "UnavailableDisabled", "UnavailableInvalid", "UnavailableMissing",
                                 "UnavailablePermission", "UnavailableUpdaterequired", "UnavailableUpdating",
                                 "UnavailableOther"};
  // Codes outside 0 to 7 are reported as the last name instead of reading past the table.
  return status >= 0 && status <= 7 ? kNames[status] : "UnavailableOther";
}

std::string firebase::DateTimeText(int64_t unixMs) {
  // Whole seconds: the milliseconds are cut off.
  std::time_t t = static_cast<std::time_t>(unixMs / 1000);
  std::tm tm{};
  // Gives UTC, so the text does not depend on the device's time zone. The _r form writes to the
  // local tm and shares no buffer between threads.
  gmtime_r(&t, &tm);
  // Hours 0 and 12 both read as 12, and 13 becomes 1. A time of 0 ms therefore gives 1/1/1970
  // 12:00:00 AM.
  int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  return fmt::format("{}/{}/{} {}:{:02}:{:02} {}", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, hour12, tm.tm_min,
                     tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
}

OutsideServices::OutsideServices(World& world, const ServiceSettings& settings)
    : world_(&world), settings_(settings), core_(std::make_shared<Core>()) {
  core_->world = &world;
  core_->settings = settings;
  core_->threads = std::make_shared<LibraryThreads>(settings.libraryThreads);
  auto* recorder = world.Service<AdRecorder>();
  // The recorder belongs to the world. One that is already there is used again, with its default
  // viewer action replaced by the one from these settings.
  if (!recorder) recorder = &world.SetService(std::make_unique<AdRecorder>());
  recorder->SetDefaultViewerAction(settings.viewer);
  core_->viewer = recorder->SharedCell();
  core_->admob = std::make_unique<Core::AdMobState>(core_.get());
  // The state constructors get only a raw pointer, so the weak one is filled in here, before
  // anyone can ask for an ad.
  core_->admob->self = core_;
  core_->audience = std::make_unique<Core::AudienceState>(core_.get());
  core_->audience->self = core_;
  core_->video = std::make_unique<Core::VideoState>(core_.get());
  core_->firebase = std::make_unique<Core::FirebaseState>(core_.get());
  core_->firebase->self = core_;
  // The hook stays with the world, so it holds the core weakly and does nothing once the services
  // are gone.
  std::weak_ptr<Core> weak = core_;
  world.AddFrameHook(FramePhase::Input, [weak, w = &world] {
    if (auto c = weak.lock()) {
      // The clock moves before the queue is pumped, so jobs are judged by this frame's time.
      // Unscaled time lets ads go on loading while the game is paused or slowed.
      c->threads->SetTime(w->GetTime().unscaledTime);
      c->threads->Pump(w->GetLog());
    }
  });
}

OutsideServices::~OutsideServices() {
  // Comes first, because queued jobs hold the core and its ads, and none of them should run during
  // the clearing below.
  core_->threads->DropPending();
  core_->waiting.clear();  // each holds its ad, which holds the core
  // Objects the game still holds keep the core; what they hold back is cut here.
  core_->audience->views.clear();
  core_->audience->interstitials.clear();
  // Handlers may have captured game objects, and the core that stores them can outlive this object
  // through ads the game still holds.
  core_->admob->rbv.OnAdLoaded = nullptr;
  core_->admob->rbv.OnAdOpened = core_->admob->rbv.OnAdStarted = core_->admob->rbv.OnAdClosed = nullptr;
  core_->admob->rbv.OnAdLeavingApplication = nullptr;
  core_->admob->rbv.OnAdFailedToLoad = nullptr;
  core_->admob->rbv.OnAdRewarded = nullptr;
}

OutsideServices& OutsideServices::Of(World& world) {
  // The first call fixes the settings. A game that wants its own must install the service before
  // anything calls this.
  if (auto* s = world.Service<OutsideServices>()) return *s;
  ServiceSettings defaults;
  // Asked once, here: a change in the availability of analytics afterwards does not reach these
  // settings.
  if (auto* a = world.Service<services::Analytics>()) defaults.analyticsAvailable = a->IsAvailable();
  return world.SetService(std::make_unique<OutsideServices>(world, defaults));
}

admob::MobileAds& OutsideServices::AdMob() { return *core_->admob; }
audience::Library& OutsideServices::AudienceNetwork() { return *core_->audience; }
video::Library& OutsideServices::VideoNetwork() { return *core_->video; }
// FirebaseApp and RemoteConfig are two interfaces of one object, so they share its state.
firebase::App& OutsideServices::FirebaseApp() { return *core_->firebase; }
firebase::RemoteConfig& OutsideServices::RemoteConfig() { return *core_->firebase; }
LibraryThreads& OutsideServices::Threads() { return *core_->threads; }

void OutsideServices::Analytics(std::function<void(services::Analytics&)> call) {
  World* w = world_;
  core_->threads->OnFrameThread([w, call = std::move(call)] {
    // Looked up when the job runs, not when it is queued. If the world has no analytics service
    // then, the call is dropped.
    if (auto* a = w->Service<services::Analytics>()) call(*a);
  });
}

bool AdsOnScreen::FullScreen::Rewarded() const {
  // Compared as text: == on the raw pointers would test addresses.
  const std::string_view k = kind;
  return k == "rewarded" || k == "rewardBasedVideo";
}

bool OutsideServices::AnswerShownAd(ViewerAction action) {
  auto& waiting = core_->waiting;
  // Wait is not an answer, so the ad stays up. False tells the caller that nothing changed.
  if (action == ViewerAction::Wait || waiting.empty()) return false;
  // The newest ad is answered first, the same one OnScreen() reports. It leaves the list before
  // `settle` runs, because game code called from there may show another ad and add to the list.
  Core::WaitingAd ad = std::move(waiting.back());
  waiting.pop_back();
  // An ad left waiting so long that its record was dropped is still answered.
  if (ad.shownIndex >= core_->shownDropped && ad.shownIndex - core_->shownDropped < core_->shown.size())
    core_->shown[ad.shownIndex - core_->shownDropped]["answer"] = ViewerActionName(action);
  ad.settle(action);
  return true;
}

const AdsOnScreen& OutsideServices::OnScreen() const {
  // One object is refilled on every call, so the returned reference shows new contents after the
  // next call; copy it to compare two frames.
  AdsOnScreen& s = core_->onScreen;
  s.viewCount = 0;
  for (const auto& w : core_->admob->banners) {
    auto b = w.lock();
    // AdMob banners are gathered first, so when there are more than kMaxViews it is the audience
    // views that are left out.
    if (!b || !b->OnScreen() || s.viewCount == AdsOnScreen::kMaxViews) continue;
    const admob::AdSize& size = b->Size();
    // A height of 250 or more counts as a rectangle, in line with RectangleHeight250 on the
    // audience side. The coordinates stay 0, since the banner's position decides where it goes.
    s.views[s.viewCount++] = {"admob", size.height >= 250, AdsOnScreen::Place::AdMobPosition,
                              static_cast<int>(b->Position()), 0, 0, static_cast<double>(size.width),
                              static_cast<double>(size.height)};
  }
  // The view writes straight into the next free slot, which counts only if it returns true. The
  // limit is tested first so that the slot exists.
  for (const auto& v : core_->audience->views)
    if (s.viewCount < AdsOnScreen::kMaxViews && v->OnScreen(&s.views[s.viewCount])) ++s.viewCount;
  s.waiting = core_->waiting.size();
  s.shows = core_->shownDropped + core_->shown.size();
  // Reset on each call, or an ad that has been answered would still seem to be up.
  s.fullScreen = {};
  if (!core_->waiting.empty()) {
    const Core::WaitingAd& top = core_->waiting.back();
    s.fullScreen.onShow = true;
    s.fullScreen.network = top.network;
    s.fullScreen.kind = top.kind;
    s.fullScreen.serial = top.serial;
  }
  return s;
}

// Reads the lists of the frame thread directly, so call it there. Records still queued from other
// threads are not in it yet.
json OutsideServices::Dump() const {
  json j;
  j["threads"] = settings_.libraryThreads ? "library" : "frame";
  j["admob"] = core_->admob->Dump();
  j["audienceNetwork"] = core_->audience->Dump();
  j["videoNetwork"] = core_->video->Dump();
  j["firebase"] = core_->firebase->Dump();
  j["shown"] = core_->shown;
  j["refusedShows"] = core_->refusedShows.load();
  j["calls"] = core_->calls;
  return j;
}

}  // namespace ct::services

// Stand-ins for the outside services: the AdMob library, the Audience Network library, the
// video-ad network, Firebase (dependency check, Remote Config, Analytics) and the task
// library. Each sits behind an interface shaped like the role the game uses, so a real SDK
// can later be put behind the same interface.
//
// What the stand-ins do comes from ServiceSettings (the --services JSON file, see README):
// fill or no fill per network and ad kind, load latency in milliseconds of the game's
// unscaled clock (so a fixed-step run sees the same outcome at the same frame), whether
// events arrive on a library thread, what the viewer does with a shown ad, the dependency
// status, the fetch outcome and the remote values.
//
// Threads
//   The game calls every operation on the frame thread, except where a library thread runs
//   one of the game's handlers, which may call back into the libraries. Those operations are
//   marked "any thread". Library events are delivered by LibraryThreads: on its worker
//   thread when settings.libraryThreads is set, otherwise by a frame hook at the start of a
//   frame. Banner views and every Audience Network callback always arrive on the frame
//   thread. State that two threads touch is std::atomic; everything else that crosses a
//   thread travels inside a queued job or log line whose ownership moves with it (the
//   producer never touches it after the atomic push).
//   LogLines() hands log lines from any thread to the frame thread's log.
//
// Ownership
//   OutsideServices is a World service (InstallServices). It owns the stand-ins and their
//   thread; ad objects are shared_ptr, held by the game and by queued jobs. Stop() joins the
//   library thread; the game's process-wide ad components call it when they are destroyed,
//   so no handler can run into a destroyed component.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"

namespace ct::services {

// ---------------------------------------------------------------------------------------
// Settings

// What the viewer does with a shown ad (the headless driver's "ad" line sets it). Under Wait
// a shown full-screen ad stays on show, with no callbacks, until OutsideServices::
// AnswerShownAd settles it (the window waits for the player this way).
enum class ViewerAction { Finish, Skip, Fail, Close, Wait };
bool ParseViewerAction(std::string_view text, ViewerAction* out);
const char* ViewerActionName(ViewerAction action);

struct AdKindSettings {
  bool fill = true;    // false: every load fails with "No fill"
  int latencyMs = 0;   // unscaled game milliseconds from a load to its outcome
};

enum class FetchOutcome { Success, Error, Invalid, Throttled, Pending };

struct ServiceSettings {
  bool analyticsAvailable = true;  // false: every analytics call fails with an error
  bool libraryThreads = false;     // deliver library events on a library thread
  ViewerAction viewer = ViewerAction::Finish;  // what the viewer does when the script says nothing

  AdKindSettings admobBanner, admobInterstitial, admobRewarded, admobRewardBasedVideo;
  AdKindSettings fbView, fbInterstitial;
  bool fbInterstitialValid = true;
  float fbPixelsPerUnit = 2;       // screen pixels per Audience Network layout unit
  AdKindSettings videoDefault, videoRewarded;  // latency: from initialise to ready

  int dependencyStatus = 0;        // 0 available; 1..7 the library's other codes
  int dependencyLatencyMs = 0;
  FetchOutcome fetchOutcome = FetchOutcome::Success;
  int64_t throttledUntilMs = 0;    // Unix milliseconds, for a throttled fetch
  int fetchLatencyMs = 0;
  std::map<std::string, std::string> remoteValues;  // what the server holds

  nlohmann::json raw = nlohmann::json::object();  // the whole file

  // Parses the settings text. On a bad file returns false with `error` naming the file,
  // the key and the problem (unknown keys are errors: a typo must not pass unnoticed);
  // `out` is left untouched.
  static bool Parse(std::string_view text, std::string_view fileName, ServiceSettings* out, std::string* error);
  static bool Load(const std::filesystem::path& file, ServiceSettings* out, std::string* error);
};

// ---------------------------------------------------------------------------------------
// Handing work and log lines between threads without locks

// Many producers (any thread), one consumer. Push is a CAS on the head; the consumer takes
// the whole list at once and gets the items in push order.
template <class T>
class HandoffQueue {
 public:
  HandoffQueue() = default;
  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;
  ~HandoffQueue() { Free(head_.exchange(nullptr, std::memory_order_acquire)); }

  void Push(T value) {
    Node* n = new Node{std::move(value), head_.load(std::memory_order_relaxed)};
    while (!head_.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {
    }
  }
  // Consumer only: calls f for every item pushed so far, oldest first.
  template <class F>
  void TakeAll(F&& f) {
    Node* list = head_.exchange(nullptr, std::memory_order_acquire);
    Node* reversed = nullptr;
    while (list) {
      Node* next = list->next;
      list->next = reversed;
      reversed = list;
      list = next;
    }
    while (reversed) {
      Node* next = reversed->next;
      f(reversed->value);
      delete reversed;
      reversed = next;
    }
  }
  bool Empty() const { return head_.load(std::memory_order_acquire) == nullptr; }

 private:
  struct Node {
    T value;
    Node* next;
  };
  static void Free(Node* n) {
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
  }
  std::atomic<Node*> head_{nullptr};
};

// Runs library events (jobs) when they are due, on the library thread or on the frame
// thread, and carries log lines and frame-thread jobs to the frame thread.
class LibraryThreads {
 public:
  explicit LibraryThreads(bool libraryThread);
  ~LibraryThreads();
  LibraryThreads(const LibraryThreads&) = delete;
  LibraryThreads& operator=(const LibraryThreads&) = delete;

  bool OnLibraryThread() const { return libraryThread_; }
  bool IsFrameThread() const { return std::this_thread::get_id() == frameThread_; }

  // Any thread: runs `job` once `delayMs` milliseconds of the game clock have passed, where
  // library events run. Dropped after Stop().
  void Post(int delayMs, std::function<void()> job);
  // The game clock the delays count: the world's unscaled time, set by the frame thread
  // before each Pump. It never goes back. A library thread runs what is due by it, so a
  // load's outcome comes at the same frame on every run, however fast the machine is.
  void SetTime(double unscaledSeconds);
  int64_t NowUs() const { return nowUs_.load(std::memory_order_acquire); }
  // Any thread: runs `job` on the frame thread, at once when called there.
  void OnFrameThread(std::function<void()> job);
  // Any thread: a line for the game's log; written at once on the frame thread, else at the
  // start of the next frame.
  void LogLine(LogLevel level, std::string text);

  // Frame thread, once per frame: runs due jobs (frame mode), frame jobs, and writes the
  // handed-over log lines into `log`.
  void Pump(Log& log);
  // Joins the library thread; posted jobs that have not run are dropped. Idempotent.
  void Stop();
  // After Stop(): drops every queued job and frame job, which may hold what owns this.
  void DropPending();
  // No job waits or runs (for tests that wait on the library thread).
  bool Idle() const { return outstanding_.load(std::memory_order_acquire) == 0; }
  // Test aid, frame thread: returns once the library thread has run every job due by the
  // game clock now (and the zero-delay jobs those post), so a test steps game time and sees
  // the same outcome on every run. Returns at once in frame mode or after Stop().
  void AwaitLibraryPass() const;

 private:
  struct Job {
    int64_t dueUs;  // on the game clock
    std::function<void()> run;
  };
  struct Line {
    LogLevel level;
    std::string text;
  };
  void TakePosted();     // consumer side: posted_ into waiting_
  bool RunDue();         // consumer side: true when a job ran
  void WorkerLoop();

  bool libraryThread_;
  std::thread::id frameThread_;
  HandoffQueue<Job> posted_;
  HandoffQueue<std::function<void()>> frameJobs_;
  HandoffQueue<Line> lines_;
  std::vector<Job> waiting_;  // consumer's own
  std::atomic<int> outstanding_{0};
  std::atomic<int64_t> nowUs_{0};
  std::atomic<uint64_t> passes_{0};  // the library thread's finished passes over what is due
  std::atomic<bool> stop_{false};
  std::thread worker_;
  Log* log_ = nullptr;  // frame thread only
};

// ---------------------------------------------------------------------------------------
// Task library: an asynchronous result whose continuations run where library events run.

enum class TaskStatus { Running, Completed, Faulted, Canceled };

template <class T>
class Task {
 public:
  Task() = default;
  bool Valid() const { return state_ != nullptr; }
  TaskStatus Status() const { return state_ ? state_->status.load(std::memory_order_acquire) : TaskStatus::Running; }
  bool IsCompleted() const { return Status() != TaskStatus::Running; }
  bool IsFaulted() const { return Status() == TaskStatus::Faulted; }
  bool IsCanceled() const { return Status() == TaskStatus::Canceled; }
  // Only once the task is no longer running.
  const T& Result() const { return state_->result; }

  // Runs `next` with this task once it ends, on a library thread (or the frame hook in frame
  // mode). The returned task ends when `next` returns; it is faulted if `next` throws.
  template <class F>
  Task<bool> ContinueWith(F next) const;

  // For the stand-ins: a running task and the means to end it.
  static Task Start(std::shared_ptr<LibraryThreads> threads) {
    Task t;
    t.state_ = std::make_shared<State>();
    t.state_->threads = std::move(threads);
    return t;
  }
  void Finish(TaskStatus status, T result) const {
    state_->result = std::move(result);
    state_->status.store(status, std::memory_order_release);
    if (state_->flags.fetch_or(kDone, std::memory_order_acq_rel) & kHasNext) RunNext(state_);
  }

 private:
  static constexpr int kDone = 1, kHasNext = 2;
  struct State {
    std::atomic<TaskStatus> status{TaskStatus::Running};
    std::atomic<int> flags{0};
    T result{};
    std::function<void()> next;  // set once before kHasNext is published
    std::weak_ptr<LibraryThreads> threads;  // weak: queued jobs hold tasks
  };
  // The queued job holds the state while the continuation waits its turn; the state never
  // holds itself, so a task that never ends (the game quit first) is freed with its queue.
  static void RunNext(const std::shared_ptr<State>& s) {
    if (auto threads = s->threads.lock()) threads->Post(0, [s, fn = std::move(s->next)]() mutable { fn(); });
  }
  std::shared_ptr<State> state_;
};

template <class T>
template <class F>
Task<bool> Task<T>::ContinueWith(F next) const {
  Task<bool> done = Task<bool>::Start(state_->threads.lock());
  std::weak_ptr<State> weak = state_;
  state_->next = [weak, done, next = std::move(next)]() mutable {
    Task self;
    self.state_ = weak.lock();
    if (!self.state_) return;
    try {
      next(self);
      done.Finish(TaskStatus::Completed, true);
    } catch (...) {
      done.Finish(TaskStatus::Faulted, false);  // ends silently, as the library does
    }
  };
  if (state_->flags.fetch_or(kHasNext, std::memory_order_acq_rel) & kDone) RunNext(state_);
  return done;
}

// ---------------------------------------------------------------------------------------
// AdMob

namespace admob {

// Screen positions; the codes are the library's.
enum class AdPosition { Top = 0, Bottom = 1, TopLeft = 2, TopRight = 3, BottomLeft = 4, BottomRight = 5, Center = 6 };
const char* AdPositionName(AdPosition p);

struct AdSize {
  int width = 320, height = 50;  // width -1: the full screen width (smart banner)
  const char* name = "Banner";
  static AdSize Banner() { return {320, 50, "Banner"}; }
  static AdSize MediumRectangle() { return {300, 250, "MediumRectangle"}; }
  static AdSize SmartBanner() { return {-1, 50, "SmartBanner"}; }
};

enum class Gender { Unknown, Male, Female };
struct Date {
  int year = 0, month = 0, day = 0;
};

// A load request. A plain request is the default-constructed one.
struct AdRequest {
  std::vector<std::string> testDevices;
  std::vector<std::string> keywords;
  Gender gender = Gender::Unknown;
  std::optional<Date> birthday;
  std::optional<bool> tagForChildDirectedTreatment;
  std::vector<std::pair<std::string, std::string>> extras;
  nlohmann::json ToJson() const;
  static constexpr const char* kSimulator = "SIMULATOR";
};

struct Reward {
  std::string type;
  double amount = 0;
};

// Event handlers are set on the frame thread before the first load and not replaced
// afterwards (a library thread may be running them); Subscribe(false) stops delivery.
class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetPosition(AdPosition position) = 0;
  virtual void Destroy() = 0;
  virtual std::string Describe() const { return {}; }  // a label for logs and dumps
  // Frame thread, always.
  std::function<void()> OnAdLoaded, OnAdOpening, OnAdClosed, OnAdLeavingApplication;
  std::function<void(const std::string&)> OnAdFailedToLoad;
  std::atomic<bool> subscribed{true};
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;  // any thread
  virtual bool IsLoaded() const = 0;                  // any thread
  virtual void Show() = 0;                            // any thread
  virtual void Destroy() = 0;
  virtual std::string Describe() const { return {}; }  // a label for logs and dumps
  std::function<void()> OnAdLoaded, OnAdOpening, OnAdClosed, OnAdLeavingApplication;
  std::function<void(const std::string&)> OnAdFailedToLoad;
  std::atomic<bool> subscribed{true};
};

class RewardedAd {
 public:
  virtual ~RewardedAd() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;  // any thread
  virtual void Show() = 0;            // any thread
  std::function<void()> OnAdLoaded, OnAdOpening, OnAdClosed;
  std::function<void(const std::string&)> OnAdFailedToLoad, OnAdFailedToShow;
  std::function<void(const Reward&)> OnUserEarnedReward;
};

// The library's single shared reward-based video.
class RewardBasedVideoAd {
 public:
  virtual ~RewardBasedVideoAd() = default;
  virtual void LoadAd(const AdRequest& request, const std::string& adUnitId) = 0;  // any thread
  virtual bool IsLoaded() const = 0;                                              // any thread
  virtual void Show() = 0;                                                        // any thread
  std::function<void()> OnAdLoaded, OnAdOpened, OnAdStarted, OnAdClosed, OnAdLeavingApplication;
  std::function<void(const std::string&)> OnAdFailedToLoad;
  std::function<void(const Reward&)> OnAdRewarded;
  std::atomic<bool> subscribed{false};
};

class MobileAds {
 public:
  virtual ~MobileAds() = default;
  virtual void Initialize(const std::string& appId) = 0;
  virtual std::shared_ptr<BannerView> CreateBannerView(const std::string& adUnitId, AdSize size,
                                                       AdPosition position) = 0;
  virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& adUnitId) = 0;  // any thread
  virtual std::shared_ptr<RewardedAd> CreateRewardedAd(const std::string& adUnitId) = 0;
  virtual RewardBasedVideoAd& RewardBasedVideo() = 0;
};

// Published test ids.
inline constexpr const char* kTestAppId = "ca-app-pub-3940256099942544~3347511713";
inline constexpr const char* kTestBannerId = "ca-app-pub-3940256099942544/6300978111";
inline constexpr const char* kTestInterstitialId = "ca-app-pub-3940256099942544/1033173712";
inline constexpr const char* kTestRewardedId = "ca-app-pub-3940256099942544/5224354917";

}  // namespace admob

// ---------------------------------------------------------------------------------------
// Audience Network (every callback on the frame thread)

namespace audience {

enum class AdViewPosition { Custom = 0, Top = 1, Bottom = 2 };
enum class AdSize { BannerHeight50 = 50, RectangleHeight250 = 250 };

class AdView {
 public:
  virtual ~AdView() = default;
  virtual void Register(GameObject& owner) = 0;  // attach to an object
  virtual void LoadAd() = 0;
  // Shows at a point in layout units; a banner draws 0.4 x screen width by 50, anything
  // else 0.3 x screen width by half its standard height.
  virtual bool Show(double x, double y, bool asBanner) = 0;
  virtual bool Show(AdViewPosition docked) = 0;
  virtual bool Show(double y, double x, double width, double height) = 0;  // at a height
  virtual void Dispose() = 0;
  virtual bool IsValid() const = 0;
  std::function<void()> AdViewDidLoad, AdViewWillLogImpression, AdViewDidClick;
  std::function<void(const std::string&)> AdViewDidFailWithError;
};

class InterstitialAd {
 public:
  virtual ~InterstitialAd() = default;
  virtual void Register(GameObject& owner) = 0;
  virtual void LoadAd() = 0;
  virtual bool Show() = 0;
  virtual void Dispose() = 0;
  virtual bool IsValid() const = 0;
  std::function<void()> InterstitialAdDidLoad, InterstitialAdDidClose, InterstitialAdActivityDestroyed,
      InterstitialAdWillLogImpression, InterstitialAdDidClick;
  std::function<void(const std::string&)> InterstitialAdDidFailWithError;
};

class Library {
 public:
  virtual ~Library() = default;
  virtual void Initialize() = 0;
  virtual std::shared_ptr<AdView> CreateAdView(const std::string& placementId, AdSize size) = 0;
  virtual std::shared_ptr<InterstitialAd> CreateInterstitial(const std::string& placementId) = 0;
  virtual double ConvertPixelsToLayoutUnits(double pixels) const = 0;
  virtual double DeviceWidthInLayoutUnits() const = 0;
};

// The 16:9 image app-install test ad type, used as "<type>#<placement>".
inline constexpr const char* kTestAdTypeImageAppInstall169 = "IMG_16_9_APP_INSTALL";

}  // namespace audience

// ---------------------------------------------------------------------------------------
// Video network

namespace video {

enum class ShowResult { Failed = 0, Skipped = 1, Finished = 2 };
const char* ShowResultName(ShowResult r);

class Library {
 public:
  virtual ~Library() = default;
  virtual bool IsInitialized() const = 0;  // any thread
  virtual void Initialize(const std::string& gameId, bool testMode) = 0;
  virtual bool IsReady() const = 0;                                 // any thread; the default placement
  virtual bool IsReady(const std::string& placementId) const = 0;  // any thread
  virtual void Show() = 0;                                          // the default placement
  // The result arrives where library events run.
  virtual void Show(const std::string& placementId, std::function<void(ShowResult)> resultCallback) = 0;
};

}  // namespace video

// ---------------------------------------------------------------------------------------
// Firebase

namespace firebase {

enum class DependencyStatus {
  Available = 0, UnavailableDisabled = 1, UnavailableInvalid = 2, UnavailableMissing = 3,
  UnavailablePermission = 4, UnavailableUpdateRequired = 5, UnavailableUpdating = 6, UnavailableOther = 7
};
const char* DependencyStatusName(int status);

enum class LastFetchStatus { Success = 0, Failure = 1, Pending = 2 };
enum class FetchFailureReason { Invalid = 0, Throttled = 1, Error = 2 };

// The dependency check; its task runs on a library thread.
class App {
 public:
  virtual ~App() = default;
  virtual Task<int> CheckAndFixDependenciesAsync() = 0;
};

// Any thread.
class RemoteConfig {
 public:
  virtual ~RemoteConfig() = default;
  virtual void SetDefaults(std::vector<std::pair<std::string, std::string>> defaults) = 0;
  virtual Task<bool> FetchAsync(std::chrono::seconds cacheExpiration) = 0;
  virtual int LastFetchStatus() const = 0;       // LastFetchStatus code
  virtual int LastFailureReason() const = 0;     // FetchFailureReason code
  virtual int64_t ThrottledEndTimeMs() const = 0;  // Unix milliseconds
  virtual bool ActivateFetched() = 0;
};

// The platform's default date-time text for a Unix-milliseconds time (UTC).
std::string DateTimeText(int64_t unixMs);

}  // namespace firebase

// The analytics service. LogEvent appends one JSON line {"time": ISO-8601 UTC, "event": name}
// to analytics.jsonl in the data folder; it throws std::runtime_error when the service is
// unavailable (callers catch and log). Frame thread; the setters also run from any thread
// through OutsideServices, which moves them to the frame thread.
class Analytics {
 public:
  Analytics(std::filesystem::path file, bool available);

  void LogEvent(std::string_view name);
  void SetAvailable(bool available) { available_ = available; }
  bool IsAvailable() const { return available_; }
  // Sent, in order: the newest kMaxRecorded (a long session keeps no more; the file has them all).
  const std::vector<std::string>& Events() const { return events_; }
  static constexpr size_t kMaxRecorded = 512;
  const std::filesystem::path& File() const { return file_; }

  void SetAnalyticsCollectionEnabled(bool enabled) { collectionEnabled_ = enabled; }
  void SetUserProperty(const std::string& name, const std::string& value) { userProperties_[name] = value; }
  void SetUserId(const std::string& id) { userId_ = id; }
  void SetMinimumSessionDuration(std::chrono::milliseconds d) { minimumSession_ = d; }
  void SetSessionTimeoutDuration(std::chrono::milliseconds d) { sessionTimeout_ = d; }
  nlohmann::json Settings() const;

  static constexpr const char* kUserPropertySignUpMethod = "sign_up_method";

 private:
  std::filesystem::path file_;
  bool available_;
  std::vector<std::string> events_;
  std::optional<bool> collectionEnabled_;
  std::map<std::string, std::string> userProperties_;
  std::optional<std::string> userId_;
  std::optional<std::chrono::milliseconds> minimumSession_, sessionTimeout_;
};

// The viewer's next action and the record of every ad request the game's screens made (for
// dumps and tests). The action is read when an ad is shown, which can be on a library
// thread, so it lives in a shared atomic cell.
class AdRecorder {
 public:
  // The newest kMaxRecorded requests, oldest first (a long session keeps no more).
  static constexpr size_t kMaxRecorded = 512;
  void Request(std::string_view what) {
    if (requests_.size() >= kMaxRecorded)  // the oldest tenth goes at once, not one a request
      requests_.erase(requests_.begin(), requests_.begin() + kMaxRecorded / 10);
    requests_.emplace_back(what);
  }
  const std::vector<std::string>& Requests() const { return requests_; }

  // The action for the next ad shown; it applies once, then the default is back. An ad
  // already waiting on show is answered through OutsideServices::AnswerShownAd instead.
  void SetViewerAction(ViewerAction action) { cell_->pending.store(static_cast<int>(action)); }
  ViewerAction TakeViewerAction() { return cell_->Take(); }  // any thread
  void SetDefaultViewerAction(ViewerAction action) { cell_->fallback.store(static_cast<int>(action)); }

  struct Cell {
    std::atomic<int> pending{-1};
    std::atomic<int> fallback{0};
    ViewerAction Take() {
      int a = pending.exchange(-1);
      return static_cast<ViewerAction>(a < 0 ? fallback.load() : a);
    }
  };
  std::shared_ptr<Cell> SharedCell() const { return cell_; }

 private:
  std::vector<std::string> requests_;
  std::shared_ptr<Cell> cell_ = std::make_shared<Cell>();
};

// What the stand-ins have on screen, for a front end to draw. Fixed capacity: reading it
// allocates nothing. Views beyond kMaxViews are left out.
struct AdsOnScreen {
  enum class Place {
    AdMobPosition,  // AdMob: `position` is the AdPosition code; width x height in dp (width -1: full width)
    Point,          // Audience Network at x, y; x, y, width, height in layout units
    DockedTop,      // Audience Network docked: full width, height in layout units
    DockedBottom,
  };
  struct View {
    const char* network = "";  // "admob" or "audienceNetwork"
    bool rectangle = false;    // a medium rectangle, else a banner
    Place place = Place::AdMobPosition;
    int position = 0;
    double x = 0, y = 0, width = 0, height = 0;
  };
  static constexpr size_t kMaxViews = 8;
  std::array<View, kMaxViews> views{};
  size_t viewCount = 0;

  // The full-screen ad waiting on show (the latest when several wait).
  struct FullScreen {
    bool onShow = false;
    const char* network = "";  // "admob", "audienceNetwork", "videoNetwork"
    const char* kind = "";     // "interstitial", "rewarded", "rewardBasedVideo", "video"
    uint64_t serial = 0;       // its place among the full-screen shows, from 1
    bool Rewarded() const;
  } fullScreen;
  size_t waiting = 0;  // full-screen ads waiting for an answer
  uint64_t shows = 0;  // full-screen ads shown so far, waiting or settled
};

// ---------------------------------------------------------------------------------------
// The stand-ins together: a World service.

class OutsideServices {
 public:
  OutsideServices(World& world, const ServiceSettings& settings);
  ~OutsideServices();

  // The world's services; installs the defaults (with the world's Analytics and AdRecorder,
  // created if missing) when none are installed.
  static OutsideServices& Of(World& world);

  admob::MobileAds& AdMob();
  audience::Library& AudienceNetwork();
  video::Library& VideoNetwork();
  firebase::App& FirebaseApp();
  firebase::RemoteConfig& RemoteConfig();
  // Any thread: analytics settings reach the world's Analytics on the frame thread.
  void Analytics(std::function<void(services::Analytics&)> call);

  LibraryThreads& Threads();
  void Stop() { Threads().Stop(); }
  const ServiceSettings& Settings() const { return settings_; }

  // Everything the stand-ins were asked to do and what is on screen because of it.
  nlohmann::json Dump() const;

  // Frame thread. Settles the full-screen ad waiting on show (the latest, when several
  // wait) as an immediate show with `action` would have: an interstitial closes with its
  // close callbacks; a rewarded ad finishes (reward, then close), skips, fails or closes.
  // False when no ad waits, or for Wait (which answers nothing).
  bool AnswerShownAd(ViewerAction action);
  // Frame thread: the banner and rectangle views visible now and the full-screen ad on show.
  // The reference stays valid until the next call; allocates nothing.
  const AdsOnScreen& OnScreen() const;

  struct Core;  // shared with the ad objects and queued jobs

 private:
  World* world_;
  ServiceSettings settings_;
  std::shared_ptr<Core> core_;
};

// Installs Analytics (analytics.jsonl in dataDir), AdRecorder and OutsideServices built
// from the settings into the world, replacing any installed before. Frame thread, before
// the boot scene opens.
void InstallServices(World& world, const ServiceSettings& settings, const std::filesystem::path& dataDir);

}  // namespace ct::services

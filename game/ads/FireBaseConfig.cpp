/*
 * Brings up Firebase at start and fetches the remote configuration. The registered component
 * copies the ad ids into a table of defaults, has the dependencies checked, and in the
 * continuation sets the defaults, starts a fetch and switches analytics on. FetchComplete then
 * activates the fetched values and raises the ad-id holder's Status flag. The continuations use
 * this object, so its destruction stops the outside services.
 */
#include "game/ads/FireBaseConfig.h"

#include <exception>

#include "game/ads/Switchboard.h"

namespace ct::game {

using namespace services::firebase;

// Searches the loaded scenes only while nothing is registered, and keeps the one found alive
// across loads. Without a current world it returns null at once.
FireBaseConfig* FireBaseConfig::Instance() {
  if (!_instance) {
    World* w = World::Current();
    if (!w) return nullptr;
    if (FireBaseConfig* found = w->FindFirst<FireBaseConfig>()) {
      _instance = found;
      w->KeepAliveAcrossLoads(found->GetGameObject());
    }
  }
  return _instance.Live();
}

void FireBaseConfig::OnCreate() {
  // Stored first, before any continuation that needs the services can be started.
  services_ = &services::OutsideServices::Of(GetWorld());
  if (!_instance) {
    _instance = this;
    GetWorld().KeepAliveAcrossLoads(GetGameObject());
  } else if (_instance.Get() != this) {
    // A duplicate removes its own game object; the registered one carries on.
    GetGameObject().Destroy();
  }
}

void FireBaseConfig::OnFirstFrame() {
  // A surplus component must not start a second check and fetch, so only the registered one goes
  // on.
  if (_instance.Get() == this) FireBaseInitilization();
}

// Stops the services when the registered component goes, or when none is registered. A duplicate's
// end leaves them running.
void FireBaseConfig::OnDestroy() {
  if (_instance.Get() == this || !_instance)
    if (auto* s = GetWorld().Service<services::OutsideServices>()) s->Stop();
}

void FireBaseConfig::Say(LogLevel level, std::string text) { Services().Threads().LogLine(level, std::move(text)); }

// Builds the values remote config falls back on for keys the server does not supply: the screen
// and placement switches, all "true", then the ids from the holder. Keys are case-sensitive, so
// "Admobbanner" and "AdmobBanner" are two separate entries.
std::vector<std::pair<std::string, std::string>> FireBaseConfig::DefaultsTable(const adInitialize& a) {
  std::vector<std::pair<std::string, std::string>> t;
  for (const char* key : {"MainMenu", "SettingPanel", "Store", "MapSelection", "levelPanel", "Loading", "GameWin",
                          "GameFail", "FacebookBanner", "Admobbanner", "Native_Exit", "Native_GameWin",
                          "Native_GameFail", "Native_Pause", "Native_MainPanel", "Native_splash", "Native_MapPanel",
                          "Native_LevelPanel", "Native_Setting", "GamePause", "ExitPanel", "AdmobBanner"})
    t.emplace_back(key, "true");
  t.emplace_back("APPID", a.AppID);
  t.emplace_back("AdmobebannerID", a.BannerId);
  t.emplace_back("Interstitial", a.InterstitialId);
  t.emplace_back("SplashInterstitial", a.SplashInterstitial);
  t.emplace_back("LoadingInterstitial", a.LoadinInterstitial);
  t.emplace_back("CompleteInterstitial", a.CompleteInterstitial);
  t.emplace_back("PauseInterstitial", a.PauseInterstitial);
  t.emplace_back("AdmobRewarded", a.admobRewardedVideo);
  t.emplace_back("AdmobRect", a.AdmobRect);
  t.emplace_back("AdmobRect1", a.AdmobRect1);
  t.emplace_back("videonet", a.videoid);
  t.emplace_back("FbBanner", a.FbBanner);
  t.emplace_back("FbRect", a.FbRect);
  t.emplace_back("FbInterstitial", a.FbInterstitial);
  return t;
}

void FireBaseConfig::FireBaseInitilization() {
  try {
    adInitialize* ids = adInitialize::Instance.Get();
    // Without the holder there are neither ids for the defaults nor a Status flag to raise, so the
    // start is given up.
    if (!ids) throw std::runtime_error("no ad-id holder is registered");
    // The ids are fixed once the holder is created; the copy goes with the continuation.
    auto table = DefaultsTable(*ids);
    // Must be stored before the chain starts, because FetchComplete reads it at the end of that
    // chain.
    status_.store(&ids->Status);
    // The continuation owns the table and a copy of isDebugLog, so changing that setting later
    // does not affect a start already under way.
    Services().FirebaseApp().CheckAndFixDependenciesAsync().ContinueWith(
        [this, debug = isDebugLog, table = std::move(table)](const services::Task<int>& task) {
          int status = task.Result();
          dependencyStatus = status;
          // Any status but Available ends the start here: no defaults, no fetch, no analytics, and
          // Status is not raised.
          if (status != static_cast<int>(DependencyStatus::Available)) {
            if (debug)
              Say(LogLevel::Error,
                  std::string("Could not resolve all Firebase dependencies: ") + DependencyStatusName(status));
            return;
          }
          // The defaults go in before the fetch begins, so every key in the table has a value even
          // if the fetch fails.
          Services().RemoteConfig().SetDefaults(table);
          Say(LogLevel::Info, "Remote config ready!");
          FetchDataAsync();
          if (debug) Say(LogLevel::Info, "Enabling data collection.");
          Services().Analytics([](services::Analytics& a) { a.SetAnalyticsCollectionEnabled(true); });
          if (debug) Say(LogLevel::Info, "Set user properties.");
          Services().Analytics([](services::Analytics& a) {
            a.SetUserProperty(services::Analytics::kUserPropertySignUpMethod, "Google");
            a.SetUserId("User");
            a.SetMinimumSessionDuration(std::chrono::seconds(10));
            a.SetSessionTimeoutDuration(std::chrono::minutes(30));
          });
        });
  } catch (const std::exception& e) {
    // Logged only with isDebugLog set; otherwise a failed start passes silently.
    if (isDebugLog) GetLog().Error(std::string("Exception Generated") + e.what());
  }
}

// Repeats the fetch alone, without setting the defaults again. If the start never stored the
// holder's flag, a successful fetch still activates its values but raises nothing.
void FireBaseConfig::FetchFireBase() { FetchDataAsync(); }

services::Task<bool> FireBaseConfig::FetchDataAsync() {
  Say(LogLevel::Info, "Fetching data...");
  // A cache age of zero makes remote config ask the server instead of accepting values fetched
  // earlier.
  services::Task<bool> fetch = Services().RemoteConfig().FetchAsync(std::chrono::seconds(0));
  return fetch.ContinueWith([this](const services::Task<bool>& t) { FetchComplete(t); });
}

// The task's outcome is only logged. What happens next depends on the status that remote config
// itself reports.
void FireBaseConfig::FetchComplete(const services::Task<bool>& fetchTask) {
  // Canceled and faulted are asked first, so the success line is left for a task that is neither.
  if (fetchTask.IsCanceled())
    Say(LogLevel::Info, "Fetch canceled.");
  else if (fetchTask.IsFaulted())
    Say(LogLevel::Info, "Fetch encountered an error.");
  else if (fetchTask.IsCompleted())
    Say(LogLevel::Info, "Fetch completed successfully!");

  auto& config = Services().RemoteConfig();
  switch (static_cast<LastFetchStatus>(config.LastFetchStatus())) {
    case LastFetchStatus::Pending:
      Say(LogLevel::Info, "Latest Fetch call still pending.");
      return;
    case LastFetchStatus::Failure:
      switch (static_cast<FetchFailureReason>(config.LastFailureReason())) {
        case FetchFailureReason::Error:
          Say(LogLevel::Info, "Fetch failed for unknown reason ");
          break;
        case FetchFailureReason::Throttled:
          Say(LogLevel::Info, "Fetch throttled until " + DateTimeText(config.ThrottledEndTimeMs()));
          break;
        case FetchFailureReason::Invalid:
          break;
      }
      // After a failure nothing is activated and Status keeps its value, whatever the reason was.
      return;
    case LastFetchStatus::Success:
      // Activation comes before the flag, so code that waits for Status finds the fetched values
      // already in force.
      config.ActivateFetched();
      if (auto* status = status_.load()) status->store(true);
      return;
  }
}

}  // namespace ct::game

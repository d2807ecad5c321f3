// Remote configuration and analytics start-up, once per process from the first frame of the
// registered FireBaseConfig: the dependency check, the remote-configuration defaults, a
// fetch, and the analytics settings.
//
// Threads: the dependency check's continuation and FetchComplete run on a library thread.
// They touch only the services, log lines handed to the frame thread, dependencyStatus and
// Status of the ad-id holder (both atomic); the ids they register are copied on the frame
// thread before the check starts, so no component field is read there. When the registered
// instance is destroyed it stops the library thread first.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Core.h"
#include "game/common/Instance.h"
#include "services/Services.h"

namespace ct::game {

class adInitialize;

class FireBaseConfig : public Component {
 public:
  CT_COMPONENT(FireBaseConfig)
  static inline Registered<FireBaseConfig> _instance{"FireBaseConfig"};
  static FireBaseConfig* Instance();

  std::atomic<int> dependencyStatus{static_cast<int>(services::firebase::DependencyStatus::UnavailableOther)};
  bool isDebugLog = false;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  void FireBaseInitilization();
  void FetchFireBase();
  services::Task<bool> FetchDataAsync();
  void FetchComplete(const services::Task<bool>& fetchTask);

  // The 36 defaults in their order, with the ids of `ids`.
  static std::vector<std::pair<std::string, std::string>> DefaultsTable(const adInitialize& ids);

 private:
  void Say(LogLevel level, std::string text);  // any thread
  services::OutsideServices& Services() const { return *services_.load(); }
  std::atomic<services::OutsideServices*> services_{nullptr};
  std::atomic<std::atomic<bool>*> status_{nullptr};  // Status of the ad-id holder
};

}  // namespace ct::game

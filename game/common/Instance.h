// How the game reaches its process-wide components (SaveManager, SoundManager, AdsManager,
// VideoAdsManager, ADCalling, FireBaseConfig, GoogleMobileAdsManager), and the one rule for
// a missing one.
//
// Layering
//   Engine only. Each component keeps its own registration rule (first one wins, newest
//   wins, find the first in the loaded scenes) in its own OnCreate or accessor; this holds
//   the registered reference and nothing else.
//
// Ownership
//   The holder is a static of the component's class and owns nothing: it reads empty once
//   the registered object is destroyed.
//
// The rule for a missing instance
//   Live() is the accessor for use: it returns the registered instance, or, when none lives,
//   writes one error line naming the component to the current world's log and returns null,
//   and the step that needed it does not run. The line is written once until an instance
//   is registered again, so a per-frame caller does not flood the log. `->` and `*` are for
//   code that cannot go on without it (a reference to the record): they throw
//   MissingInstance with the same text, and the engine's guard around every component call
//   logs it. Either way: a logged error, never a null dereference, never a silent skip.
//   Get() only answers whether one lives (registration, dumps, tests) and says nothing.
//
// Threads
//   Frame thread. Library threads do not read these holders.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/core/Core.h"

namespace ct::game {

class MissingInstance : public std::logic_error {
 public:
  explicit MissingInstance(const char* component) : std::logic_error(Text(component)) {}
  // "No live AdsManager: ..." — the line Live() logs and the exception carries.
  static std::string Text(const char* component) {
    return std::string("No live ") + component +
           ": the boot scene creates it and it lives for the whole run; the step that needs it is skipped";
  }
};

template <class T>
class Registered {
 public:
  explicit constexpr Registered(const char* component) : component_(component) {}
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

  Registered& operator=(T* instance) {
    ref_ = instance;
    if (instance) reportedTo_ = nullptr;
    return *this;
  }
  void Reset() { ref_.Reset(); }

  // Whether one lives; silent.
  T* Get() const { return ref_.Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const T* other) const { return Get() == other; }

  // The accessor: the instance, or null after logging the missing one.
  T* Live() const {
    if (T* t = ref_.Get()) return t;
    World* w = World::Current();
    if (w && reportedTo_ != w) {
      reportedTo_ = w;
      w->GetLog().Error(MissingInstance::Text(component_));
    }
    return nullptr;
  }
  T& operator*() const {
    if (T* t = ref_.Get()) return *t;
    throw MissingInstance(component_);
  }
  T* operator->() const { return &operator*(); }

  const char* Component() const { return component_; }

 private:
  const char* component_;
  Ref<T> ref_;
  mutable const World* reportedTo_ = nullptr;  // the world told last; each world is told once
};

}  // namespace ct::game

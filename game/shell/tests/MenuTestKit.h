// Small helpers the menu, map and shop tests share: a store prepared before boot, and
// looking at the menu scene's objects by name.
#pragma once

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
#include "game/shell/Helper.h"
#include "services/Services.h"
#include "tests/support/TestSession.h"

namespace ct::testing {

// Writes to the data folder's store before a session opens it.
inline void Preset(const TempDir& dir, const std::function<void(PrefStore&)>& fill) {
  std::string error;
  auto prefs = SqlitePrefStore::Open(dir.Path() / "prefs.db", &error);
  ASSERT_TRUE(prefs) << error;
  fill(*prefs);
}

// Stores a save record with the given changes from the defaults.
inline void PresetRecord(const TempDir& dir, const std::function<void(game::SaveState&)>& change) {
  game::SaveState s;
  change(s);
  Preset(dir, [&](PrefStore& p) { p.SetString("save", game::Helper::Serialize(s)); });
}

// An object of the active scene by name, shown or not; fails the test when missing.
inline GameObject& Obj(World& w, const std::string& name) {
  GameObject* g = w.ActiveScene() ? w.ActiveScene()->FindObject(name) : nullptr;
  if (!g) throw std::runtime_error("no object named " + name);
  return *g;
}
inline bool Shown(World& w, const std::string& name) { return Obj(w, name).ActiveInHierarchy(); }
template <class T>
T& Comp(World& w, const std::string& name) {
  T* t = Obj(w, name).GetComponent<T>();
  if (!t) throw std::runtime_error("object " + name + " lacks the component");
  return *t;
}

inline const std::vector<std::string>& Events(World& w) { return w.Service<services::Analytics>()->Events(); }
inline const std::vector<std::string>& AdRequests(World& w) { return w.Service<services::AdRecorder>()->Requests(); }

// The entries added to a log-like list since a mark.
inline std::vector<std::string> Since(const std::vector<std::string>& list, size_t mark) {
  return {list.begin() + static_cast<long>(std::min(mark, list.size())), list.end()};
}

}  // namespace ct::testing

// A headless game with chosen outside-service settings and ad settings, and small looks
// into its log and dump.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/AdSettings.h"
#include "services/Services.h"
#include "tests/support/TestSession.h"

namespace ct::testing {

struct AdsGame {
  TempDir dir;
  std::unique_ptr<TestSession> session;

  explicit AdsGame(const services::ServiceSettings& settings = {},
                   const std::function<void(content::AdSettings&)>& adjust = {}) {
    Open(settings, adjust);
  }
  // A new session on the same data folder (the next launch).
  void Open(const services::ServiceSettings& settings = {},
            const std::function<void(content::AdSettings&)>& adjust = {}) {
    session.reset();
    session = std::make_unique<TestSession>(dir.Path());
    World& w = session->GetWorld();
    services::InstallServices(w, settings, dir.Path());
    content::AdSettings ads;
    if (adjust) adjust(ads);
    w.SetService(std::make_unique<content::AdSettings>(ads));
  }
  World& W() { return session->GetWorld(); }
  app::Session& S() { return **session; }
  void Boot() { ASSERT_TRUE(S().Boot()); }
  void ToMenu() { session->BootToMenu(); }
  void Frames(int n) { S().Frames(n); }
  // Steps frames until `done` holds, at most `maxFrames` of game time. With library threads
  // each frame also waits for the library thread to run what the game clock has made due, so
  // the outcome is the same on every run.
  bool FramesUntil(const std::function<bool()>& done, int maxFrames = 600) {
    auto& threads = services::OutsideServices::Of(W()).Threads();
    threads.AwaitLibraryPass();  // what the frames before made due has run, before the first look
    for (int i = 0; !done(); ++i) {
      if (i == maxFrames) return false;
      S().Frames(1);
      threads.AwaitLibraryPass();
    }
    return true;
  }
  nlohmann::json Ads() { return S().Dump()["ads"]; }
  nlohmann::json Services() { return S().Dump()["services"]; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (auto& e : session->GetWorld().GetLog().Entries()) out.push_back(e.text);
    return out;
  }
  bool Logged(const std::string& line) const { return session->GetWorld().GetLog().Contains(line); }
  // Full-screen ads shown as "network/kind", in order.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    nlohmann::json ads = Ads();
    for (auto& s : ads["shown"]) out.push_back(s["network"].get<std::string>() + "/" + s["kind"].get<std::string>());
    return out;
  }
};

}  // namespace ct::testing

// A headless game in a fresh data folder for tests: the same Session the driver runs.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/ui/UI.h"

namespace ct::testing {

// A data folder of its own under the system's temp folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("ctops-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestSession {
 public:
  explicit TestSession(const std::filesystem::path& dataDir, app::SessionOptions options = {}) {
    options.dataDir = dataDir;
    std::string error;
    session_ = app::Session::Create(options, &error);
    if (!session_) ADD_FAILURE() << "session: " << error;
  }
  app::Session& operator*() { return *session_; }
  app::Session* operator->() { return session_.get(); }
  World& GetWorld() { return session_->GetWorld(); }

  // Boots and runs until the main menu is up.
  void BootToMenu() {
    ASSERT_TRUE(session_->Boot());
    session_->RunSeconds(3.5f);
    ASSERT_EQ(GetWorld().ActiveSceneName(), "MainMenu");
  }
  void Press(const std::string& handler, const std::string& arg = {}) {
    PressResult r = PressByHandler(GetWorld(), handler, arg);
    ASSERT_TRUE(r.ok) << r.error;
  }
  void Slide(const std::string& handler, float value) {
    PressResult r = SlideByHandler(GetWorld(), handler, value);
    ASSERT_TRUE(r.ok) << r.error;
  }
  nlohmann::json Dump() { return session_->Dump(); }

 private:
  std::unique_ptr<app::Session> session_;
};

}  // namespace ct::testing

// A mission drawn in a window, for the benches that measure the window's frame: a window
// without vsync, the renderer, and the game booted to its menu (BootToMenu), then into CT_Aztec
// at a level, its first frames played.
// Needs a display: run the benches under xvfb-run (scripts/with-display).
#pragma once

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/Session.h"
#include "bench/BenchSession.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"
#include "render/Render.h"

namespace ct::bench {

struct WindowMission {
  std::filesystem::path dataDir;
  std::unique_ptr<render::GlWindow> window;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<app::Session> session;
  bool ok = false;  // false, with the reason on stderr, when there is no display, GL or mission

  WindowMission(const char* bench, int aztecLevel) {
    std::string error;
    render::WindowOptions wo;
    wo.vsync = false;
    window = render::GlWindow::Open(wo, &error);
    if (window) renderer = render::Renderer::Create(&error);
    if (!renderer) {
      std::cerr << bench << " bench: " << error << "\n";
      return;
    }
    session = BootToMenu(bench, &dataDir);
    if (!session) return;
    game::MapManager::mission_number_aztec = aztecLevel;
    if (!session->GetWorld().OpenScene(game::kSceneAztec)) {
      std::cerr << bench << " bench: CT_Aztec did not open\n";
      return;
    }
    session->Frames(10);
    ok = true;
  }
  ~WindowMission() {
    session.reset();
    std::error_code ec;
    if (!dataDir.empty()) std::filesystem::remove_all(dataDir, ec);
  }
  WindowMission(const WindowMission&) = delete;
  WindowMission& operator=(const WindowMission&) = delete;
};

}  // namespace ct::bench

// A game booted to its main menu in a data folder of the bench's own, as a player's first
// start leaves it: the benches that measure a mission open it from there.
#pragma once

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/Session.h"

namespace ct::bench {

// Null, with the reason on stderr, when the game cannot start; `dataDir` is the folder to
// remove at the end either way.
inline std::unique_ptr<app::Session> BootToMenu(const char* bench, std::filesystem::path* dataDir) {
  *dataDir = std::filesystem::temp_directory_path() / (std::string("ctops-") + bench + "-bench-" + std::to_string(getpid()));
  app::SessionOptions options;
  options.dataDir = *dataDir;
  std::string error;
  std::unique_ptr<app::Session> session = app::Session::Create(options, &error);
  if (!session || !session->Boot()) {
    std::cerr << bench << " bench: " << (session ? "the boot scene could not be opened" : error) << "\n";
    return nullptr;
  }
  session->RunSeconds(4);  // the splash's wait and the menu's load
  return session;
}

}  // namespace ct::bench

// Runs a sample script of scripts/examples in a test session, as the driver would, and
// returns the dumps its `dump` lines wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "content/Content.h"
#include "tests/support/TestSession.h"

namespace ct::testing {

inline std::filesystem::path ExampleScript(const char* name) {
  // The content folder is <repo>/content/data.
  return content::DefaultContentDir().parent_path().parent_path() / "scripts" / "examples" / name;
}

inline std::vector<nlohmann::json> RunExample(TestSession& s, const char* name) {
  const std::filesystem::path file = ExampleScript(name);
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  app::ScriptError error;
  auto lines = app::ParseScript(text.str(), file.string(), &error);
  EXPECT_TRUE(lines) << error.message;
  if (!lines) return {};
  std::ostringstream dumps;
  EXPECT_TRUE(app::RunScript(*s, *lines, file.string(), dumps, &error)) << error.message;
  // Dumps are pretty-printed JSON documents one after another.
  std::vector<nlohmann::json> out;
  const std::string all = dumps.str();
  for (size_t pos = 0, next; (next = all.find("\n}\n", pos)) != std::string::npos; pos = next + 3)
    out.push_back(nlohmann::json::parse(all.substr(pos, next + 2 - pos)));
  return out;
}

}  // namespace ct::testing

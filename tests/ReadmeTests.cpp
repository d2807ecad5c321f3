// The README's account of the dump is the dump: the keys it lists are the keys a headless
// dump has, in the menu and in a mission.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "game/common/Common.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::testing;

namespace {

std::string Readme() {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "README.md");
  return {std::istreambuf_iterator<char>(in), {}};
}

// The top-level names in backticks between two phrases of the README's dump paragraph.
std::set<std::string> Listed(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from);
  size_t b = a == std::string::npos ? a : text.find(to, a);
  EXPECT_NE(b, std::string::npos) << "the README no longer says '" << from << "' ... '" << to << "'";
  if (b == std::string::npos) return {};
  std::string part = text.substr(a, b - a);
  // Parenthesised remarks name inner fields (`zoomDistance`), not dump keys.
  std::string flat;
  int depth = 0;
  for (char c : part) {
    depth += c == '(';
    if (depth == 0) flat += c;
    depth -= c == ')' && depth > 0;
  }
  std::set<std::string> out;
  std::regex name("`([A-Za-z]+)`");
  for (std::sregex_iterator it(flat.begin(), flat.end(), name), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

std::set<std::string> Keys(const nlohmann::json& j) {
  std::set<std::string> out;
  for (auto& [k, v] : j.items())
    if (!v.is_null()) out.insert(k);  // a key with nothing in it (no mission here) is not there
  return out;
}

}  // namespace

TEST(Readme, TheDumpKeysItListsAreTheDumpsKeys) {
  const std::string text = Readme();
  ASSERT_FALSE(text.empty());
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  EXPECT_EQ(Listed(text, "A dump holds", "; in a scene with a player"), Keys(s.Dump()));

  s.GetWorld().LoadScene(game::kSceneAztec);
  for (int i = 0; i < 600 && s.GetWorld().ActiveSceneName() != game::kSceneAztec; ++i) s->Frames(1);
  s->Frames(3);
  std::set<std::string> mission = Keys(s.Dump());
  for (const std::string& k : Listed(text, "; in a scene with a player", "See\n`docs/driver.md`"))
    EXPECT_TRUE(mission.count(k)) << "the README lists '" << k << "', a mission's dump has no such key";
}

#include "content/Level.h"

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ct::content {

namespace {

using nlohmann::json;

// Thrown inside the checker with the JSON path of the offending value.
struct LevelError {
  std::string path;
  std::string what;
};

std::string LineColumn(const std::string& text, size_t byte) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return fmt::format("{}:{}", line, col);
}

const json& Need(const json& obj, const char* key, const std::string& path) {
  if (!obj.is_object() || !obj.contains(key)) throw LevelError{path, fmt::format("missing \"{}\"", key)};
  return obj[key];
}

float Number(const json& v, const std::string& path) {
  if (!v.is_number()) throw LevelError{path, "expected a number"};
  double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > 1e6) throw LevelError{path, "number out of range"};
  return static_cast<float>(d);
}

std::string Text(const json& v, const std::string& path) {
  if (!v.is_string()) throw LevelError{path, "expected a text"};
  return v.get<std::string>();
}

Vec3 Vector(const json& v, const std::string& path) {
  if (!v.is_array() || v.size() != 3) throw LevelError{path, "expected [x, y, z]"};
  return Vec3(Number(v[0], path + "/0"), Number(v[1], path + "/1"), Number(v[2], path + "/2"));
}

Vec3 Size(const json& v, const std::string& path) {
  Vec3 s = Vector(v, path);
  if (s.x <= 0 || s.y <= 0 || s.z <= 0) throw LevelError{path, "sizes must be above 0"};
  return s;
}

float OptNumber(const json& obj, const char* key, float def, const std::string& path) {
  return obj.contains(key) ? Number(obj[key], path + "/" + key) : def;
}

std::string OptText(const json& obj, const char* key, const std::string& def, const std::string& path) {
  return obj.contains(key) ? Text(obj[key], path + "/" + key) : def;
}

void CheckKeys(const json& obj, std::initializer_list<const char*> allowed, const std::string& path) {
  if (!obj.is_object()) throw LevelError{path, "expected an object"};
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : allowed) known = known || it.key() == k;
    // A typo would silently drop content; refuse names we do not know ("_" starts a comment).
    if (!known && it.key().rfind('_', 0) != 0) throw LevelError{path + "/" + it.key(), "unknown field"};
  }
}

LevelData Check(const json& j, const std::string& file) {
  LevelData l;
  l.file = file;
  CheckKeys(j, {"map", "level", "title", "blocks", "playerStart", "routes", "npcs", "civilians", "bomb", "goal",
                "spawnPoints"},
            "");
  l.map = Text(Need(j, "map", ""), "/map");
  if (l.map != "CT_Aztec" && l.map != "CT_Italy" && l.map != "Survival")
    throw LevelError{"/map", "must be \"CT_Aztec\", \"CT_Italy\" or \"Survival\""};
  const json& lv = Need(j, "level", "");
  if (!lv.is_number_integer() || lv.get<int64_t>() < 1 || lv.get<int64_t>() > 99)
    throw LevelError{"/level", "expected a whole number from 1 to 99"};
  l.level = lv.get<int>();
  l.title = OptText(j, "title", "", "");

  const json& blocks = Need(j, "blocks", "");
  if (!blocks.is_array() || blocks.empty()) throw LevelError{"/blocks", "expected a list of at least one block"};
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string p = fmt::format("/blocks/{}", i);
    const json& b = blocks[i];
    CheckKeys(b, {"type", "center", "size", "yaw", "material"}, p);
    LevelBlock block;
    std::string type = Text(Need(b, "type", p), p + "/type");
    if (type == "floor") block.kind = BlockKind::Floor;
    else if (type == "box") block.kind = BlockKind::Box;
    else if (type == "wall") block.kind = BlockKind::Wall;
    else if (type == "ramp") block.kind = BlockKind::Ramp;
    else throw LevelError{p + "/type", "must be floor, box, wall or ramp"};
    block.center = Vector(Need(b, "center", p), p + "/center");
    block.size = Size(Need(b, "size", p), p + "/size");
    block.yaw = OptNumber(b, "yaw", 0, p);
    block.material = OptText(b, "material", type == "floor" ? "ground" : "concrete", p);
    l.blocks.push_back(block);
  }

  const json& start = Need(j, "playerStart", "");
  CheckKeys(start, {"position", "yaw"}, "/playerStart");
  l.playerStart = Vector(Need(start, "position", "/playerStart"), "/playerStart/position");
  l.playerYaw = OptNumber(start, "yaw", 0, "/playerStart");

  if (j.contains("routes")) {
    const json& routes = j["routes"];
    if (!routes.is_object()) throw LevelError{"/routes", "expected an object of named point lists"};
    for (auto it = routes.begin(); it != routes.end(); ++it) {
      std::string p = "/routes/" + it.key();
      if (!it->is_array() || it->size() < 2) throw LevelError{p, "a route needs at least two points"};
      std::vector<Vec3> pts;
      for (size_t i = 0; i < it->size(); ++i) pts.push_back(Vector((*it)[i], fmt::format("{}/{}", p, i)));
      l.routes[it.key()] = std::move(pts);
    }
  }

  std::set<std::string> names;
  auto uniqueName = [&](const std::string& name, const std::string& p) {
    if (!names.insert(name).second) throw LevelError{p + "/name", fmt::format("the name \"{}\" is used twice", name)};
  };
  if (j.contains("npcs")) {
    const json& npcs = j["npcs"];
    if (!npcs.is_array()) throw LevelError{"/npcs", "expected a list"};
    for (size_t i = 0; i < npcs.size(); ++i) {
      std::string p = fmt::format("/npcs/{}", i);
      CheckKeys(npcs[i], {"name", "template", "faction", "position", "yaw", "route"}, p);
      LevelNpc n;
      n.name = OptText(npcs[i], "name", fmt::format("npc{}", i + 1), p);
      uniqueName(n.name, p);
      n.templ = OptText(npcs[i], "template", "soldier", p);
      n.faction = OptText(npcs[i], "faction", "enemy", p);
      if (n.faction != "enemy" && n.faction != "ally" && n.faction != "civilian")
        throw LevelError{p + "/faction", "must be enemy, ally or civilian"};
      n.position = Vector(Need(npcs[i], "position", p), p + "/position");
      n.yaw = OptNumber(npcs[i], "yaw", 0, p);
      n.route = OptText(npcs[i], "route", "", p);
      if (!n.route.empty() && !l.routes.count(n.route))
        throw LevelError{p + "/route", fmt::format("no route named \"{}\"", n.route)};
      l.npcs.push_back(n);
    }
  }
  if (j.contains("civilians")) {
    const json& civ = j["civilians"];
    if (!civ.is_array()) throw LevelError{"/civilians", "expected a list"};
    for (size_t i = 0; i < civ.size(); ++i) {
      std::string p = fmt::format("/civilians/{}", i);
      CheckKeys(civ[i], {"name", "model", "position", "yaw", "hostage"}, p);
      LevelCivilian c;
      c.name = OptText(civ[i], "name", fmt::format("civilian{}", i + 1), p);
      uniqueName(c.name, p);
      c.model = OptText(civ[i], "model", "MaleCivilian02", p);
      c.position = Vector(Need(civ[i], "position", p), p + "/position");
      c.yaw = OptNumber(civ[i], "yaw", 0, p);
      if (civ[i].contains("hostage")) {
        if (!civ[i]["hostage"].is_boolean()) throw LevelError{p + "/hostage", "expected true or false"};
        c.hostage = civ[i]["hostage"].get<bool>();
      }
      l.civilians.push_back(c);
    }
  }
  if (j.contains("bomb")) {
    CheckKeys(j["bomb"], {"position", "countdown"}, "/bomb");
    LevelBomb b;
    b.position = Vector(Need(j["bomb"], "position", "/bomb"), "/bomb/position");
    b.countdown = Number(Need(j["bomb"], "countdown", "/bomb"), "/bomb/countdown");
    if (b.countdown <= 0) throw LevelError{"/bomb/countdown", "must be above 0 seconds"};
    l.bomb = b;
  }
  if (j.contains("goal")) {
    CheckKeys(j["goal"], {"center", "size"}, "/goal");
    LevelGoal g;
    g.center = Vector(Need(j["goal"], "center", "/goal"), "/goal/center");
    if (j["goal"].contains("size")) g.size = Size(j["goal"]["size"], "/goal/size");
    l.goal = g;
  }
  if (j.contains("spawnPoints")) {
    const json& sp = j["spawnPoints"];
    if (!sp.is_array()) throw LevelError{"/spawnPoints", "expected a list of points"};
    for (size_t i = 0; i < sp.size(); ++i) l.spawnPoints.push_back(Vector(sp[i], fmt::format("/spawnPoints/{}", i)));
  }
  // What each map's objective needs.
  if (l.map == "CT_Aztec" && !l.bomb) throw LevelError{"/bomb", "an Aztec level needs a bomb"};
  if (l.map == "CT_Italy") {
    if (!l.goal) throw LevelError{"/goal", "an Italy level needs a goal area"};
    bool hostage = false;
    for (auto& c : l.civilians) hostage = hostage || c.hostage;
    if (!hostage) throw LevelError{"/civilians", "an Italy level needs a hostage"};
  }
  if (l.map == "Survival" && l.spawnPoints.empty()) throw LevelError{"/spawnPoints", "a survival arena needs spawn points"};
  return l;
}

}  // namespace

std::optional<LevelData> ParseLevel(const std::string& text, const std::string& fileName, std::string* error) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    // nlohmann reports the byte after the fault; point at the fault itself.
    size_t at = e.byte > 0 ? e.byte - 1 : 0;
    std::string what = e.what();
    size_t column = what.find("column ");
    size_t cut = column == std::string::npos ? std::string::npos : what.find(": ", column);
    *error = fmt::format("{}:{}: not valid JSON: {}", fileName, LineColumn(text, at),
                         cut == std::string::npos ? what : what.substr(cut + 2));
    return std::nullopt;
  }
  try {
    return Check(j, fileName);
  } catch (const LevelError& e) {
    *error = fmt::format("{}: at {}: {}", fileName, e.path.empty() ? "/" : e.path, e.what);
    return std::nullopt;
  }
}

std::optional<LevelData> LoadLevel(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be read", file.string());
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseLevel(ss.str(), file.string(), error);
}

std::filesystem::path LevelPath(const std::filesystem::path& contentDir, const std::string& map, int level) {
  return contentDir / "levels" / fmt::format("{}_{}.json", map, level);
}

}  // namespace ct::content

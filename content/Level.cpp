/*
 * Turns a level file's JSON into a LevelData, or refuses it with one message about the first
 * problem met. LoadLevel reads the bytes and passes them to ParseLevel, which parses the JSON and
 * hands the tree to Check. Check and its small readers carry the path of the value they are at and
 * throw it in a LevelError, which ParseLevel turns into the error text and an empty result.
 * Sections are read in order of dependence: routes and templates before the NPCs that name them,
 * NPCs and civilians before the move triggers. Walls with openings pass through CutOpenings and
 * are stored as solid pieces.
 */
#include "content/Level.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/JsonText.h"

namespace ct::content {

namespace {

using nlohmann::json;

// Thrown inside the checker with the JSON path of the offending value.
struct LevelError {
  // Slash-separated keys and list indexes, such as /npcs/2/yaw. Empty stands for the whole
  // document, which ParseLevel prints as "/".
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

// The error names the path of the object that lacks the key, not of the key. The result refers
// into `obj`, so it lives only as long as the parsed tree.
const json& Need(const json& obj, const char* key, const std::string& path) {
  if (!obj.is_object() || !obj.contains(key)) throw LevelError{path, fmt::format("missing \"{}\"", key)};
  return obj[key];
}

// The finite test is needed beside the range test, because a NaN compares false with 1e6 and would
// pass. The range also keeps the narrowing to float within bounds.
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

// Zero is refused along with negative sizes, so code that gets a size from here can rely on all
// three sides being above 0.
Vec3 Size(const json& v, const std::string& path) {
  Vec3 s = Vector(v, path);
  if (s.x <= 0 || s.y <= 0 || s.z <= 0) throw LevelError{path, "sizes must be above 0"};
  return s;
}

// `contains` is false for anything but an object, so a wrong type would quietly give the default:
// callers check for an object first or soon after. A key present with null is an error, not a
// default. The default itself is not checked.
float OptNumber(const json& obj, const char* key, float def, const std::string& path) {
  return obj.contains(key) ? Number(obj[key], path + "/" + key) : def;
}

std::string OptText(const json& obj, const char* key, const std::string& def, const std::string& path) {
  return obj.contains(key) ? Text(obj[key], path + "/" + key) : def;
}

// A list or object of the file holding more than a level may: refused before it is read.
void CheckCount(const json& v, size_t limit, const char* what, const std::string& path) {
  // Anything that is neither list nor object passes here, so the type test stays with the caller.
  if ((v.is_array() || v.is_object()) && v.size() > limit)
    throw LevelError{path, fmt::format("{} {}: a level holds at most {}", v.size(), what, limit)};
}

// Accepts an object whose keys are all in `allowed` or start with an underscore. It looks at names
// only; missing keys are Need's concern. A field added to a section must be added to its list here
// too, or files using it are refused.
void CheckKeys(const json& obj, std::initializer_list<const char*> allowed, const std::string& path) {
  if (!obj.is_object()) throw LevelError{path, "expected an object"};
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* k : allowed) known = known || it.key() == k;
    // A typo would silently drop content; refuse names we do not know ("_" starts a comment).
    if (!known && it.key().rfind('_', 0) != 0) throw LevelError{path + "/" + it.key(), "unknown field"};
  }
}

// The NPC values a template or an NPC may carry, by kind.
enum class ValueKind { Number, Whole, Flag, Text, List };
struct ValueKey {
  const char* name;
  ValueKind kind;
};
// The kind decides how NpcValues checks a value and which map it lands in; Number and Whole share
// the numbers map. A value added here is accepted in templates, NPCs and civilians alike.
constexpr ValueKey kNpcValueKeys[] = {
    {"factionNum", ValueKind::Whole},      {"firstWaypoint", ValueKind::Whole},    {"jokeActivate", ValueKind::Whole},
    {"eyeHeight", ValueKind::Number},      {"attackRange", ValueKind::Number},     {"listenRange", ValueKind::Number},
    {"shootRange", ValueKind::Number},     {"shootAngle", ValueKind::Number},      {"runSpeed", ValueKind::Number},
    {"walkSpeed", ValueKind::Number},      {"randomSpawnChance", ValueKind::Number}, {"sneakRangeMod", ValueKind::Number},
    {"pickNextDestDist", ValueKind::Number}, {"delayShootTime", ValueKind::Number}, {"shotDuration", ValueKind::Number},
    {"randShotDelay", ValueKind::Number},  {"walkAnimSpeed", ValueKind::Number},   {"runAnimSpeed", ValueKind::Number},
    {"shootAnimSpeed", ValueKind::Number}, {"idleYaw", ValueKind::Number},         {"movingYaw", ValueKind::Number},
    {"walkStepTime", ValueKind::Number},   {"runStepTime", ValueKind::Number},     {"footStepVol", ValueKind::Number},
    {"vocalVol", ValueKind::Number},       {"tauntVol", ValueKind::Number},        {"alertVol", ValueKind::Number},
    {"tauntDelay", ValueKind::Number},     {"tauntChance", ValueKind::Number},     {"hitPoints", ValueKind::Number},
    {"attackDamage", ValueKind::Number},   {"attackSpread", ValueKind::Number},
    {"followOnUse", ValueKind::Flag},      {"leadPlayer", ValueKind::Flag},        {"useAnimator", ValueKind::Flag},
    {"standWatch", ValueKind::Flag},       {"patrolOnce", ValueKind::Flag},        {"walkOnPatrol", ValueKind::Flag},
    {"huntPlayer", ValueKind::Flag},       {"ignoreFriendlyFire", ValueKind::Flag}, {"cancelAttackTaunt", ValueKind::Flag},
    {"armed", ValueKind::Flag},            {"targetForEnemies", ValueKind::Flag},
    {"model", ValueKind::Text},            {"tag", ValueKind::Text},               {"stayFx1", ValueKind::Text},
    {"stayFx2", ValueKind::Text},          {"followFx1", ValueKind::Text},         {"followFx2", ValueKind::Text},
    {"moveToFx1", ValueKind::Text},        {"moveToFx2", ValueKind::Text},         {"jokeFx", ValueKind::Text},
    {"jokeFx2", ValueKind::Text},
    {"footSteps", ValueKind::List},        {"tauntSnds", ValueKind::List},         {"alertSnds", ValueKind::List},
};

// The pointer is into the constant table, so it stays valid; null means the name is not an NPC
// value.
const ValueKey* FindValueKey(const std::string& name) {
  for (const ValueKey& k : kNpcValueKeys)
    if (name == k.name) return &k;
  return nullptr;
}

// Reads the NPC values among an object's fields; `own` are the object's other fields.
LevelNpcValues NpcValues(const json& obj, std::initializer_list<const char*> own, const std::string& path) {
  LevelNpcValues v;
  if (!obj.is_object()) throw LevelError{path, "expected an object"};
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    bool isOwn = false;
    // The caller's own fields are skipped without a check, so the caller must read and check each
    // of them itself.
    for (const char* o : own) isOwn = isOwn || key == o;
    if (isOwn || key.rfind('_', 0) == 0) continue;
    const ValueKey* k = FindValueKey(key);
    std::string p = path + "/" + key;
    if (!k) throw LevelError{p, "unknown field"};
    switch (k->kind) {
      case ValueKind::Number: v.numbers[key] = Number(*it, p); break;
      // Whole numbers must be written without a fraction: 3 is accepted, 3.0 is a floating value
      // in JSON terms and is refused.
      case ValueKind::Whole:
        // Compared without llabs (undefined for the lowest int64) and unsigned values as such
        // (read as int64 they wrap to small numbers).
        if (!it->is_number_integer() ||
            (it->is_number_unsigned() ? it->get<uint64_t>() > 1000000
                                      : it->get<int64_t>() < -1000000 || it->get<int64_t>() > 1000000))
          throw LevelError{p, "expected a whole number"};
        // The limit of one million lies below 2^24, up to which a float holds each whole number
        // exactly, so nothing is rounded here.
        v.numbers[key] = static_cast<float>(it->get<int64_t>());
        break;
      case ValueKind::Flag:
        if (!it->is_boolean()) throw LevelError{p, "expected true or false"};
        v.flags[key] = it->get<bool>();
        break;
      case ValueKind::Text: v.texts[key] = Text(*it, p); break;
      case ValueKind::List: {
        if (!it->is_array()) throw LevelError{p, "expected a list of names"};
        // Counted before the loop below copies any name.
        CheckCount(*it, LevelLimits::kListNames, "names", p);
        std::vector<std::string> names;
        for (size_t i = 0; i < it->size(); ++i) names.push_back(Text((*it)[i], fmt::format("{}/{}", p, i)));
        v.lists[key] = std::move(names);
        break;
      }
    }
  }
  // Runs after the fields are read, on the stored floats. An absent key is fine, and both 0 and 1
  // are allowed. Another chance with the same range can be added to this list.
  for (const char* r : {"randomSpawnChance"})
    if (auto f = v.numbers.find(r); f != v.numbers.end() && (f->second < 0 || f->second > 1))
      throw LevelError{path + "/" + r, "must be from 0 to 1"};
  return v;
}

bool IsBuiltinTemplate(const std::string& name) {
  for (const std::string& b : BuiltinNpcTemplates())
    if (b == name) return true;
  return false;
}

// Throws LevelError at the first problem, so a LevelData is returned only when the whole tree has
// passed. ParseLevel catches only that type, so each value's JSON type must be tested before it is
// read with get or indexed.
LevelData Check(const json& j, const std::string& file) {
  LevelData l;
  l.file = file;
  CheckKeys(j, {"map", "level", "title", "blocks", "playerStart", "routes", "templates", "npcs", "civilians", "bomb",
                "goal", "spawnPoints", "moveTriggers", "navigation"},
            "");
  l.map = Text(Need(j, "map", ""), "/map");
  if (l.map != "CT_Aztec" && l.map != "CT_Italy" && l.map != "Survival")
    throw LevelError{"/map", "must be \"CT_Aztec\", \"CT_Italy\" or \"Survival\""};
  const json& lv = Need(j, "level", "");
  // An unsigned value beyond the int64 range turns negative when read this way, so the lower bound
  // refuses it. After this test the narrowing to int below cannot lose anything.
  if (!lv.is_number_integer() || lv.get<int64_t>() < 1 || lv.get<int64_t>() > 99)
    throw LevelError{"/level", "expected a whole number from 1 to 99"};
  l.level = lv.get<int>();
  l.title = OptText(j, "title", "", "");

  const json& blocks = Need(j, "blocks", "");
  if (!blocks.is_array() || blocks.empty()) throw LevelError{"/blocks", "expected a list of at least one block"};
  // Counts the blocks as written in the file, before any wall is cut into pieces.
  CheckCount(blocks, LevelLimits::kBlocks, "blocks", "/blocks");
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string p = fmt::format("/blocks/{}", i);
    const json& b = blocks[i];
    CheckKeys(b, {"type", "center", "size", "yaw", "material", "openings", "steps"}, p);
    LevelBlock block;
    std::string type = Text(Need(b, "type", p), p + "/type");
    if (type == "floor") block.kind = BlockKind::Floor;
    else if (type == "box") block.kind = BlockKind::Box;
    else if (type == "wall") block.kind = BlockKind::Wall;
    else if (type == "ramp") block.kind = BlockKind::Ramp;
    else if (type == "stairs") block.kind = BlockKind::Stairs;
    else if (type == "prop") block.kind = BlockKind::Prop;
    else throw LevelError{p + "/type", "must be floor, box, wall, ramp, stairs or prop"};
    // The centre may lie anywhere within Number's range, while each side of the size must be above
    // 0.
    block.center = Vector(Need(b, "center", p), p + "/center");
    block.size = Size(Need(b, "size", p), p + "/size");
    block.yaw = OptNumber(b, "yaw", 0, p);
    block.material = OptText(b, "material",
                             type == "floor" ? "ground" : type == "prop" ? "crate" : "concrete", p);
    if (b.contains("steps") && block.kind != BlockKind::Stairs) throw LevelError{p + "/steps", "only stairs have steps"};
    if (b.contains("openings") && block.kind != BlockKind::Wall)
      throw LevelError{p + "/openings", "only walls have openings"};
    if (block.kind == BlockKind::Stairs) {
      // Walked as one slope: steeper than agents and the player climb is a wall nobody can use.
      if (block.size.y > block.size.z * 0.7f + 1e-4f)
        throw LevelError{p + "/size", "stairs steeper than 35 degrees (height above 0.7 x depth) cannot be walked"};
      // Without "steps" the count comes from a rise of about 0.25 each: a height of 2 gives 8. A
      // height of 0.1 rounds to 0, which the clamp below lifts to 1.
      int steps = static_cast<int>(std::lround(block.size.y / 0.25f));
      if (b.contains("steps")) {
        const json& st = b["steps"];
        // A written count outside 1 to 100 is refused rather than clamped; the clamp only changes
        // a count derived from the height.
        if (!st.is_number_integer() || st.get<int64_t>() < 1 || st.get<int64_t>() > 100)
          throw LevelError{p + "/steps", "expected a whole number from 1 to 100"};
        steps = st.get<int>();
      }
      block.steps = std::clamp(steps, 1, 100);
    }
    if (b.contains("openings")) {
      const json& os = b["openings"];
      if (!os.is_array()) throw LevelError{p + "/openings", "expected a list"};
      std::vector<LevelOpening> openings;
      for (size_t k = 0; k < os.size(); ++k) {
        std::string q = fmt::format("{}/openings/{}", p, k);
        CheckKeys(os[k], {"at", "width", "height", "sill"}, q);
        LevelOpening o;
        o.at = Number(Need(os[k], "at", q), q + "/at");
        o.width = Number(Need(os[k], "width", q), q + "/width");
        o.height = Number(Need(os[k], "height", q), q + "/height");
        o.sill = OptNumber(os[k], "sill", 0, q);
        // CutOpenings does not test this itself. It relies on positive widths when it compares
        // neighbouring openings.
        if (o.width <= 0 || o.height <= 0) throw LevelError{q, "width and height must be above 0"};
        if (o.sill < 0) throw LevelError{q + "/sill", "must not be below 0"};
        openings.push_back(o);
      }
      std::string why;
      // The wall's material and yaw must be set by now, since every piece is a copy of the block.
      // An empty list of openings gives back one piece of the wall's full size.
      std::vector<LevelBlock> pieces = CutOpenings(block, openings, &why);
      if (!why.empty()) throw LevelError{p + "/openings", why};
      for (LevelBlock& piece : pieces) l.blocks.push_back(std::move(piece));
      // The pieces stand in for the wall. Falling through would also store the uncut wall and
      // close its openings again.
      continue;
    }
    l.blocks.push_back(block);
  }

  const json& start = Need(j, "playerStart", "");
  CheckKeys(start, {"position", "yaw"}, "/playerStart");
  l.playerStart = Vector(Need(start, "position", "/playerStart"), "/playerStart/position");
  l.playerYaw = OptNumber(start, "yaw", 0, "/playerStart");

  if (j.contains("routes")) {
    const json& routes = j["routes"];
    if (!routes.is_object()) throw LevelError{"/routes", "expected an object of named point lists"};
    CheckCount(routes, LevelLimits::kRoutes, "routes", "/routes");
    for (auto it = routes.begin(); it != routes.end(); ++it) {
      std::string p = "/routes/" + it.key();
      // An empty route is refused here, so a route name that passes the NPC check below has at
      // least one point to walk to.
      if (!it->is_array() || it->empty()) throw LevelError{p, "a route needs at least one point"};
      CheckCount(*it, LevelLimits::kRoutePoints, "points", p);
      std::vector<Vec3> pts;
      for (size_t i = 0; i < it->size(); ++i) pts.push_back(Vector((*it)[i], fmt::format("{}/{}", p, i)));
      l.routes[it.key()] = std::move(pts);
    }
  }

  if (j.contains("templates")) {
    const json& ts = j["templates"];
    if (!ts.is_object()) throw LevelError{"/templates", "expected an object of named templates"};
    CheckCount(ts, LevelLimits::kTemplates, "templates", "/templates");
    for (auto it = ts.begin(); it != ts.end(); ++it) {
      std::string p = "/templates/" + it.key();
      LevelNpcTemplate t;
      // A template named like a built-in one takes that as its base, so its entry need only list
      // the changes. With any other name the default is empty, which fails the next test, so
      // "base" must be written.
      t.base = OptText(*it, "base", IsBuiltinTemplate(it.key()) ? it.key() : "", p);
      // The base must be built in; another template of the file is refused, so there are no chains
      // or cycles of templates to resolve.
      if (!IsBuiltinTemplate(t.base))
        throw LevelError{p + "/base", fmt::format("\"{}\" is not a built-in template", t.base)};
      t.values = NpcValues(*it, {"base"}, p);
      l.templates[it.key()] = std::move(t);
    }
  }
  // Looks in the templates gathered so far, so it may only be used once the section above has been
  // read.
  auto knownTemplate = [&](const std::string& name, const std::string& p) {
    if (!IsBuiltinTemplate(name) && !l.templates.count(name))
      throw LevelError{p + "/template", fmt::format("no template named \"{}\"", name)};
  };

  // One set for NPCs and civilians, so a name is unique across both, and the move triggers look
  // their target up in it.
  std::set<std::string> names;
  auto uniqueName = [&](const std::string& name, const std::string& p) {
    if (!names.insert(name).second) throw LevelError{p + "/name", fmt::format("the name \"{}\" is used twice", name)};
  };
  if (j.contains("npcs")) {
    const json& npcs = j["npcs"];
    if (!npcs.is_array()) throw LevelError{"/npcs", "expected a list"};
    CheckCount(npcs, LevelLimits::kNpcs, "NPCs", "/npcs");
    for (size_t i = 0; i < npcs.size(); ++i) {
      std::string p = fmt::format("/npcs/{}", i);
      if (!npcs[i].is_object()) throw LevelError{p, "expected an object"};
      LevelNpc n;
      // These names are read one by one below. Everything else in the entry must be an NPC value
      // or start with an underscore. A "model" here goes into the values, unlike a civilian's.
      n.values = NpcValues(npcs[i], {"name", "template", "faction", "position", "yaw", "route"}, p);
      // Unnamed entries are named by position, so the first is npc1. These names go through the
      // same duplicate test, so another entry that is written as "npc1" is refused.
      n.name = OptText(npcs[i], "name", fmt::format("npc{}", i + 1), p);
      uniqueName(n.name, p);
      n.templ = OptText(npcs[i], "template", "soldier", p);
      knownTemplate(n.templ, p);
      n.faction = OptText(npcs[i], "faction", "enemy", p);
      if (n.faction != "enemy" && n.faction != "ally" && n.faction != "civilian")
        throw LevelError{p + "/faction", "must be enemy, ally or civilian"};
      n.position = Vector(Need(npcs[i], "position", p), p + "/position");
      n.yaw = OptNumber(npcs[i], "yaw", 0, p);
      n.route = OptText(npcs[i], "route", "", p);
      // An empty name means no route, whether left out or written as "".
      if (!n.route.empty() && !l.routes.count(n.route))
        throw LevelError{p + "/route", fmt::format("no route named \"{}\"", n.route)};
      l.npcs.push_back(n);
    }
  }
  if (j.contains("civilians")) {
    const json& civ = j["civilians"];
    if (!civ.is_array()) throw LevelError{"/civilians", "expected a list"};
    CheckCount(civ, LevelLimits::kCivilians, "civilians", "/civilians");
    for (size_t i = 0; i < civ.size(); ++i) {
      std::string p = fmt::format("/civilians/{}", i);
      if (!civ[i].is_object()) throw LevelError{p, "expected an object"};
      LevelCivilian c;
      // "model" is also in the NPC value table; listing it as an own field keeps it out of the
      // values, and it is stored in c.model instead.
      c.values = NpcValues(civ[i], {"name", "model", "position", "yaw", "hostage", "template"}, p);
      c.name = OptText(civ[i], "name", fmt::format("civilian{}", i + 1), p);
      uniqueName(c.name, p);
      c.model = OptText(civ[i], "model", "MaleCivilian02", p);
      c.position = Vector(Need(civ[i], "position", p), p + "/position");
      c.yaw = OptNumber(civ[i], "yaw", 0, p);
      if (civ[i].contains("hostage")) {
        if (!civ[i]["hostage"].is_boolean()) throw LevelError{p + "/hostage", "expected true or false"};
        c.hostage = civ[i]["hostage"].get<bool>();
      }
      // The default depends on the hostage flag, so that has to be read first. A written template
      // wins, and does not change the flag.
      c.templ = OptText(civ[i], "template", c.hostage ? "hostage" : "civilian", p);
      knownTemplate(c.templ, p);
      l.civilians.push_back(c);
    }
  }
  if (j.contains("bomb")) {
    CheckKeys(j["bomb"], {"position", "countdown"}, "/bomb");
    LevelBomb b;
    b.position = Vector(Need(j["bomb"], "position", "/bomb"), "/bomb/position");
    b.countdown = Number(Need(j["bomb"], "countdown", "/bomb"), "/bomb/countdown");
    if (b.countdown <= 0) throw LevelError{"/bomb/countdown", "must be above 0 seconds"};
    // Set only when the section is present, so the map checks at the end can tell a missing bomb
    // from a given one.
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
    CheckCount(sp, LevelLimits::kSpawnPoints, "spawn points", "/spawnPoints");
    // An empty list passes here; only the Survival check at the end demands at least one point.
    for (size_t i = 0; i < sp.size(); ++i) l.spawnPoints.push_back(Vector(sp[i], fmt::format("/spawnPoints/{}", i)));
  }
  if (j.contains("moveTriggers")) {
    const json& mt = j["moveTriggers"];
    if (!mt.is_array()) throw LevelError{"/moveTriggers", "expected a list"};
    CheckCount(mt, LevelLimits::kMoveTriggers, "move triggers", "/moveTriggers");
    for (size_t i = 0; i < mt.size(); ++i) {
      std::string p = fmt::format("/moveTriggers/{}", i);
      CheckKeys(mt[i], {"npc", "center", "size", "moveTo", "run"}, p);
      LevelMoveTrigger t;
      t.npc = Text(Need(mt[i], "npc", p), p + "/npc");
      // The set also holds the civilians' names, so a trigger may move a civilian as well as an
      // NPC.
      if (!names.count(t.npc)) throw LevelError{p + "/npc", fmt::format("no NPC named \"{}\"", t.npc)};
      t.center = Vector(Need(mt[i], "center", p), p + "/center");
      if (mt[i].contains("size")) t.size = Size(mt[i]["size"], p + "/size");
      t.moveTo = Vector(Need(mt[i], "moveTo", p), p + "/moveTo");
      if (mt[i].contains("run")) {
        if (!mt[i]["run"].is_boolean()) throw LevelError{p + "/run", "expected true or false"};
        t.run = mt[i]["run"].get<bool>();
      }
      l.moveTriggers.push_back(t);
    }
  }
  if (j.contains("navigation")) {
    CheckKeys(j["navigation"], {"agentRadius", "climb"}, "/navigation");
    // The value already in `l` is the default, so each setting can be given alone. The ranges
    // below are tested afterwards and include their end values.
    l.navAgentRadius = OptNumber(j["navigation"], "agentRadius", l.navAgentRadius, "/navigation");
    l.navClimb = OptNumber(j["navigation"], "climb", l.navClimb, "/navigation");
    if (l.navAgentRadius < 0.1f || l.navAgentRadius > 2) throw LevelError{"/navigation/agentRadius", "must be from 0.1 to 2"};
    if (l.navClimb < 0.1f || l.navClimb > 1) throw LevelError{"/navigation/climb", "must be from 0.1 to 1"};
  }
  // What each map's objective needs.
  if (l.map == "CT_Aztec" && !l.bomb) throw LevelError{"/bomb", "an Aztec level needs a bomb"};
  // These tests need the whole file read, whatever order its sections are written in. They only
  // ask for what is missing: a bomb or goal on a map that does not need one is accepted.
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

// Splits a wall into solid blocks around its openings, which are taken by value because they get
// sorted. Success shows in an empty `error`, not in the result, and `error` must not be null. A
// wall 6 long and 3 high with a door at 0, 2 wide and 2 high, gives three pieces: full height from
// -3 to -1, a lintel from 2 to 3 above the door, and full height from 1 to 3.
std::vector<LevelBlock> CutOpenings(const LevelBlock& wall, std::vector<LevelOpening> openings, std::string* error) {
  error->clear();
  // The wall runs along its longer side.
  const bool alongX = wall.size.x >= wall.size.z;
  // An opening's `at` is the distance of its middle from the wall's centre, so positions run from
  // -length/2 to length/2. A wall with equal sides counts as running along X.
  const float length = alongX ? wall.size.x : wall.size.z;
  const float height = wall.size.y;
  // Sorted by middle, so that comparing neighbours finds overlaps and the sweep below can go from
  // one end to the other.
  std::sort(openings.begin(), openings.end(), [](const LevelOpening& a, const LevelOpening& b) { return a.at < b.at; });
  for (size_t i = 0; i < openings.size(); ++i) {
    const LevelOpening& o = openings[i];
    // The small allowance lets an opening end exactly at the wall's edge despite float rounding.
    if (o.at - o.width / 2 < -length / 2 - 1e-4f || o.at + o.width / 2 > length / 2 + 1e-4f) {
      *error = fmt::format("the opening at {} (width {}) goes past the wall's ends", o.at, o.width);
      return {};
    }
    if (o.sill + o.height > height + 1e-4f) {
      *error = fmt::format("the opening at {} is taller than the wall", o.at);
      return {};
    }
    // Only the extent along the wall counts, not the heights: a window straight above a door is
    // refused too, because the sweep below cuts one opening per stretch of wall.
    if (i > 0 && openings[i - 1].at + openings[i - 1].width / 2 > o.at - o.width / 2 + 1e-4f) {
      *error = fmt::format("the openings at {} and {} overlap", openings[i - 1].at, o.at);
      return {};
    }
  }
  const float yaw = wall.yaw * kDeg2Rad;
  // Sills and heights of openings are measured up from here.
  const float bottom = wall.center.y - height / 2;
  // A piece from a to b along the wall and from y0 to y1 up, as a block of its own.
  std::vector<LevelBlock> pieces;
  auto piece = [&](float a, float b, float y0, float y1) {
    // Drops empty and sliver pieces: a sill of 0, an opening that reaches the top, two openings
    // that touch, or a slightly negative length let through by the allowances above.
    if (b - a < 1e-3f || y1 - y0 < 1e-3f) return;
    // The copy keeps kind, yaw and material; only centre and size are replaced.
    LevelBlock p = wall;
    const float mid = (a + b) / 2;
    // The offset is taken in the unturned wall and then rotated. With the wall along X, mid 2 and
    // yaw 90, the turned offset is (0, 0, -2), so the piece sits 2 down the Z axis from the wall's
    // centre.
    const Vec3 local = alongX ? Vec3(mid, 0, 0) : Vec3(0, 0, mid);
    // Turned by the wall's yaw about +Y, as the wall itself is.
    const Vec3 turned(local.x * std::cos(yaw) + local.z * std::sin(yaw), 0, -local.x * std::sin(yaw) + local.z * std::cos(yaw));
    p.center = Vec3(wall.center.x + turned.x, bottom + (y0 + y1) / 2, wall.center.z + turned.z);
    p.size = alongX ? Vec3(b - a, y1 - y0, wall.size.z) : Vec3(wall.size.x, y1 - y0, b - a);
    pieces.push_back(p);
  };
  // The end of the last opening handled; the wall before it is already covered.
  float from = -length / 2;
  for (const LevelOpening& o : openings) {
    const float a = o.at - o.width / 2, b = o.at + o.width / 2;
    // For each opening: the solid stretch before it, the part under its sill, and the part above
    // its top.
    piece(from, a, 0, height);
    piece(a, b, 0, o.sill);
    piece(a, b, o.sill + o.height, height);
    from = b;
  }
  // The stretch after the last opening, or the whole wall when there are none.
  piece(from, length / 2, 0, height);
  return pieces;
}

// Entries in `over` win and keys it lacks keep their value. A list is replaced as a whole, not
// appended to.
void LevelNpcValues::MergeFrom(const LevelNpcValues& over) {
  for (auto& [k, v] : over.numbers) numbers[k] = v;
  for (auto& [k, v] : over.flags) flags[k] = v;
  for (auto& [k, v] : over.texts) texts[k] = v;
  for (auto& [k, v] : over.lists) lists[k] = v;
}

std::optional<LevelData> ParseLevel(const std::string& text, const std::string& fileName, std::string* error) {
  // Tested before parsing, and for every caller, including text that did not come through
  // LoadLevel.
  if (text.size() > LevelLimits::kFileBytes) {
    *error = fmt::format("{}: {} bytes: a level file holds at most {} MB", fileName, text.size(),
                         LevelLimits::kFileBytes >> 20);
    return std::nullopt;
  }
  json j;
  if (auto fault = ParseJsonText(text, &j)) {
    // The byte after the fault is reported; point at the fault itself.
    size_t at = fault->byte > 0 ? fault->byte - 1 : 0;
    std::string what = fault->reason;
    size_t column = what.find("column ");
    size_t cut = column == std::string::npos ? std::string::npos : what.find(": ", column);
    *error = fmt::format("{}:{}: not valid JSON: {}", fileName, LineColumn(text, at),
                         cut == std::string::npos ? what : what.substr(cut + 2));
    return std::nullopt;
  }
  try {
    return Check(j, fileName);
  } catch (const LevelError& e) {
    // The path and the reason may quote the file's own keys and names, as long as the file.
    *error = fmt::format("{}: at {}: {}", fileName, e.path.empty() ? "/" : Excerpt(e.path, 120), Excerpt(e.what, 200));
    return std::nullopt;
  }
}

std::optional<LevelData> LoadLevel(const std::filesystem::path& file, std::string* error) {
  // Binary mode keeps line endings as they are, so the size limit and the fault's offset refer to
  // the bytes of the file.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be read", file.string());
    return std::nullopt;
  }
  std::error_code ec;
  // Refuses an oversized file before it is loaded into memory. When the size cannot be had,
  // reading goes on and ParseLevel applies the same limit to the text.
  if (const auto bytes = std::filesystem::file_size(file, ec); !ec && bytes > LevelLimits::kFileBytes) {
    *error = fmt::format("{}: {} bytes: a level file holds at most {} MB", file.string(), bytes,
                         LevelLimits::kFileBytes >> 20);
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseLevel(ss.str(), file.string(), error);
}

// Only builds the path and does not look whether the file exists: CT_Aztec and 3 give
// levels/CT_Aztec_3.json under the content folder.
std::filesystem::path LevelPath(const std::filesystem::path& contentDir, const std::string& map, int level) {
  return contentDir / "levels" / fmt::format("{}_{}.json", map, level);
}

}  // namespace ct::content

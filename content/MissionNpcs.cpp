/*
 * Turns named sets of string-keyed values into working NPCs. Values are layered: a built-in
 * template first, then the level's template, then what the level gives for the one NPC, later
 * layers winning. SetUp reads the merged set twice: some keys choose and size the kit parts and
 * the animation, while ApplyValues copies others into fields of the AI. Level people arrive with a
 * figure already made, whereas spawned ones get theirs in BuildNpc; both paths end in SetUp.
 * BuildNpcManager stores one builder per template name, with the values already resolved, so
 * spawning later needs no level data.
 */
#include "content/MissionNpcs.h"

#include <functional>
#include <map>

#include <fmt/format.h>

#include "engine/anim/Anim.h"
#include "engine/gfx/Gfx.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/npc/NpcWorld.h"
#include "kit/PlayerRig.h"

namespace ct::content {

namespace {

using game::AI;

// The built-in templates. Eye height 1.6 from the feet: a person sees over the 1.2 and 1.5
// crates and not over the 2 and 3 ones.
LevelNpcValues Builtin(const std::string& name) {
  // A name that matches no branch yields just the eye height. SetUp then falls back to its own
  // defaults, such as armed, 100 hit points and 8 damage, and the AI keeps its initial field
  // values.
  LevelNpcValues v;
  // Plain assignment, so a branch that wants a different sound must set it after this call, as the
  // ally does with its alert list.
  auto soldierVoice = [&] {
    v.lists["footSteps"] = {"npc_step_1", "npc_step_2", "npc_step_3"};
    v.lists["tauntSnds"] = {"npc_taunt_1", "npc_taunt_2"};
    v.lists["alertSnds"] = {"npc_alert_1", "npc_alert_2"};
    v.numbers["walkStepTime"] = 0.55f;
    v.numbers["runStepTime"] = 0.32f;
  };
  v.numbers["eyeHeight"] = 1.6f;
  if (name == "soldier" || name == "hunter") {
    v.numbers["factionNum"] = 2;
    v.texts["tag"] = game::kTagBadNpc;
    v.texts["model"] = "SoldierBadNPCColliders(Clone)";
    v.flags["useAnimator"] = true;
    v.flags["armed"] = true;
    v.flags["ignoreFriendlyFire"] = true;
    v.flags["cancelAttackTaunt"] = true;
    v.numbers["runSpeed"] = 4.5f;
    v.numbers["walkSpeed"] = 1.5f;
    v.numbers["hitPoints"] = 100;
    v.numbers["attackDamage"] = 6;
    soldierVoice();
    // The hunter is a soldier with changes on top. This must stay below the shared values, or 4.5
    // would overwrite its run speed of 3.8.
    if (name == "hunter") {
      v.flags["huntPlayer"] = true;
      v.numbers["runSpeed"] = 3.8f;
    }
  } else if (name == "ally") {
    // No tag or model is given here: the object keeps the tag it has and is named after the
    // level's name for it, or after the template when spawned.
    v.numbers["factionNum"] = 1;
    v.flags["followOnUse"] = true;
    v.flags["armed"] = true;
    v.flags["ignoreFriendlyFire"] = true;
    v.numbers["runSpeed"] = 5;
    v.numbers["walkSpeed"] = 1.5f;
    v.numbers["hitPoints"] = 150;
    v.numbers["attackDamage"] = 10;
    soldierVoice();
    v.lists["alertSnds"] = {"ally_alert_1"};
    v.texts["stayFx1"] = "ally_stay_1";
    v.texts["stayFx2"] = "ally_stay_2";
    v.texts["followFx1"] = "ally_follow_1";
    v.texts["followFx2"] = "ally_follow_2";
    v.texts["moveToFx1"] = "ally_moveto_1";
    v.texts["moveToFx2"] = "ally_moveto_2";
    v.texts["jokeFx"] = "ally_joke_1";
    v.texts["jokeFx2"] = "ally_joke_2";
  } else if (name == "civilian" || name == "hostage") {
    // Civilians never pick fights: unarmed, they see no targets; they follow or stay.
    v.texts["tag"] = game::kTagCivilian;
    // These two names do more than label the object: SetUp compares the object's name with them to
    // decide whether a "shoot" clip is added. Change them in both places together.
    v.texts["model"] = name == "hostage" ? "MaleCivilian02" : "FemaleCivilian03";
    // Must be written out, since SetUp treats a missing "armed" as true and would add the full NPC
    // kit.
    v.flags["armed"] = false;
    v.flags["ignoreFriendlyFire"] = true;
    v.flags["leadPlayer"] = name == "hostage";    // a move order never sends the hostage away
    v.numbers["attackRange"] = 0;
    v.numbers["shootRange"] = 0;
    v.numbers["listenRange"] = 0;
    // Bystanders belong to no side and follow while the use action is held on them: since any
    // civilian's death loses the mission, a bystander that enemies picked as a target would
    // lose the level before the player could reach it. The hostage is on the player's side and
    // obeys "follow me" and "stay here" with a reply; its captors guard it rather than shoot it
    // unless the level says it is fair game. Stray fire still hurts both.
    v.flags["followOnUse"] = name == "hostage";
    v.flags["targetForEnemies"] = false;
    v.numbers["factionNum"] = name == "hostage" ? 1 : 0;
    v.numbers["runSpeed"] = 4.2f;
    v.numbers["walkSpeed"] = 1.2f;
    v.numbers["hitPoints"] = 100;
    v.lists["footSteps"] = {"civ_step_1", "civ_step_2"};
    v.numbers["walkStepTime"] = 0.6f;
    v.numbers["runStepTime"] = 0.35f;
    v.texts["stayFx1"] = "civ_stay_1";
    if (name == "hostage") v.texts["stayFx2"] = "civ_stay_2";  // every answer of the hostage is heard
    v.texts["followFx1"] = "civ_follow_1";
    v.texts["followFx2"] = "civ_follow_2";
  }
  return v;
}

// The first matching word wins, wherever it stands in the name: "npc_step_1" lasts 0.25 seconds
// and "ally_joke_1" 2.8, while "civ_follow_1" matches nothing and gets 0.7.
float ClipLength(const std::string& name) {
  if (name.find("step") != std::string::npos) return 0.25f;
  if (name.find("joke") != std::string::npos) return 2.8f;
  if (name.find("taunt") != std::string::npos) return 1.1f;
  if (name.find("alert") != std::string::npos) return 0.9f;
  return 0.7f;
}

// An empty name gives a null clip. ApplyValues assigns that too, so an empty text clears the field
// instead of leaving its earlier clip.
ClipRef Clip(const std::string& name) { return name.empty() ? nullptr : MakeClip(name, ClipLength(name)); }

// Applies the values to the behaviour's fields of the same name.
void ApplyValues(AI& ai, const LevelNpcValues& v) {
  using NumberSet = std::function<void(AI&, float)>;
  // Built once, on the first call, and shared by all NPCs, which works because the setters capture
  // nothing. A key without a row is skipped silently: hitPoints, attackDamage and attackSpread are
  // read by SetUp instead. A new numeric key needs a row here or a reader there. The integer
  // fields drop the fraction, so 2.9 becomes 2.
  static const std::map<std::string, NumberSet> kNumbers{
      {"factionNum", [](AI& a, float x) { a.factionNum = static_cast<int>(x); }},
      {"firstWaypoint", [](AI& a, float x) { a.firstWaypoint = static_cast<int>(x); }},
      {"jokeActivate", [](AI& a, float x) { a.jokeActivate = static_cast<int>(x); }},
      {"eyeHeight", [](AI& a, float x) { a.eyeHeight = x; }},
      {"attackRange", [](AI& a, float x) { a.attackRange = x; }},
      {"listenRange", [](AI& a, float x) { a.listenRange = x; }},
      {"shootRange", [](AI& a, float x) { a.shootRange = x; }},
      {"shootAngle", [](AI& a, float x) { a.shootAngle = x; }},
      {"runSpeed", [](AI& a, float x) { a.runSpeed = x; }},
      {"walkSpeed", [](AI& a, float x) { a.walkSpeed = x; }},
      {"randomSpawnChance", [](AI& a, float x) { a.randomSpawnChance = x; }},
      {"sneakRangeMod", [](AI& a, float x) { a.sneakRangeMod = x; }},
      {"pickNextDestDist", [](AI& a, float x) { a.pickNextDestDist = x; }},
      {"delayShootTime", [](AI& a, float x) { a.delayShootTime = x; }},
      {"shotDuration", [](AI& a, float x) { a.shotDuration = x; }},
      {"randShotDelay", [](AI& a, float x) { a.randShotDelay = x; }},
      {"walkAnimSpeed", [](AI& a, float x) { a.walkAnimSpeed = x; }},
      {"runAnimSpeed", [](AI& a, float x) { a.runAnimSpeed = x; }},
      {"shootAnimSpeed", [](AI& a, float x) { a.shootAnimSpeed = x; }},
      {"idleYaw", [](AI& a, float x) { a.idleYaw = x; }},
      {"movingYaw", [](AI& a, float x) { a.movingYaw = x; }},
      {"walkStepTime", [](AI& a, float x) { a.walkStepTime = x; }},
      {"runStepTime", [](AI& a, float x) { a.runStepTime = x; }},
      {"footStepVol", [](AI& a, float x) { a.footStepVol = x; }},
      {"vocalVol", [](AI& a, float x) { a.vocalVol = x; }},
      {"tauntVol", [](AI& a, float x) { a.tauntVol = x; }},
      {"alertVol", [](AI& a, float x) { a.alertVol = x; }},
      {"tauntDelay", [](AI& a, float x) { a.tauntDelay = x; }},
      {"tauntChance", [](AI& a, float x) { a.tauntChance = x; }},
  };
  using FlagSet = std::function<void(AI&, bool)>;
  // "armed" has no row because it is not a field set here: it selects which kit parts SetUp adds.
  static const std::map<std::string, FlagSet> kFlags{
      {"followOnUse", [](AI& a, bool x) { a.followOnUse = x; }},
      {"leadPlayer", [](AI& a, bool x) { a.leadPlayer = x; }},
      {"useAnimator", [](AI& a, bool x) { a.useAnimator = x; }},
      {"standWatch", [](AI& a, bool x) { a.standWatch = x; }},
      {"patrolOnce", [](AI& a, bool x) { a.patrolOnce = x; }},
      {"walkOnPatrol", [](AI& a, bool x) { a.walkOnPatrol = x; }},
      {"huntPlayer", [](AI& a, bool x) { a.huntPlayer = x; }},
      {"ignoreFriendlyFire", [](AI& a, bool x) { a.ignoreFriendlyFire = x; }},
      {"cancelAttackTaunt", [](AI& a, bool x) { a.cancelAttackTaunt = x; }},
      {"targetForEnemies", [](AI& a, bool x) { a.targetForEnemies = x; }},
  };
  using ClipSet = std::function<void(AI&, ClipRef)>;
  // Texts hold more than sounds. "tag" and "model" have no row, so they are never turned into
  // clips.
  static const std::map<std::string, ClipSet> kClips{
      {"stayFx1", [](AI& a, ClipRef c) { a.stayFx1 = std::move(c); }},
      {"stayFx2", [](AI& a, ClipRef c) { a.stayFx2 = std::move(c); }},
      {"followFx1", [](AI& a, ClipRef c) { a.followFx1 = std::move(c); }},
      {"followFx2", [](AI& a, ClipRef c) { a.followFx2 = std::move(c); }},
      {"moveToFx1", [](AI& a, ClipRef c) { a.moveToFx1 = std::move(c); }},
      {"moveToFx2", [](AI& a, ClipRef c) { a.moveToFx2 = std::move(c); }},
      {"jokeFx", [](AI& a, ClipRef c) { a.jokeFx = std::move(c); }},
      {"jokeFx2", [](AI& a, ClipRef c) { a.jokeFx2 = std::move(c); }},
  };
  // The loops run over the values given, not over the tables, so a field whose key is absent keeps
  // the AI's own default.
  for (auto& [k, x] : v.numbers)
    if (auto it = kNumbers.find(k); it != kNumbers.end()) it->second(ai, x);
  for (auto& [k, x] : v.flags)
    if (auto it = kFlags.find(k); it != kFlags.end()) it->second(ai, x);
  for (auto& [k, x] : v.texts)
    if (auto it = kClips.find(k); it != kClips.end()) it->second(ai, Clip(x));
  // A missing list leaves the field alone, but a list that is present replaces it whole: an empty
  // one removes the sounds, and three names give exactly three clips. Nothing is appended to what
  // was there.
  auto clips = [&](const char* key, std::vector<ClipRef>& out) {
    if (auto it = v.lists.find(key); it != v.lists.end()) {
      out.clear();
      for (const std::string& n : it->second) out.push_back(Clip(n));
    }
  };
  clips("footSteps", ai.footSteps);
  clips("tauntSnds", ai.tauntSnds);
  clips("alertSnds", ai.alertSnds);
}

// The fallback applies only when the key is absent. A stored 0 counts as a value and is returned.
float NumberOr(const LevelNpcValues& v, const char* key, float def) {
  auto it = v.numbers.find(key);
  return it == v.numbers.end() ? def : it->second;
}
bool FlagOr(const LevelNpcValues& v, const char* key, bool def) {
  auto it = v.flags.find(key);
  return it == v.flags.end() ? def : it->second;
}
std::string TextOr(const LevelNpcValues& v, const char* key, const std::string& def) {
  auto it = v.texts.find(key);
  return it == v.texts.end() ? def : it->second;
}

// Adds everything but the figure: kit parts, agent, animation, behaviour.
AI* SetUp(GameObject& g, const std::string& levelName, const LevelNpcValues& v, kit::WaypointGroup* route,
          const std::function<void(AI&)>& setUp) {
  // The model name wins over the level's name. It has to be set before the animation part below,
  // which tests g.name.
  g.name = TextOr(v, "model", levelName);
  g.tag = TextOr(v, "tag", g.tag);
  g.layer = kit::kLayerNpc;
  kit::NpcKitSettings kitSettings;
  kitSettings.hitPoints = NumberOr(v, "hitPoints", 100);
  kitSettings.attackDamage = NumberOr(v, "attackDamage", 8);
  kitSettings.attackSpread = NumberOr(v, "attackSpread", 3);
  // The unarmed branch still adds hit points and hitboxes, so a civilian can be hurt. Attack
  // damage and spread go unused there.
  if (FlagOr(v, "armed", true)) {
    kit::AddNpcKit(g, kitSettings);
  } else {
    g.AddComponentWith<kit::DamageComponent>([&](kit::DamageComponent& d) { d.hitPoints = kitSettings.hitPoints; });
    kit::AddNpcHitboxes(g, kitSettings.hitboxes);
  }
  // The height equals that of the 1.8 figure. This radius belongs to the agent alone; the
  // navigation mesh is baked with a radius from the level data.
  g.AddComponentWith<NavAgent>([](NavAgent& a) {
    a.radius = 0.4f;
    a.height = 1.8f;
    a.angularSpeed = 360;
  });
  const bool animator = FlagOr(v, "useAnimator", false);
  if (animator) {
    g.AddComponentWith<Animator>([](Animator& an) {
      // The times match the clips of the other branch: 0.4 for shooting, 0.7 for running and 1.0
      // for walking and idling. Keep both in step when one changes.
      an.states = {{"shoot", {{"Attacking", true}}, 0.4f},
                   {"run", {{"Run", true}}, 0.7f},
                   {"walk", {{"Walk", true}}, 1.0f},
                   {"idle", {}, 1.0f}};
    });
  } else {
    // Decided by the final object name, not by the "armed" flag, so a level that gives a civilian
    // another model name also gives it the "shoot" clip.
    const bool civilian = g.name == "MaleCivilian02" || g.name == "FemaleCivilian03";
    g.AddComponentWith<Animation>([&](Animation& a) {
      a.AddClip(MakeAnimationClip("idle", 1.0f));
      a.AddClip(MakeAnimationClip("walk", 1.0f));
      a.AddClip(MakeAnimationClip("run", 0.7f));
      if (!civilian) a.AddClip(MakeAnimationClip("shoot", 0.4f));
    });
  }
  // The order inside matters: the values come first, then what is derived from them, and the
  // caller's setUp last so that it can override both.
  return g.AddComponentWith<AI>([&](AI& ai) {
    ApplyValues(ai, v);
    ai.waypointGroup = route;
    // A copy taken after ApplyValues, so it holds the merged range, 0 for civilians. A setUp that
    // changes attackRange has to change this field as well if the two are to agree.
    ai.attackRangeAmt = ai.attackRange;
    if (setUp) setUp(ai);
  });
}

}  // namespace

// A level template hides a built-in one of the same name but may build on it: a level's "soldier"
// based on "soldier" with 60 hit points is the usual soldier with 60 instead of 100. A null level
// leaves the built-in templates alone. The result is a copy that doesn't depend on the level
// staying alive.
LevelNpcValues ResolveNpcTemplate(const std::string& name, const LevelData* level) {
  std::string base = name;
  const LevelNpcTemplate* own = nullptr;
  if (level)
    if (auto it = level->templates.find(name); it != level->templates.end()) {
      own = &it->second;
      // The base is looked up among the built-in templates only, one step deep. Naming another
      // level template as base would bring in none of its values.
      base = own->base;
    }
  LevelNpcValues v = Builtin(base);
  if (own) v.MergeFrom(own->values);
  return v;
}

AI* BuildNpc(Scene& scene, GameObject* parent, const std::string& levelName, const LevelNpcValues& values, Vec3 position,
             float yaw, kit::WaypointGroup* route, const std::function<void(AI&)>& setUp) {
  GameObject* g = scene.CreateObject(levelName, parent);
  g->transform.SetPosition(position);
  // The yaw is relative to the parent, while the position above goes through SetPosition. Under a
  // turned parent the figure would turn with it.
  g->transform.localRotation = Quat::Euler(0, yaw, 0);
  // Read here only to choose the figure's colour: red for enemies, sand for civilians, blue for
  // the rest. SetUp puts the tag on the object afterwards.
  const std::string tag = TextOr(values, "tag", "Untagged");
  const bool enemy = tag == game::kTagBadNpc, civilian = tag == game::kTagCivilian;
  g->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Figure;
    l.size = Vec3(0.35f, 1.8f, 0);
    l.color = enemy ? Color{0.55f, 0.12f, 0.1f, 1} : civilian ? Color{0.85f, 0.8f, 0.6f, 1} : Color{0.15f, 0.3f, 0.6f, 1};
  });
  return SetUp(*g, levelName, values, route, setUp);
}

AI* SetUpLevelNpc(GameObject& npc, const LevelNpc& data, kit::WaypointGroup* route, const LevelData* level) {
  LevelNpcValues v = ResolveNpcTemplate(data.templ, level);
  v.MergeFrom(data.values);
  // The tag from the level builder fills a gap and never overrides: with the soldier template, the
  // template's own tag stands whatever the object carried.
  if (!v.texts.count("tag") && npc.tag != "Untagged") v.texts["tag"] = npc.tag;
  AI* ai = SetUp(npc, data.name, v, route, {});
  // SetUp may have renamed the object after its model, so several soldiers can share one object
  // name. The id keeps the level's name to tell them apart.
  ai->npcId = data.name;
  return ai;
}

AI* SetUpLevelCivilian(GameObject& civ, const LevelCivilian& data, const LevelData* level) {
  LevelNpcValues v = ResolveNpcTemplate(data.templ, level);
  // Placed between the two merges on purpose: the civilian's model replaces the template's, yet a
  // "model" among its own values still has the last word.
  v.texts["model"] = data.model;
  v.MergeFrom(data.values);
  AI* ai = SetUp(civ, data.name, v, nullptr, {});
  ai->npcId = data.name;
  return ai;
}

GameObject* BuildNpcManager(Scene& scene, const LevelData* level) {
  GameObject* mgr = scene.CreateObject(game::kNpcManagerObject);
  mgr->AddComponent<game::NPCRegistry>();
  World& world = scene.GetWorld();
  game::RegisterNpcHooks(world);
  // Spawners build from the built-in templates and the chosen level's own.
  game::NpcTemplates& templates = game::NpcTemplates::Of(world);
  // A level template named like a built-in one appears twice in this list. Both passes resolve it
  // with the same level and so register identical values.
  std::vector<std::string> names = BuiltinNpcTemplates();
  if (level)
    for (auto& [name, t] : level->templates) names.push_back(name);
  for (const std::string& name : names) {
    LevelNpcValues v = ResolveNpcTemplate(name, level);
    // Captures copies, because the builder is called long after this loop and the level data may
    // be gone by then. Spawned NPCs get no parent and no route; the spawner's setUp is passed
    // through to adjust the AI.
    templates.Add(name, [v, name](Scene& s, Vec3 p, float yaw, const std::function<void(AI&)>& setUp) {
      return BuildNpc(s, nullptr, name, v, p, yaw, nullptr, setUp);
    });
  }
  return mgr;
}

void BuildMoveTrigger(Scene& scene, GameObject* parent, const LevelMoveTrigger& t, AI* npc) {
  GameObject* g = scene.CreateObject(fmt::format("moveTrigger_{}", t.npc), parent);
  // The same number as kLayerTrigger in content/MissionRig.h, which the goal area uses. Change the
  // two together.
  g->layer = 2;
  g->transform.SetPosition(t.center);
  g->AddComponentWith<BoxCollider>([&](BoxCollider& c) {
    c.isTrigger = true;
    c.size = t.size;
  });
  g->AddComponentWith<game::MoveTrigger>([&](game::MoveTrigger& m) {
    // The trigger is tied to one AI. MissionRig calls this once per NPC whose level name matches,
    // so two NPCs sharing a name get a trigger each.
    m.npcToMove = npc;
    m.movePosition = t.moveTo;
    m.runToPos = t.run;
  });
}

}  // namespace ct::content

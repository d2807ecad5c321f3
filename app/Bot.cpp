#include "app/Bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <random>

#include <fmt/format.h>

#include "app/Replay.h"
#include "engine/input/Input.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "engine/ui/UI.h"
#include "game/common/Common.h"
#include "game/missions/MissionManager.h"
#include "game/missions/WaveSpawner.h"
#include "game/shell/SaveManager.h"
#include "kit/Kit.h"
#include "kit/PlayerRig.h"
#include "services/Services.h"

namespace ct::app {

bool ParseBotMap(const std::string& text, BotMap* out) {
  if (text == "italy") *out = BotMap::Italy;
  else if (text == "aztec") *out = BotMap::Aztec;
  else if (text == "survival") *out = BotMap::Survival;
  else return false;
  return true;
}

const char* BotMapName(BotMap map) {
  switch (map) {
    case BotMap::Italy: return "italy";
    case BotMap::Aztec: return "aztec";
    case BotMap::Survival: return "survival";
  }
  return "?";
}

namespace {

float Yaw(Vec3 d) { return std::atan2(d.x, d.z) * kRad2Deg; }
float Pitch(Vec3 d) {
  float h = std::sqrt(d.x * d.x + d.z * d.z);
  return std::atan2(d.y, h) * kRad2Deg;
}
float WrapAngle(float a) {
  a = std::fmod(a + 180.f, 360.f);
  if (a < 0) a += 360.f;
  return a - 180.f;
}
Vec3 Flat(Vec3 v) { return {v.x, 0, v.z}; }

// A foe the player can see: where to aim and how far it is.
struct Seen {
  GameObject* body = nullptr;
  Vec3 aim;
  float distance = 0;
};

}  // namespace

struct Bot::State {
  enum class Phase { Boot, Menu, Loading, Playing, Done };
  Session& session;
  BotGoal goal;
  std::mt19937_64 random;
  Phase phase = Phase::Boot;
  BotResult result;
  int startGold = -1;
  double playStart = -1;
  float lastHitPoints = -1;
  int lastGrenades = -1;
  double nextThinkPath = 0;
  double nextGrenade = 0;
  double nextUse = 0;
  double lastProgress = 0;
  Vec3 progressPos;
  double strafeUntil = 0;
  float strafeSide = 1;
  double lastHurt = -100;
  double menuWait = 0;
  std::vector<Vec3> corners;
  Vec3 pathTarget{1e9f, 1e9f, 1e9f};
  float pathLength = 0;  // along the corners planned last
  std::vector<Seen> seen;
  bool holdingFire = false, holdingBomb = false, holdingUse = false, holdingSprint = false;

  State(Session& s, BotGoal g, uint64_t seed) : session(s), goal(g), random(seed ^ 0x9e3779b97f4a7c15ull) {}

  World& W() { return session.GetWorld(); }
  Input& In() { return Input::Of(W()); }
  double Now() { return W().GetTime().unscaledTime; }

  bool Press(const char* handler, const std::string& arg = {}) {
    PressResult r = PressByHandler(W(), handler, arg);
    if (!r) return false;
    if (session.recorder) {
      std::vector<std::string> args{handler};
      if (!arg.empty()) args.push_back(arg);
      session.recorder->Action("press", std::move(args));
    }
    return true;
  }

  bool Shown(const char* name) {
    GameObject* g = W().FindObject(name);
    return g && g->ActiveInHierarchy();
  }

  void Hold(const char* button, bool& state, bool want) {
    if (state == want) return;
    In().SetButtonHeld(button, want);
    state = want;
  }

  void SetAxis(const char* axis, float v) { In().SetAxis(axis, v); }

  void ReleaseAll() {
    Hold(kit::kButtonFire, holdingFire, false);
    Hold(kit::kButtonBomb, holdingBomb, false);
    Hold(kit::kButtonUse, holdingUse, false);
    Hold(kit::kButtonSprint, holdingSprint, false);
    SetAxis(kAxisHorizontal, 0);
    SetAxis(kAxisVertical, 0);
    SetAxis(kAxisMouseX, 0);
    SetAxis(kAxisMouseY, 0);
  }

  // A full-screen ad on show: a player closes it (or watches it, when it is the video they
  // asked for).
  bool AnswerAd() {
    auto* hub = W().Service<services::OutsideServices>();
    if (!hub) return false;
    const auto& screen = hub->OnScreen();
    if (!screen.fullScreen.onShow) return false;
    services::ViewerAction a = screen.fullScreen.Rewarded() ? services::ViewerAction::Finish : services::ViewerAction::Close;
    if (hub->AnswerShownAd(a) && session.recorder)
      session.recorder->Action("ad", {services::ViewerActionName(a)});
    return true;
  }

  int Gold() {
    auto* m = game::SaveManager::Instance.Get();
    return m ? m->state.gold : 0;
  }

  kit::PlayerComponent* Player() { return W().FindFirst<kit::PlayerComponent>(); }

  void Finish(bool won, std::string reason) {
    ReleaseAll();
    result.finished = reason != "timeout";
    result.won = won;
    result.reason = std::move(reason);
    result.seconds = playStart < 0 ? 0 : Now() - playStart;
    result.frames = W().GetTime().frameCount;
    if (startGold >= 0) result.cashEarned = Gold() - startGold;
    // The report's counts come from the game's own books once the run is over; the bot
    // itself never plays on them.
    if (auto* m = W().FindFirst<game::MissionManager>(true)) result.kills = m->enemyKilled;
    if (auto* waves = W().FindFirst<game::WaveSpawner>(true)) {
      result.kills = waves->enemyKilled;
      result.waves = waves->wavesCompleted;
    }
    phase = Phase::Done;
  }

  std::string MissionScene() const {
    switch (goal.map) {
      case BotMap::Italy: return game::kSceneItaly;
      case BotMap::Aztec: return game::kSceneAztec;
      case BotMap::Survival: return game::kSceneSurvival;
    }
    return {};
  }

  void Menu() {
    if (Now() < menuWait) return;
    menuWait = Now() + 0.25;  // a player taps, looks, taps again
    if (Shown("exitPanel") && Press("OnNoButton")) return;
    if (goal.map == BotMap::Survival) {
      if (Press("OnSurvivalButton")) {
        phase = Phase::Loading;
        startGold = Gold();
      }
      return;
    }
    if (!Shown("missionSelectionPanel")) {
      Press("OnMissionsButton");
      return;
    }
    const bool italy = goal.map == BotMap::Italy;
    // Map buttons carry their index: 0 Italy, 1 Aztec.
    if (!Shown(italy ? "LeveL_Selection_Italy" : "Level_selection_Aztec")) {
      Press("OnMapSelect", italy ? "0" : "1");
      return;
    }
    if (!Press(italy ? "LOad_level" : "Load_level_aztec", std::to_string(goal.level))) {
      Finish(false, fmt::format("level {} is not open on the mission map", goal.level));
      return;
    }
    if (Press("OnStartMission")) {
      phase = Phase::Loading;
      startGold = Gold();
    }
  }

  // Panels of a mission screen a player answers by pressing what is offered.
  bool ScreenButtons() {
    // A player taps a button once and watches what it does before tapping again.
    if (Now() < nextScreenPress) return AnyPanelUp();
    if (PressScreenButton()) {
      nextScreenPress = Now() + 0.6;
      return true;
    }
    return false;
  }

  double nextScreenPress = 0;

  // The countdown on the HUD ("mm:ss") leaves no time for caution: the way to the bomb at a
  // run plus the defusal and a margin is all there is.
  bool Rushed(Vec3 feet, Vec3 bomb) {
    if (goal.map != BotMap::Aztec) return false;
    GameObject* g = W().FindObject("timeText");
    Text* t = g ? g->GetComponent<Text>() : nullptr;
    int m = 0, sec = 0;
    if (!t || std::sscanf(t->text.c_str(), "%d:%d", &m, &sec) != 2) return false;
    float left = static_cast<float>(m * 60 + sec);
    float way = 0;
    Vec3 from = feet;
    for (const Vec3& c : corners) {
      way += Distance(Flat(from), Flat(c));
      from = c;
    }
    way = std::max(way, Distance(Flat(feet), Flat(bomb)));
    return left < way / 4.5f + 4.f + 12.f;
  }
  Vec3 safeSpot;
  bool haveSafe = false;
  double holdUntil = 0;
  double lastStrafeFlip = 0;

  // A panel over play that the bot is waiting on (the rate-us panel before the win panel).
  bool AnyPanelUp() { return Shown("rateUsPanel") || Shown("refillHealthPanel") || Shown("objectivePanel") || Shown("tutorialPanel"); }

  bool PressScreenButton() {
    static const char* kBriefing[] = {"OnStartButton", "OnNextButton", "OnOkayButton"};
    for (const char* h : kBriefing)
      if (Press(h)) return true;
    if (Shown("refillHealthPanel")) {
      // Take the offered video when it is there; otherwise decline and play on.
      return Press("OnWatchVideoButton") || Press("OnResumeButton");
    }
    if (Shown("rateUsPanel") && Press("OnLaterButton")) return true;
    return false;
  }

  bool CheckResult() {
    if (Shown("gameWinPanel")) {
      Finish(true, "");
      return true;
    }
    if (Shown("gameOverPanel")) {
      std::string reason;
      if (GameObject* g = W().FindObject("gameOverReasonText"))
        if (auto* text = g->GetComponent<Text>()) reason = text->text;
      Finish(false, reason.empty() ? "killed" : reason);
      return true;
    }
    return false;
  }

  // Foes in view: tagged enemy bodies, alive, inside the field of view or close enough to be
  // heard, and not hidden by world geometry.
  void LookAround(Vec3 eye, Vec3 forward, bool alert) {
    seen.clear();
    PhysicsWorld* physics = W().Service<PhysicsWorld>();
    for (GameObject* g : W().FindAllWithTag(game::kTagBadNpc)) {
      kit::DamageComponent* dmg = g->GetComponentInChildren<kit::DamageComponent>();
      if (!dmg || dmg->hitPoints < 1) continue;
      Vec3 aim = g->transform.Position() + Vec3{0, 0.2f, 0};
      if (auto* hb = g->GetComponentInChildren<kit::HitBox>()) aim = hb->GetGameObject().transform.Position();
      Vec3 to = aim - eye;
      float d = to.Length();
      if (d > 80 || d < 0.01f) continue;
      float cosAngle = Dot(to * (1 / d), forward);
      if (!alert && cosAngle < 0.5f && d > 6) continue;  // outside the view and not close
      if (physics && physics->Linecast(eye, aim, kit::kMaskWorld)) continue;
      seen.push_back({g, aim, d});
    }
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.distance < b.distance; });
  }

  // Turns the view toward a point through the look axes, as far as a thumb turns in a frame.
  float Aim(Vec3 eye, Vec3 forward, Vec3 point, kit::MouseLook* look) {
    Vec3 want = point - eye;
    float dyaw = WrapAngle(Yaw(want) - Yaw(forward));
    float dpitch = Pitch(want) - Pitch(forward);
    float perUnit = look ? std::max(0.01f, look->sensitivity * look->lookScale) : 2.f;
    constexpr float kMaxTurn = 9.f;  // degrees per frame
    float tx = std::clamp(dyaw * 0.6f, -kMaxTurn, kMaxTurn), ty = std::clamp(dpitch * 0.6f, -kMaxTurn, kMaxTurn);
    SetAxis(kAxisMouseX, tx / perUnit);
    SetAxis(kAxisMouseY, ty / perUnit);
    return std::sqrt(dyaw * dyaw + dpitch * dpitch);
  }

  // Walks toward `target` along the navigation mesh; the stick is given in view space.
  void WalkTo(Vec3 feet, float viewYaw, Vec3 target, float stopWithin) {
    NavMeshData* nav = W().FindFirst<NavMeshData>();
    const bool close = Distance(Flat(feet), Flat(target)) <= stopWithin && std::fabs(feet.y - target.y) < 1.5f;
    if (Now() >= nextThinkPath || Distance(target, pathTarget) > 1.0f) {
      nextThinkPath = Now() + 0.5;
      pathTarget = target;
      corners.clear();
      if (nav && nav->mesh) nav->mesh->FindPath(feet, target, corners);
      if (corners.empty()) corners = {feet, target};
      pathLength = 0;
      for (size_t i = 1; i < corners.size(); ++i) pathLength += Distance(corners[i - 1], corners[i]);
      if (trace) {
        std::fprintf(stderr, "path");
        for (const Vec3& c : corners) std::fprintf(stderr, " (%.1f %.1f %.1f)", c.x, c.y, c.z);
        std::fprintf(stderr, "\n");
      }
    }
    // Arrived: close on the same floor (a hostage upstairs is not reached from below it) and
    // not with a wall between (the way round is longer).
    if (close && pathLength <= stopWithin + 2.f) {
      SetAxis(kAxisHorizontal, 0);
      SetAxis(kAxisVertical, 0);
      return;
    }
    // The path starts where we stood when it was planned; aim for the first corner after
    // it that is not reached yet.
    Vec3 next = target;
    for (size_t i = 1; i < corners.size(); ++i)
      if (Distance(Flat(corners[i]), Flat(feet)) > 0.7f) {
        next = corners[i];
        break;
      }
    Vec3 dir = Flat(next - feet);
    if (dir.Length() < 1e-3f) return;
    dir = dir.Normalized();
    if (Now() < strafeUntil) {  // unstick: step aside
      dir = Vec3{dir.z * strafeSide, 0, -dir.x * strafeSide};
    }
    float yawRad = viewYaw * kDeg2Rad;
    // The stick: forward along the view's yaw, right across it.
    Vec3 fwd{std::sin(yawRad), 0, std::cos(yawRad)}, right{std::cos(yawRad), 0, -std::sin(yawRad)};
    SetAxis(kAxisVertical, std::clamp(Dot(dir, fwd) * 1.5f, -1.f, 1.f));
    SetAxis(kAxisHorizontal, std::clamp(Dot(dir, right) * 1.5f, -1.f, 1.f));
    // Stuck: no progress for 1.5 s while walking.
    if (Distance(Flat(feet), Flat(progressPos)) > 0.5f) {
      progressPos = feet;
      lastProgress = Now();
    } else if (Now() - lastProgress > 1.5) {
      strafeSide = (random() & 1) ? 1.f : -1.f;
      strafeUntil = Now() + 0.6;
      lastProgress = Now();
      nextThinkPath = 0;
      In().PressKeyForOneFrame(Key::Space);
    }
  }

  GameObject* Objective(Vec3 feet, bool* civilian) {
    *civilian = false;
    if (goal.map == BotMap::Aztec) return W().FindWithTag(game::kTagBomb);
    if (goal.map == BotMap::Italy) {
      // The hostage, told from the townsfolk by the look the briefing describes; once it
      // follows, make for the goal area.
      GameObject* hostage = nullptr;
      for (GameObject* g : W().FindAllWithTag(game::kTagCivilian)) {
        auto* dmg = g->GetComponent<kit::DamageComponent>();
        if (dmg && dmg->hitPoints < 1) continue;
        if (g->name == "MaleCivilian02" || !hostage) hostage = g;
      }
      if (hostage) {
        // Whether it walks: a player sees it follow or stand.
        const Vec3 at = hostage->transform.Position();
        if (Distance(at, hostageSeenAt) > 0.3f) {
          hostageSeenAt = at;
          hostageMoved = Now();
        }
        // Another floor counts as farther off: it has the stairs to take.
        const float away = Distance(Flat(at), Flat(feet)) + (std::fabs(at.y - feet.y) > 1.5f ? 8.f : 0.f);
        // Left standing far off while we walked on: the use told it to stay (a use toggles
        // follow and stay); go back and ask again. Close by it stands anyway.
        if (hostageFollowing && away > 6.f && Now() - hostageMoved > 4.0) hostageFollowing = false;
        if (hostageFollowing) {
          // It runs to catch up once it falls behind: wait for it rather than walk back, which
          // only slows it to a walk beside us.
          if (away > 12.f) waitForHostage = true;
          else if (away < 6.f) waitForHostage = false;
          if (GameObject* goalArea = FindGoal()) return goalArea;
        }
        waitForHostage = false;
      }
      *civilian = true;
      return hostage;
    }
    return nullptr;
  }

  // Searching: a player who knows the streets but not where the objective is this time walks
  // the place, nearest unseen spot first, until the objective comes into view.
  struct Spot {
    Vec3 at;
    bool seen = false;
  };
  std::vector<Spot> spots;
  std::vector<std::pair<float, size_t>> candidates;  // (distance as the crow flies, spot)
  std::vector<Vec3> waypoints;
  bool spotsMade = false;
  int spotIndex = -1;
  double spotSince = 0;
  bool objectiveKnown = goal.knowsObjective;
  double nextSightCheck = 0;
  double nextSpotLook = 0;

  void MakeSpots(Vec3 feet) {
    spotsMade = true;
    NavMeshData* nav = W().FindFirst<NavMeshData>();
    if (!nav || !nav->mesh) return;
    std::vector<Vec3> path;
    for (float y : {0.f, 2.4f, 3.2f, 3.5f, 4.8f, 7.2f})
      for (float x = -60; x <= 60; x += 7)
        for (float z = -66; z <= 60; z += 7) {
          NavHit hit;
          if (!nav->mesh->SamplePosition(Vec3(x, y, z), 1.2f, &hit)) continue;
          bool dup = false;
          for (const Spot& sp : spots) dup = dup || Distance(sp.at, hit.position) < 3.f;
          if (dup) continue;
          path.clear();
          if (nav->mesh->FindPath(feet, hit.position, path) != PathStatus::Complete) continue;
          spots.push_back({hit.position});
        }
  }

  // The next spot to look from, or the feet when every spot is seen.
  Vec3 SearchSpot(Vec3 feet) {
    if (!spotsMade) MakeSpots(feet);
    // A spot is seen from close by, or in plain view within 12 m (one line of sight a check).
    PhysicsWorld* physics = W().Service<PhysicsWorld>();
    const bool lookNow = Now() >= nextSpotLook;
    if (lookNow) nextSpotLook = Now() + 0.2;
    const Vec3 eye = feet + Vec3(0, 1.6f, 0);
    for (Spot& sp : spots) {
      if (sp.seen) continue;
      const float flat = Distance(Flat(sp.at), Flat(feet));
      if (flat < 4.f && std::fabs(sp.at.y - feet.y) < 1.5f) sp.seen = true;
      else if (lookNow && flat < 12.f && physics && !physics->Linecast(eye, sp.at + Vec3(0, 1.0f, 0), kit::kMaskWorld))
        sp.seen = true;
    }
    // Stuck on the way to one for long: give it up.
    if (spotIndex >= 0 && (spots[size_t(spotIndex)].seen || Now() - spotSince > 25)) {
      spots[size_t(spotIndex)].seen = true;
      spotIndex = -1;
    }
    if (spotIndex < 0) {
      // Nearest by the way there, not as the crow flies: the rooms upstairs of the house we
      // are in come before the next street, the one behind the wall after it. The way is
      // planned to the few nearest as the crow flies.
      candidates.clear();
      for (size_t i = 0; i < spots.size(); ++i) {
        if (spots[i].seen) continue;
        candidates.push_back({Distance(Flat(spots[i].at), Flat(feet)) + std::fabs(spots[i].at.y - feet.y), i});
      }
      constexpr size_t kPlanned = 8;
      const size_t n = std::min(kPlanned, candidates.size());
      std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n), candidates.end());
      NavMeshData* nav = W().FindFirst<NavMeshData>();
      float best = 1e9f;
      for (size_t k = 0; k < n; ++k) {
        const Spot& sp = spots[candidates[k].second];
        float way = candidates[k].first;
        if (nav && nav->mesh) {
          waypoints.clear();
          if (nav->mesh->FindPath(feet, sp.at, waypoints) == PathStatus::Complete) {
            way = 0;
            for (size_t i = 1; i < waypoints.size(); ++i) way += Distance(waypoints[i - 1], waypoints[i]);
          }
        }
        if (way < best) {
          best = way;
          spotIndex = static_cast<int>(candidates[k].second);
        }
      }
      spotSince = Now();
      if (spotIndex < 0) {  // all seen: look again
        for (Spot& sp : spots) sp.seen = false;
        return feet;
      }
    }
    return spots[size_t(spotIndex)].at;
  }

  // The objective is found once it has been in plain view (its marker reads from afar).
  void LookForObjective(Vec3 eye, Vec3 at) {
    if (objectiveKnown || Now() < nextSightCheck) return;
    nextSightCheck = Now() + 0.25;
    const Vec3 mark = at + Vec3(0, 1.0f, 0);
    if (Distance(eye, mark) > 45) return;
    PhysicsWorld* physics = W().Service<PhysicsWorld>();
    if (physics && physics->Linecast(eye, mark, kit::kMaskWorld)) return;
    objectiveKnown = true;
  }

  bool hostageFollowing = false;
  bool waitForHostage = false;  // leading it out, it has fallen behind
  Vec3 hostageSeenAt{1e9f, 1e9f, 1e9f};
  double hostageMoved = 0;

  // What the crosshair's line meets first, up to the foe: a civilian there takes the shot.
  bool ClearShotBlockedByCivilian(Vec3 eye, Vec3 forward, float range) {
    PhysicsWorld* physics = W().Service<PhysicsWorld>();
    RaycastHit hit;
    if (!physics || !physics->Raycast(eye, forward, range, kit::kMaskPlayerRay, &hit)) return false;
    return hit.gameObject && IsCivilian(hit.gameObject);
  }

  static bool IsCivilian(GameObject* g) {
    for (; g; g = g->transform.Parent())
      if (g->tag == game::kTagCivilian) return true;
    return false;
  }
  // CTOPS_BOT_TRACE=1: one line a second on standard error, for tuning the bot.
  bool trace = std::getenv("CTOPS_BOT_TRACE") != nullptr;
  double nextTrace = 0;

  // A weapon run dry: a player draws another that still has rounds (the one with the most
  // damage in it), the knife when none has. Number keys choose the slot.
  double nextSwitch = 0;
  void KeepAWeaponWithRounds() {
    auto* inv = W().FindFirst<kit::WeaponInventory>();
    kit::Weapon* held = inv ? inv->CurrentWeapon() : nullptr;
    if (!held || inv->switching || held->reloading || Now() < nextSwitch) return;
    if (held->bulletsPerClip == 0 || held->bulletsLeft > 0 || held->ammo > 0) return;
    int best = 0;
    float most = 0;
    for (int slot = 1; slot < static_cast<int>(inv->weaponOrder.size()); ++slot) {
      const kit::Weapon* w = inv->weaponOrder[static_cast<size_t>(slot)].Get();
      if (!w || !inv->IsSlotAvailable(slot) || w->bulletsPerClip == 0) continue;
      const float worth = static_cast<float>(w->bulletsLeft + w->ammo) * w->damage * static_cast<float>(w->pellets);
      if (worth > most) {
        most = worth;
        best = slot;
      }
    }
    if (best == inv->currentWeapon) return;
    In().PressKeyForOneFrame(static_cast<Key>(static_cast<int>(Key::Alpha0) + best));
    nextSwitch = Now() + 1.0;
  }

  // The goal area shows once a civilian has been aimed at.
  GameObject* FindGoal() { return W().FindObject("goalArea"); }

  void Playing() {
    kit::PlayerComponent* player = Player();
    if (!player || !player->mainCamObj) return;
    auto* health = player->health.Get();
    const float hp = health ? health->hitPoints : 0;
    if (lastHitPoints >= 0 && hp < lastHitPoints) {
      result.damageTaken += lastHitPoints - hp;
      lastHurt = Now();
    }
    lastHitPoints = hp;
    if (auto status = kit::ReadPlayerStatus(W())) {
      if (lastGrenades >= 0 && status->grenades < lastGrenades) result.grenadesUsed += lastGrenades - status->grenades;
      lastGrenades = status->grenades;
    }

    KeepAWeaponWithRounds();

    Transform& cam = player->mainCamObj->transform;
    const Vec3 eye = cam.Position();
    const Vec3 forward = cam.Forward();
    const float viewYaw = Yaw(forward);
    // The body's position is the middle of its capsule; paths and floors go by the feet (from
    // a metre up, the planner would take a flight of stairs beside us for the floor we stand on).
    Vec3 feet = player->GetGameObject().transform.Position();
    if (auto* body = W().FindFirst<kit::MovementController>()) feet.y -= body->CapsuleHeight() * 0.5f;
    kit::MouseLook* look = player->mouseLook.Get();

    LookAround(eye, forward, Now() - lastHurt < 3);
    if (seen.empty() && Now() - lastHurt > 0.5) {
      safeSpot = feet;
      haveSafe = true;
    }
    bool wantFire = false, wantBomb = false, wantUse = false, wantSprint = false;

    bool civilian = false;
    GameObject* target = Objective(feet, &civilian);

    Vec3 at = target ? target->transform.Position() : feet;
    // The goal area (the way out) is known; the bomb and the hostage are found by looking.
    const bool searching = target && target->name != "goalArea" && goal.map != BotMap::Survival &&
                           (LookForObjective(eye, at), !objectiveKnown);
    if (searching) {
      at = SearchSpot(feet);
      civilian = false;
    }
    // Another floor counts as farther off.
    const float d = Distance(Flat(feet), Flat(at)) + (std::fabs(feet.y - at.y) > 1.5f ? 10.f : 0.f);
    const float reach = searching ? 1.0f : civilian ? 2.5f : goal.map == BotMap::Aztec ? 2.0f : 0.5f;

    // A far foe that has not fired on us waits while the objective at hand is done.
    const bool objectiveAtHand = target && d <= reach + 1.5f;
    const bool foeMatters = !seen.empty() && (seen.front().distance < 20 || Now() - lastHurt < 3 || !objectiveAtHand);
    if (foeMatters) {
      const Seen& foe = seen.front();
      float err = Aim(eye, forward, foe.aim, look);
      wantFire = err < std::max(2.5f, 60.f / foe.distance);
      // Never through a civilian: the crosshair on one holds the trigger.
      if (GameObject* l = player->lookObj.Get(); l && IsCivilian(l)) wantFire = false;
      if (wantFire && ClearShotBlockedByCivilian(eye, forward, foe.distance + 2)) wantFire = false;
      // A spread weapon scatters: keep a civilian well clear of the cone toward the foe.
      if (wantFire)
        for (GameObject* c : W().FindAllWithTag(game::kTagCivilian)) {
          Vec3 to = c->transform.Position() + Vec3{0, 1.0f, 0} - eye;
          float dc = to.Length();
          if (dc < foe.distance + 3 && dc > 0.01f && Dot(to * (1 / dc), forward) > std::cos(4.f * kDeg2Rad)) {
            wantFire = false;
            break;
          }
        }
      const bool pressed = !Rushed(feet, at) && (seen.size() >= 3 || (hp < 50 && foe.distance < 30));
      if (pressed && haveSafe && Distance(Flat(feet), Flat(safeSpot)) > 1.0f) {
        // Outnumbered or hurt: fall back to the last spot no foe could see, still shooting,
        // and let them come round the corner one at a time.
        WalkTo(feet, viewYaw, safeSpot, 0.5f);
        holdUntil = Now() + 2.0;
      } else if (pressed || Now() < holdUntil) {
        SetAxis(kAxisVertical, 0);
        SetAxis(kAxisHorizontal, strafeSide * 0.6f);
        if (Now() - lastStrafeFlip > 0.8) {
          strafeSide = -strafeSide;
          lastStrafeFlip = Now();
        }
      } else if (target && !waitForHostage) {
        // Fight on the move: the objective does not wait (the countdown, the hostage).
        WalkTo(feet, viewYaw, at, reach);
      } else if (target) {
        // Waiting for the hostage: hold here and keep them off it.
        SetAxis(kAxisVertical, 0);
        SetAxis(kAxisHorizontal, strafeSide * 0.5f);
      } else if (foe.distance > 15) {
        WalkTo(feet, viewYaw, foe.body->transform.Position(), 10);
      } else {
        SetAxis(kAxisVertical, 0);
        SetAxis(kAxisHorizontal, strafeSide * 0.5f);
      }
      // A group close together: a grenade.
      if (seen.size() >= 3 && Now() >= nextGrenade && lastGrenades > 0 && foe.distance > 8 && foe.distance < 25) {
        int near = 0;
        for (const Seen& s : seen) near += Distance(s.aim, foe.aim) < 5;
        if (near >= 3) {
          In().HoldButtonFor(kit::kButtonGrenade, 0.05f);
          nextGrenade = Now() + 6;
        }
      }
    } else if (Now() < holdUntil && !Rushed(feet, at)) {
      // Holding a corner: wait for whoever follows, looking back the way they come.
      SetAxis(kAxisVertical, 0);
      SetAxis(kAxisHorizontal, 0);
    } else if (target && waitForHostage) {
      // Stand and watch it come.
      SetAxis(kAxisVertical, 0);
      SetAxis(kAxisHorizontal, 0);
      Aim(eye, forward, hostageSeenAt + Vec3(0, 1.4f, 0), look);
    } else if (target) {
      WalkTo(feet, viewYaw, at, reach);
      if (d < 6 && !searching) {
        Aim(eye, forward, at, look);
        if (goal.map == BotMap::Aztec && d <= 2.6f) wantBomb = true;
        if (civilian && d <= 3.5f && !hostageFollowing) {
          wantUse = Now() >= nextUse;
          if (player->lookObj && player->lookObj->tag == game::kTagCivilian && holdingUse) {
            hostageFollowing = true;
            nextUse = Now() + 1;
          }
        }
      } else {
        // Look where we walk.
        Vec3 lookAt = at;
        for (size_t i = 1; i < corners.size(); ++i)
          if (Distance(Flat(corners[i]), Flat(feet)) > 1.5f) {
            lookAt = corners[i];
            break;
          }
        Aim(eye, forward, {lookAt.x, eye.y, lookAt.z}, look);
        wantSprint = d > 8;
      }
    } else {
      // Nothing to do but look for trouble: turn and move about.
      SetAxis(kAxisMouseX, 1.5f);
      SetAxis(kAxisMouseY, Pitch(forward) > 0 ? -0.5f : 0.5f);
      SetAxis(kAxisVertical, 0);
      SetAxis(kAxisHorizontal, 0);
    }
    if (trace && Now() >= nextTrace) {
      nextTrace = Now() + 0.5;
      std::fprintf(stderr, "bot ts=%.2f t=%.1f hp=%.0f feet=(%.1f %.1f %.1f) yaw=%.0f pitch=%.0f seen=%zu fire=%d bomb=%d look=%s to=(%.1f %.1f %.1f) search=%d\n", W().GetTime().timeScale, Now(),
                   hp, feet.x, feet.y, feet.z, viewYaw, Pitch(forward), seen.size(), wantFire, wantBomb,
                   player->lookObj ? player->lookObj->name.c_str() : "-", at.x, at.y, at.z, searching);
      if (auto* inv = W().FindFirst<kit::WeaponInventory>())
        if (kit::Weapon* wpn = inv->CurrentWeapon())
          std::fprintf(stderr, "    weapon %d %s clip=%d ammo=%d\n", inv->currentWeapon, wpn->weaponName.c_str(), wpn->bulletsLeft, wpn->ammo);
      for (GameObject* c : W().FindAllWithTag(game::kTagCivilian))
        if (auto* dmg = c->GetComponent<kit::DamageComponent>())
          std::fprintf(stderr, "    civilian %s hp=%.0f by=%s\n", c->name.c_str(), dmg->hitPoints,
                       dmg->lastAttacker ? dmg->lastAttacker->name.c_str() : "-");
    }
    // Tap the trigger: a semi-automatic weapon fires once per press.
    const int64_t frame = W().GetTime().frameCount;
    Hold(kit::kButtonFire, holdingFire, wantFire && frame % 8 < 3);
    Hold(kit::kButtonBomb, holdingBomb, wantBomb);
    Hold(kit::kButtonUse, holdingUse, wantUse);
    Hold(kit::kButtonSprint, holdingSprint, wantSprint);
  }

  bool Think() {
    if (phase == Phase::Done) return false;
    if (Now() > goal.maxSeconds) {
      Finish(false, "timeout");
      return false;
    }
    if (AnswerAd()) return true;
    const std::string scene = W().ActiveSceneName();
    switch (phase) {
      case Phase::Boot:
        if (scene == game::kSceneMainMenu) phase = Phase::Menu;
        break;
      case Phase::Menu:
        if (scene == MissionScene()) {
          phase = Phase::Loading;
          break;
        }
        Menu();
        break;
      case Phase::Loading:
        // The level could not be built: the menu says so, as it would to a player.
        if (scene == game::kSceneMainMenu && Shown("loadFailedPanel")) {
          GameObject* g = W().FindObject("loadFailedText");
          Text* t = g ? g->GetComponent<Text>() : nullptr;
          Finish(false, t && !t->text.empty() ? t->text : "the level could not be loaded");
          result.finished = false;  // no result screen was reached: the run failed
          break;
        }
        if (scene == MissionScene() && Player()) {
          phase = Phase::Playing;
          playStart = Now();
          lastProgress = Now();
        }
        break;
      case Phase::Playing:
        if (scene != MissionScene()) {
          Finish(false, "left the mission");
          break;
        }
        if (CheckResult()) break;
        if (ScreenButtons()) break;
        Playing();
        break;
      case Phase::Done:
        break;
    }
    return phase != Phase::Done;
  }
};

Bot::Bot(Session& session, BotGoal goal, uint64_t seed) : state_(std::make_unique<State>(session, goal, seed)) {}
Bot::~Bot() = default;

bool Bot::Think() { return state_->Think(); }

BotResult Bot::Play() {
  while (Think()) {
    if (state_->session.QuitRequested()) {
      state_->Finish(false, StopSignal() ? "stopped by a signal" : "the game quit");
      break;
    }
    state_->session.Frames(1);
  }
  return state_->result;
}

const BotResult& Bot::Result() const { return state_->result; }

}  // namespace ct::app

/*
 * Gives the NPCs of a world their shared services. A registry keeps the NPCs both in a list by
 * order of arrival and in a grid for nearest-target searches, and a spawner builds new ones from
 * named templates. RegisterNpcHooks ties this to the kit: hits can change an NPC's target, deaths
 * stop its behaviour, and a use press becomes a command or, through the registry, a move order.
 * Move triggers send one chosen NPC to a set position and turn it to the player on arrival. The
 * list and its parallel array of order numbers must change together, because entries are found by
 * binary search. The functions at the end only read NPC state, for the dump and the debug view.
 */
#include "game/npc/NpcWorld.h"

#include <algorithm>
#include <cmath>

#include "game/common/Common.h"
#include "game/npc/NpcShared.h"

namespace ct::game {

// ---------------------------------------------------------------------------------------
// Shared bookkeeping

NpcShared& NpcShared::Of(World& world) {
  // Created on the first request and then kept as a world service, so callers in one world share
  // the same phase counter and cached lookups.
  if (NpcShared* s = world.Service<NpcShared>()) return *s;
  return world.SetService(std::make_unique<NpcShared>(world));
}

// The cached listener serves until it goes or is switched off. After that, one search is made per
// frame and further calls in that frame answer false. The comparison uses squared lengths to spare
// a square root, and a sound exactly at `range` is still heard.
bool NpcShared::InHearing(Vec3 position, float range) {
  AudioListener* l = listener_.Get();
  if (!l || !l->IsActiveAndEnabled()) {
    const int64_t frame = world_.GetTime().frameCount;
    if (searchedFrame_ == frame) return false;
    searchedFrame_ = frame;
    l = world_.FindFirst<AudioListener>();
    listener_ = l;
    if (!l) return false;
  }
  return (l->GetTransform().Position() - position).SqrLength() <= range * range;
}

GameObject* NpcShared::NpcManager() {
  GameObject* g = manager_.Get();
  if (g && managerActivation_ == world_.SceneActivations() && &g->GetScene() == world_.ActiveScene() &&
      g->ActiveInHierarchy() && !g->IsDestroyPending() && g->name == kNpcManagerObject)
    return g;
  // None there: looked for again on the next frame, not by every NPC of this one.
  const int64_t frame = world_.GetTime().frameCount;
  // The wait applies only while nothing is cached. A scene activated during this frame changes the
  // count and allows a new search at once, and so does a cached object that still exists but no
  // longer fits, for example after a rename.
  if (!g && managerSearchedFrame_ == frame && managerActivation_ == world_.SceneActivations()) return nullptr;
  managerSearchedFrame_ = frame;
  managerActivation_ = world_.SceneActivations();
  g = world_.FindObject(kNpcManagerObject);
  manager_ = g;
  return g;
}

// The view on the tagged main camera wins. Any other view in the world is the fallback, so the
// result is null only when neither search finds one.
kit::PlayerView* FindPlayerView(World& world) {
  if (GameObject* cam = world.FindWithTag("MainCamera"))
    if (auto* v = cam->GetComponent<kit::PlayerView>()) return v;
  return world.FindFirst<kit::PlayerView>();
}

NPCRegistry* FindRegistry(World& world) {
  GameObject* m = NpcShared::Of(world).NpcManager();
  return m ? m->GetComponent<NPCRegistry>() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Registry

void NPCRegistry::Register(AI& npc) {
  // Registering twice changes nothing, and moving to another registry leaves the old one first, so
  // an NPC belongs to one registry at a time.
  if (npc.registeredIn_ == this) return;
  if (npc.registeredIn_) npc.registeredIn_->Unregister(npc);
  npc.registeredIn_ = this;
  // Order numbers only grow and are appended together with the list entry. That keeps `orders_`
  // sorted, which the binary search in Unregister relies on.
  npc.registryOrder_ = nextOrder_++;
  npc.nearHandle_ = near_.Add(npc.GetTransform(), &npc);
  Npcs.emplace_back(&npc);
  orders_.push_back(npc.registryOrder_);
}

// Cuts the link from both sides but leaves the list entry to the caller. The grid holds a plain
// pointer to the NPC, so this has to happen before the NPC goes away.
void NPCRegistry::Forget(AI& npc) {
  if (npc.registeredIn_ != this) return;
  near_.Remove(npc.nearHandle_);
  npc.nearHandle_ = NearGrid::kNone;
  npc.registeredIn_ = nullptr;
}

void NPCRegistry::Unregister(const AI& npc) {
  if (npc.registeredIn_ != this) return;
  const uint64_t order = npc.registryOrder_;
  Forget(const_cast<AI&>(npc));
  // The list is in registration order, so its entry is found by its order.
  auto at = std::lower_bound(orders_.begin(), orders_.end(), order);
  if (at == orders_.end() || *at != order) return;
  Ref<AI>& entry = Npcs[static_cast<size_t>(at - orders_.begin())];
  if (!entry) return;
  // The entry is emptied, not erased: later entries keep their index, and a loop over the list is
  // not upset. The hole is counted so that OnFrame knows when a sweep pays off.
  entry.Reset();
  ++holes_;
}

// Closes the gaps in one pass and keeps the order. With entries A, empty, C and orders 0, 1, 2, C
// moves to index 1 and the orders become 0, 2, still sorted. Indices change, so don't call this
// while walking `Npcs`.
void NPCRegistry::Sweep() {
  size_t kept = 0;
  for (size_t i = 0; i < Npcs.size(); ++i) {
    AI* o = Npcs[i].Get();
    if (!o || o->IsDead()) {
      // A dead NPC may still exist as an object. As its list entry is dropped here, its grid entry
      // and its pointer to this registry must go too.
      if (o) Forget(*o);
      continue;
    }
    if (kept != i) {
      Npcs[kept] = std::move(Npcs[i]);
      orders_[kept] = orders_[i];
    }
    ++kept;
  }
  Npcs.resize(kept);
  orders_.resize(kept);
  holes_ = 0;
}

void NPCRegistry::OnDestroy() {
  // NPCs can outlive the registry. Without this they would keep a pointer to it, which a later
  // Register elsewhere would follow.
  for (const Ref<AI>& r : Npcs)
    if (AI* o = r.Get()) Forget(*o);
  near_.Clear();
}

// Each of the three factions may target the other two but not itself. Any other number neither
// targets NPCs nor is targeted by them.
bool NPCRegistry::MayTargetFaction(int factionNum, int other) {
  switch (factionNum) {
    case 1: return other == 2 || other == 3;
    case 2: return other == 1 || other == 3;
    case 3: return other == 1 || other == 2;
    default: return false;
  }
}

bool NPCRegistry::MayTargetPlayer(int factionNum) { return factionNum != 1; }

// Writes its choice into `npc` and returns nothing. When no one qualifies, the previous target
// fields stay as they were.
void NPCRegistry::FindClosestTarget(GameObject& npcObj, AI& npc, Vec3 position, float range, int factionNum) {
  // An unarmed NPC (a civilian) never picks a fight.
  if (!npc.attackComponent) return;
  // The nearest allowed NPC strictly within range; of equally near ones the first registered,
  // which is what a walk of the registry's list in its order would keep.
  AI* candidate = nullptr;
  // Starts at the full range and shrinks with each better candidate. The last callback passes it
  // back to the grid, so the search narrows as it goes.
  float best = range;
  near_.ForEachNearest(
      position, range,
      [&](void* entry, const Vec3& at) {
        // The distance first, from the grid's copy of the pose (the same bits): most of those
        // offered are farther than the best so far and need no look into their NPC.
        const float d = Distance(position, at);
        // An equal distance counts only once there is a candidate, so an NPC exactly at `range`
        // stays out.
        if (!(d < best || (candidate && d == best))) return;
        AI* o = static_cast<AI*>(entry);
        if (o == &npc || !o->IsEnabled() || o->IsDead() || !o->targetForEnemies ||
            !MayTargetFaction(factionNum, o->factionNum))
          return;
        const GameObject& g = o->GetGameObject();
        if (&g == &npcObj || !g.ActiveInHierarchy()) return;
        // The grid does not promise registration order, so ties are settled here: with two NPCs
        // both 12 away and orders 5 and 2, the one with order 2 wins whichever is offered first.
        if (d < best || (candidate && d == best && o->registryOrder_ < candidate->registryOrder_)) {
          best = d;
          candidate = o;
        }
      },
      [&] { return best; });
  GameObject* player = npc.playerTransform.Get();
  if (player && MayTargetPlayer(factionNum) && player->ActiveInHierarchy()) {
    // A sneaking player is noticed later, unless already heard. With a range of 30 and the default
    // modifier of 0.4, a crouching player must be nearer than 12 and a prone one nearer than 9.
    float playerRange = range;
    if (!npc.heardPlayer)
      if (kit::MovementController* mc = npc.movementController.Get()) {
        if (mc->crouched) playerRange = range * npc.sneakRangeMod;
        else if (mc->prone) playerRange = range * npc.sneakRangeMod * 0.75f;
      }
    const float pd = Distance(position, player->transform.Position());
    // The player must be strictly nearer than the best NPC, so a tie goes to the NPC. Clearing
    // TargetAIComponent matters because it would otherwise still name an earlier NPC target.
    if (pd < playerRange && pd < (candidate ? best : range)) {
      npc.target = player;
      npc.TargetAIComponent = nullptr;
      npc.targetEyeHeight = npc.PlayerAimHeight();
      return;
    }
  }
  if (!npc.huntPlayer && candidate) {
    npc.TargetAIComponent = candidate;
    npc.target = &candidate->GetGameObject();
    npc.targetEyeHeight = candidate->eyeHeight;
    npc.lastVisibleTargetPosition = candidate->EyePoint();
  }
}

// Only allies that follow the player or are already under a move order obey; those leading the
// player are left alone. The return value is the number sent.
int NPCRegistry::MoveOrder(Vec3 point) {
  int sent = 0;
  bool replied = false;
  Random& rng = GetWorld().GetRandom();
  for (const Ref<AI>& r : Npcs) {
    AI* o = r.Get();
    if (!o || !o->IsEnabled() || o->factionNum != 1 || o->leadPlayer || !(o->followPlayer || o->orderedMove)) continue;
    o->GoToPosition(point, true);
    o->followPlayer = false;
    ++sent;
    if (!replied && (o->moveToFx1 || o->moveToFx2)) {
      replied = true;
      // One voice answers for the whole group. The random choice is drawn only when both clips
      // exist, so adding or removing a clip shifts the later draws of the world's Random.
      const ClipRef& pick = !o->moveToFx2 ? o->moveToFx1 : !o->moveToFx1 ? o->moveToFx2
                            : rng.Value() > 0.5f ? o->moveToFx1 : o->moveToFx2;
      if (AudioSource* v = o->vocalFx.Get()) {
        v->clip = pick;
        v->pitch = rng.Range(0.94f, 1.0f);
        v->Play();
      }
    }
  }
  return sent;
}

// Sweeps first, so dead and departed NPCs are not counted. Since that moves entries, don't call it
// from a loop over `Npcs`.
size_t NPCRegistry::Count() {
  Sweep();
  return Npcs.size();
}

// With 80 entries, 9 holes are left alone (72 is below 80) and the tenth triggers the sweep.
void NPCRegistry::OnFrame() {
  // NPCs that left leave empty entries; one pass drops them once they are an eighth of the
  // list, so the sweeping costs a constant per NPC that left.
  if (holes_ > 0 && holes_ * 8 >= Npcs.size()) Sweep();
}

// ---------------------------------------------------------------------------------------
// Templates and the spawner

NpcTemplates& NpcTemplates::Of(World& world) {
  if (NpcTemplates* t = world.Service<NpcTemplates>()) return *t;
  return world.SetService(std::make_unique<NpcTemplates>());
}

// The pointer leads into the table itself; null means that no template has this name.
const NpcBuilder* NpcTemplates::Find(const std::string& name) const {
  auto it = builders_.find(name);
  return it == builders_.end() ? nullptr : &it->second;
}

AI* NPCSpawner::SpawnAt(int index) {
  if (spawnPoints.empty()) return nullptr;
  const int n = static_cast<int>(spawnPoints.size());
  // Wraps any index into the list, negative ones included: with 4 points, 5 gives 1 and -1 gives
  // 3. The second modulo is needed because C++ keeps the sign of the remainder.
  GameObject* p = spawnPoints[static_cast<size_t>(((index % n) + n) % n)].Get();
  if (!p) return nullptr;
  return Spawn(p->transform.Position(), p->transform.EulerAngles().y);
}

AI* NPCSpawner::Spawn(Vec3 position, float yaw) {
  const NpcBuilder* build = NpcTemplates::Of(GetWorld()).Find(npcTemplate);
  if (!build) {
    GetLog().Error("NPCSpawner " + GetGameObject().name + ": no NPC template named \"" + npcTemplate + "\"");
    return nullptr;
  }
  // The spawner's settings travel as a callback that the template's builder applies to the new
  // NPC. SpawnNPC follows only after the builder has returned.
  AI* ai = (*build)(GetGameObject().GetScene(), position, yaw, [&](AI& a) {
    a.spawned = true;
    a.huntPlayer = huntPlayer;
    a.waypointGroup = waypointGroup;
    a.firstWaypoint = firstWaypoint;
    a.standWatch = standWatch;
    a.walkOnPatrol = walkOnPatrol;
    a.spawnerComponent = this;
  });
  if (!ai) return nullptr;
  // A running total that deaths do not lower here; LiveCount tells how many are left. Dropping
  // dead entries on each spawn keeps the list from growing with every NPC ever made.
  ++spawnedCount;
  std::erase_if(spawnedNpcs, [](const Ref<AI>& r) { return !r || r->IsDead(); });
  spawnedNpcs.emplace_back(ai);
  ai->SpawnNPC();
  return ai;
}

size_t NPCSpawner::LiveCount() {
  std::erase_if(spawnedNpcs, [](const Ref<AI>& r) { return !r || r->IsDead(); });
  return spawnedNpcs.size();
}

// ---------------------------------------------------------------------------------------
// Scripted move triggers

void MoveTrigger::OnTriggerEntry(Collider& other) {
  // The latch is set only after all checks pass. If the player enters while the NPC is missing,
  // dead or following, the trigger stays armed for a later entry.
  if (triggered) return;
  if (!other.GetGameObject().GetComponentInParent<kit::PlayerHealth>()) return;
  AI* npc = npcToMove.Get();
  if (!npc || npc->IsDead() || npc->followed) return;
  triggered = true;
  npc->GoToPosition(movePosition, runToPos);
  StartRoutine(WatchArrival());
}

Routine MoveTrigger::WatchArrival() {
  for (;;) {
    // Looked up again after each wait, because the NPC may have been destroyed in the meantime.
    AI* npc = npcToMove.Get();
    if (!npc || npc->IsDead()) co_return;
    // Arrival uses the NPC's own pickNextDestDist, 2.5 by default, not the exact point. The turn
    // is started as the NPC's routine, so it does not depend on this one, which ends here.
    if (Distance(npc->GetTransform().Position(), movePosition) < npc->pickNextDestDist) {
      npc->cancelRotate = false;
      if (GameObject* p = npc->playerTransform.Get())
        npc->StartRoutine(npc->RotateTowards(p->transform.Position(), 10, 2, false));
      co_return;
    }
    co_await Seconds(0.1f);
  }
}

// ---------------------------------------------------------------------------------------
// Kit hooks

namespace {

// An empty marker: its presence among the world's services records that the hooks are in place.
struct NpcHooksInstalled {};

// Whether a hit makes its attacker the NPC's target: when the NPC sees no target now, when
// the attacker already is its target, or when the player shot it from behind.
bool TakesAttackerAsTarget(const AI& ai, const GameObject* attacker) {
  // An NPC fighting a visible enemy thus keeps to it when someone else hits it, unless
  // playerIsBehind is set.
  return !ai.target || !ai.targetVisible || ai.target.Get() == attacker || ai.playerIsBehind;
}

// Returning false refuses the hit. The refusals come before any field is written, so a refused hit
// leaves no trace. A hit can also stand without changing the target, for instance when the
// attacking NPC is already dead.
bool OnNpcHurt(kit::DamageComponent& npc, const kit::DamageEvent& e) {
  AI* ai = npc.GetGameObject().GetComponent<AI>();
  if (!ai || ai->IsDead()) return true;
  AI* by = e.attacker ? e.attacker->GetComponentInParent<AI>() : nullptr;
  if (by == ai) return false;  // its own shot
  // `by` is null when the attacker carries no AI, so this refusal concerns hits from other NPCs
  // only.
  if (ai->ignoreFriendlyFire && by && by->factionNum == ai->factionNum) return false;
  ai->attackedTime = static_cast<float>(ai->GetTime().time);
  // Unarmed NPCs (civilians) never turn on anyone.
  if (!ai->attackComponent) return true;
  if (e.byPlayer) {
    GameObject* player = ai->playerTransform.Get();
    ai->playerAttacked = true;
    if (player && (TakesAttackerAsTarget(*ai, player) || ai->TargetIsLean())) {
      ai->target = player;
      ai->targetEyeHeight = ai->PlayerAimHeight();
      ai->damaged = true;
      ai->TargetAIComponent = nullptr;
    }
  } else if (by && !by->IsDead() && NPCRegistry::MayTargetFaction(ai->factionNum, by->factionNum) &&
             TakesAttackerAsTarget(*ai, &by->GetGameObject())) {
    ai->TargetAIComponent = by;
    ai->target = &by->GetGameObject();
    ai->targetEyeHeight = by->eyeHeight;
    ai->lastVisibleTargetPosition = by->EyePoint();
    ai->damaged = true;
  }
  return true;
}

void OnUsePressed(kit::PlayerComponent& player, const RaycastHit* hit) {
  // The NPC under the crosshair takes the command; a press on no NPC is a move order.
  AI* ai = hit && hit->gameObject ? hit->gameObject->GetComponentInParent<AI>() : nullptr;
  if (ai) {
    // Any NPC under the crosshair takes the press (a civilian's is the escort's), never a
    // move order that would send it straight off again.
    if (ai->factionNum == 1 && ai->followOnUse && ai->IsEnabled()) ai->CommandNPC();
    return;
  }
  World& w = player.GetWorld();
  NPCRegistry* registry = FindRegistry(w);
  if (!registry) return;
  GameObject* cam = player.mainCamObj.Get();
  const Vec3 origin = player.LookOrigin();
  const Vec3 dir = cam ? cam->transform.Forward() : player.GetTransform().Forward();
  RaycastHit h;
  // The order needs its own ray: it reaches as far as the registry's moveOrderRange and meets only
  // the default and world collision layers. If it hits nothing, no order is given.
  if (InstallPhysics(w).Raycast(origin, dir, registry->moveOrderRange,
                                LayerMask({kit::kLayerDefault, kit::kLayerWorldCollision}), &h))
    registry->MoveOrder(h.point);
}

}  // namespace

// Follows the order of decisions in OnUsePressed. An NPC under the crosshair settles the answer
// alone, even if it is no; only otherwise does it matter whether some ally could be sent. Change
// the two together.
bool UseOffered(const kit::PlayerComponent& player) {
  auto commandable = [](const AI& ai) { return ai.factionNum == 1 && ai.followOnUse && ai.IsEnabled(); };
  if (player.lookHitValid)
    if (const GameObject* g = player.lookObj.Get())
      if (const AI* ai = g->GetComponentInParent<AI>()) return commandable(*ai);
  NPCRegistry* registry = FindRegistry(const_cast<kit::PlayerComponent&>(player).GetWorld());
  if (!registry) return false;
  for (const Ref<AI>& ref : registry->Npcs)
    if (const AI* ai = ref.Get(); ai && ai->factionNum == 1 && !ai->leadPlayer && (ai->followPlayer || ai->orderedMove))
      return true;
  return false;
}

void RegisterNpcHooks(World& world) {
  // Each installation wraps the hooks it finds, so a second one would handle every hit, death and
  // press twice.
  if (world.Service<NpcHooksInstalled>()) return;
  world.SetService(std::make_unique<NpcHooksInstalled>());
  kit::KitHooks& hooks = kit::KitHooks::Of(world);
  auto hurt = hooks.npcHurt;
  hooks.npcHurt = [hurt](kit::DamageComponent& npc, const kit::DamageEvent& e) {
    // Hooks set earlier run first, and if one refuses the hit, the NPC's own reaction is skipped.
    if (hurt && !hurt(npc, e)) return false;
    return OnNpcHurt(npc, e);
  };
  auto died = hooks.npcDied;
  hooks.npcDied = [died](kit::DamageComponent& npc) {
    if (died) died(npc);
    if (AI* ai = npc.GetGameObject().GetComponent<AI>()) ai->Die();
  };
  auto use = hooks.usePressed;
  hooks.usePressed = [use](kit::PlayerComponent& p, const RaycastHit* hit) {
    if (use) use(p, hit);
    OnUsePressed(p, hit);
  };
}

// ---------------------------------------------------------------------------------------
// Dump and debug view

nlohmann::json DumpNpcs(World& world) {
  // Dead NPCs are not filtered out here; their state shows it. A null targetId beside a target
  // means that the target is not an NPC, such as the player, and hitPoints reads 0 without a
  // damage component.
  nlohmann::json out = nlohmann::json::array();
  for (AI* ai : world.FindAll<AI>()) {
    const GameObject& g = ai->GetGameObject();
    const Vec3 p = g.transform.Position();
    const kit::DamageComponent* dmg = ai->damageComponent.Get();
    GameObject* t = ai->target.Get();
    const AI* tai = ai->TargetAIComponent.Get();
    out.push_back({{"name", g.name},
                   {"id", ai->npcId},
                   {"faction", ai->factionNum},
                   {"position", {p.x, p.y, p.z}},
                   {"state", NpcStateName(ai->state)},
                   {"target", t ? nlohmann::json(t->name) : nlohmann::json(nullptr)},
                   {"targetId", tai ? nlohmann::json(tai->npcId) : nlohmann::json(nullptr)},
                   {"targetVisible", ai->targetVisible},
                   {"heardPlayer", ai->heardPlayer},
                   {"heardTarget", ai->heardTarget},
                   {"followPlayer", ai->followPlayer},
                   {"hitPoints", dmg ? dmg->hitPoints : 0.0f}});
  }
  return out;
}

void CollectNpcGizmos(World& world, std::vector<NpcGizmo>& out) {
  // The caller's vector is refilled on each call, so it can be reused without piling up old
  // shapes.
  out.clear();
  PhysicsWorld& physics = InstallPhysics(world);
  const Color yellow{1, 0.92f, 0.016f, 1}, red{1, 0, 0, 1}, green{0, 1, 0, 1};
  for (Scene* s : world.Loaded()) {
    if (!s) continue;
    for (auto& obj : s->Objects()) {
      if (obj->IsDestroyPending() || !obj->ActiveInHierarchy()) continue;
      AI* ai = obj->GetComponent<AI>();
      if (!ai || ai->IsDead()) continue;
      const Transform& tr = obj->transform;
      const Vec3 pos = tr.Position();
      const Vec3 up = ai->upVec;
      const Vec3 eye = pos + up * ai->eyeHeight;
      out.push_back({NpcGizmo::Sphere, pos, {}, 0.2f, yellow});
      // This eye sphere uses the world's up, while the lines start from the NPC's own upVec. The
      // two points part when the NPC's up is tilted.
      out.push_back({NpcGizmo::Sphere, pos + Vec3::Up() * ai->eyeHeight, {}, 0.2f, red});
      // Red means that something lies between the eye and the last place the target was seen,
      // which need not be where it stands now. The yellow line leads to its present position.
      const Color sight = physics.Linecast(eye, ai->lastVisibleTargetPosition) ? red : green;
      out.push_back({NpcGizmo::Line, eye, ai->lastVisibleTargetPosition, 0, sight});
      out.push_back({NpcGizmo::Sphere, ai->lastVisibleTargetPosition, {}, 0.2f, sight});
      if (GameObject* t = ai->target.Get())
        out.push_back({NpcGizmo::Line, eye, t->transform.Position() + up * ai->targetEyeHeight, 0, yellow});
      out.push_back({NpcGizmo::Sphere, pos + tr.Forward() * 0.6f + up * ai->eyeHeight, {}, 0.2f, green});
    }
  }
}

}  // namespace ct::game

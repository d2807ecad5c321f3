/*
 * Turns player input into shots, reloads, weapon switches and grenade throws. Each frame a weapon
 * reads the input through its inventory; a shot that passes the checks casts one ray per pellet
 * and sends damage to the NPC it meets, which can lead on to a hit message and slow motion.
 * Switching, reloading and throwing are routines spread over time, and the inventory's switching
 * and throw flags keep weapons from firing meanwhile. A thrown grenade is an object of its own: it
 * flies and bounces until its fuse ends, then hurts NPCs and the player by distance.
 */
#include <algorithm>
#include <cmath>

#include "kit/Kit.h"

namespace ct::kit {

// ---------------------------------------------------------------------------------------
// Weapon

void Weapon::FillAmmo() {
  bulletsLeft = bulletsPerClip;
  ammo = maxAmmo;
}

// A weapon without an inventory skips the switch, throw and death checks but still obeys the rest.
// A bulletsPerClip of 0 or less means no magazine, so such a weapon never runs dry.
bool Weapon::CanFire() const {
  const WeaponInventory* inv = inventory.Get();
  if (!haveWeapon || reloading || !GetGameObject().ActiveInHierarchy()) return false;
  if (inv && (inv->switching || inv->offhandThrowActive)) return false;
  if (inv)
    if (const PlayerComponent* p = inv->player.Get())
      if (const PlayerHealth* h = p->health.Get(); h && h->IsDead()) return false;
  if (bulletsPerClip > 0 && bulletsLeft <= 0) return false;
  // fireRate is the gap between shots in seconds, not shots per second: 0.1 allows at most ten a
  // second.
  return GetTime().time >= shootStartTime + fireRate;
}

bool Weapon::Fire() {
  if (!CanFire()) return false;
  const float now = static_cast<float>(GetTime().time);
  shootStartTime = now;
  ++shotsFired;
  // One bullet per trigger pull, however many pellets the loop below casts.
  if (bulletsPerClip > 0) --bulletsLeft;

  const WeaponInventory* inv = inventory.Get();
  const PlayerComponent* player = inv ? inv->player.Get() : nullptr;
  const Vec3 origin = player ? player->LookOrigin() : GetTransform().Position();
  // Read once, before the recoil further down, so the kick moves the view only after all pellets
  // of this shot have gone.
  const Vec3 aim = AimDirection();
  const bool zoomed = player && player->zoomed;
  // spread is the cone's half angle in degrees. With spread 3 a ray strays by up to tan(3°), about
  // 0.052 per unit of distance; zoomed, the angle is 0.99° and the stray about 0.017.
  const float cone = spread * (zoomed ? 0.33f : 1.0f);
  const Transform& tr = GetTransform();
  Random& rng = GetWorld().GetRandom();
  for (int i = 0; i < std::max(1, pellets); ++i) {
    Vec3 dir = aim;
    if (cone > 0) {
      const Vec2 c = rng.InsideUnitCircle() * std::tan(cone * kDeg2Rad);
      dir = (aim + tr.Right() * c.x + tr.Up() * c.y).Normalized();
    }
    ShootRay(origin, dir);
  }
  if (player)
    if (MouseLook* look = player->mouseLook.Get())
      look->AddRecoil(recoilAmt * (zoomed ? 0.5f : 1.0f), rng.Range(-0.3f, 0.3f) * recoilAmt);
  if (AudioSource* src = audioSource.Get(); src && fireSnd) src->PlayOneShot(fireSnd, silentShots ? 0.3f : 1.0f);
  // The last bullet starts the reload at once; with no spare ammo StartReload refuses and the
  // magazine stays empty.
  if (bulletsPerClip > 0 && bulletsLeft <= 0) StartReload();
  return true;
}

void Weapon::ShootRay(Vec3 origin, Vec3 dir) {
  RaycastHit hit;
  const bool met = InstallPhysics(GetWorld()).Raycast(origin, dir, range, bulletMask, &hit);
  // shots is a ring: once kShotRecords entries are used, the oldest is overwritten. Misses are
  // recorded too, ending at full range with the normal facing back along the ray.
  ShotRecord& record = shots[nextShot];
  nextShot = (nextShot + 1) % kShotRecords;
  record.from = origin;
  record.to = met ? hit.point : origin + dir * range;
  record.normal = met ? hit.normal : -dir;
  record.time = static_cast<float>(GetTime().time);
  record.hit = met;
  record.object = met ? hit.gameObject : nullptr;
  if (!met) return;
  GameObject* attacker = nullptr;
  WeaponInventory* inv = inventory.Get();
  if (inv && inv->player) attacker = &inv->player->GetGameObject();
  const HitBox* part = hit.gameObject->GetComponent<HitBox>();
  // A hitbox names its NPC itself; any other collider finds one by searching up its parents, and
  // then takes the plain damage with no multiplier.
  DamageComponent* npc = part ? part->Owner() : hit.gameObject->GetComponentInParent<DamageComponent>();
  if (!npc) return;
  // State before the damage, so that a kill counts only on the hit that causes it and not on later
  // hits to a dead NPC.
  const bool wasDead = npc->dead;
  const float before = npc->hitPoints;
  DamageEvent e;
  // With damage 25, a part multiplier of 4 deals 100.
  e.amount = damage * (part ? part->damageMultiplier : 1.0f);
  e.attacker = attacker;
  e.byPlayer = attacker != nullptr;
  e.part = part;
  e.point = hit.point;
  e.direction = dir;
  npc->ApplyDamage(e.amount, e);
  // The HUD's hit marker: only a hit that hurt (friendly fire may be refused).
  if (attacker && (npc->hitPoints < before || (npc->dead && !wasDead)))
    PlayerFeedback::Of(GetWorld()).Hit(static_cast<float>(GetTime().time), part && part->IsHead(),
                                       npc->dead && !wasDead);
  // Hits on an NPC outside a hitbox do damage but give no message and no slow motion.
  if (!part || !inv) return;
  // The message follows the damage, so the game sees the hit points after it.
  inv->ShowHitMessage(part->IsHead() ? kHeadShotText : kBodyShotText);
  if (!wasDead && npc->dead && part->slowMoKillChance > 0 && GetWorld().GetRandom().Value() < part->slowMoKillChance)
    inv->TriggerSlowMotion();
}

void Weapon::StartReload() {
  // Also refuses while a reload is running, so that two routines can't both move ammo.
  if (reloading || bulletsPerClip <= 0 || ammo <= 0 || bulletsLeft >= bulletsPerClip) return;
  if (!GetGameObject().ActiveInHierarchy()) return;
  StartRoutine(Reload());
}

Routine Weapon::Reload() {
  reloading = true;
  co_await Seconds(reloadTime);
  // Ammo moves only after the wait, so an interrupted reload costs nothing. With a clip of 30, 12
  // left and 10 spare, take is min(10, 18) = 10, leaving 22 loaded and 0 spare.
  const int take = std::min(ammo, bulletsPerClip - bulletsLeft);
  bulletsLeft += take;
  ammo -= take;
  reloading = false;
}

// A reloading flag left set would block both CanFire and StartReload from then on.
void Weapon::OnDisable() {
  // Putting the weapon away stops its reload routine; the reload starts over next time.
  reloading = false;
}

void Weapon::OnFrame() {
  const WeaponInventory* inv = inventory.Get();
  const InputControl* in = inv ? inv->input.Get() : nullptr;
  if (!in) return;
  if (in->reloadPress) StartReload();
  // Automatic weapons try to fire on every frame the button is held, and CanFire sets the pace;
  // the others need a new press per shot.
  if (automatic ? in->fireHold : in->firePress) {
    // A trigger pulled on an empty magazine reloads it: a reload cut short by a weapon switch
    // would otherwise leave the gun dry until the reload key.
    if (!Fire() && bulletsPerClip > 0 && bulletsLeft <= 0 && in->firePress) StartReload();
  }
}

// ---------------------------------------------------------------------------------------
// WeaponInventory

Weapon* WeaponInventory::CurrentWeapon() const {
  if (currentWeapon < 0 || currentWeapon >= static_cast<int>(weaponOrder.size())) return nullptr;
  return weaponOrder[currentWeapon].Get();
}

bool WeaponInventory::IsSlotAvailable(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(weaponOrder.size())) return false;
  const Weapon* w = weaponOrder[slot].Get();
  return w && w->haveWeapon;
}

void WeaponInventory::ApplyRecord(const WeaponRecord& record) {
  // Only the five shop weapons count: a stray bit must not hand out slots 7..9.
  for (int i = 0; i < kShopWeaponCount; ++i) {
    const int slot = kFirstShopSlot + i;
    if (slot >= static_cast<int>(weaponOrder.size())) break;
    Weapon* w = weaponOrder[slot].Get();
    if (!w) continue;
    // Bit i of weaponOwned stands for shop weapon i, and weapon 0 is owned whatever the bits say.
    // A value of 4 gives weapons 0 and 2, which are slots 2 and 4. Weapons are only added: an
    // unset bit takes nothing away.
    const bool owned = i == 0 || ((static_cast<uint32_t>(record.weaponOwned) >> i) & 1u);
    if (owned) {
      w->haveWeapon = true;
      w->FillAmmo();
    }
  }
  // A recorded weapon that is out of range or not owned falls back to the first shop slot.
  int first = kFirstShopSlot;
  if (record.currentWeapon >= 0 && record.currentWeapon < kShopWeaponCount &&
      IsSlotAvailable(kFirstShopSlot + record.currentWeapon))
    first = kFirstShopSlot + record.currentWeapon;
  firstWeapon = first;
  currentWeapon = first;
  for (int s = 0; s < static_cast<int>(weaponOrder.size()); ++s)
    if (Weapon* w = weaponOrder[s].Get()) w->GetGameObject().SetActive(s == currentWeapon);
  // Keeps OnCreate from replacing a record that was applied before it ran.
  applied_ = true;
}

void WeaponInventory::OnCreate() {
  if (applied_) return;
  WeaponRecord record;
  KitHooks& hooks = KitHooks::Of(GetWorld());
  if (hooks.weaponRecord)
    if (std::optional<WeaponRecord> r = hooks.weaponRecord()) record = *r;
  ApplyRecord(record);
}

void WeaponInventory::GiveAllWeaponsAndAmmo() {
  for (auto& ref : weaponOrder)
    if (Weapon* w = ref.Get()) {
      w->haveWeapon = true;
      w->FillAmmo();
    }
}

// Three uses: a plain switch lowers the old weapon and raises the new one; isOffhandThrow only
// lowers the hand's weapon and leaves switching set; endOffhandThrow skips the lowering and raises
// the weapon again.
Routine WeaponInventory::SelectWeapon(int slot, bool isOffhandThrow, bool endOffhandThrow) {
  if (!IsSlotAvailable(slot)) co_return;
  Weapon* current = CurrentWeapon();
  const bool inHand = current && current->GetGameObject().ActiveSelf();
  // Choosing the weapon already in hand does nothing. After a throw the slot is the same but the
  // weapon is inactive, so the call goes on and raises it.
  if (slot == currentWeapon && inHand && !isOffhandThrow) co_return;
  // Each new call makes older ones stale: they compare their serial after each wait and quit, so
  // only the latest switch changes weapons or clears switching.
  const uint64_t serial = ++switchSerial_;
  World& world = GetWorld();
  switching = true;
  Weapon* next = weaponOrder[slot].Get();
  // Half a second beyond the longest normal switch; OnFrame takes a later time as a sign that the
  // routine died. With switchTime 0.4 and readyTime 0.6 that is 1.5 seconds from now.
  switchDeadline_ = world.GetTime().time + switchTime + (next ? next->readyTime : 0) + 0.5;
  if (!endOffhandThrow && inHand) {
    co_await Seconds(switchTime);
    if (serial != switchSerial_) co_return;
    if (Weapon* w = CurrentWeapon()) w->GetGameObject().SetActive(false);
  }
  if (isOffhandThrow) co_return;  // the hand stays free until the throw ends
  for (auto& ref : weaponOrder)
    if (Weapon* w = ref.Get(); w && w != next) w->GetGameObject().SetActive(false);
  // Changes only after the lowering, so a switch overtaken before this point leaves the old weapon
  // current.
  currentWeapon = slot;
  if (!next) co_return;
  next->GetGameObject().SetActive(true);
  co_await Seconds(next->readyTime);
  if (serial != switchSerial_) co_return;
  switching = false;
}

void WeaponInventory::AddGrenades(int count) {
  if (count <= 0) return;
  // Adds in long long so that a huge count can't overflow int before the cap is applied.
  grenades = static_cast<int>(std::min<long long>(maxGrenades, static_cast<long long>(grenades) + count));
}

// True means the throw has begun; the grenade is taken from the count later, in OffhandThrow.
bool WeaponInventory::ThrowGrenade() {
  if (grenades <= 0 || offhandThrowActive || switching) return false;
  if (player)
    if (const PlayerHealth* h = player->health.Get(); h && h->IsDead()) return false;
  StartRoutine(OffhandThrow());
  return true;
}

Routine WeaponInventory::OffhandThrow() {
  offhandThrowActive = true;
  const int slot = currentWeapon;
  // Waits for the weapon to be lowered, so the grenade leaves switchTime plus 0.15 seconds after
  // the routine starts.
  co_await Run(SelectWeapon(slot, true, false));
  co_await Seconds(0.15f);
  // Checked again because the count may have changed during the waits.
  if (grenades > 0) {
    --grenades;
    SpawnGrenade();
  }
  co_await Seconds(0.2f);
  co_await Run(SelectWeapon(slot, false, true));
  // Cleared only after the weapon is back and ready, which holds off firing, slot keys and further
  // throws until then.
  offhandThrowActive = false;
}

void WeaponInventory::SpawnGrenade() {
  const PlayerComponent* p = player.Get();
  Scene& scene = GetGameObject().GetScene();
  GameObject* g = scene.CreateObject("Grenade");
  const Vec3 origin = p ? p->LookOrigin() : GetTransform().Position();
  Vec3 dir = p && p->mainCamObj ? p->mainCamObj->transform.Forward() : GetTransform().Forward();
  g->transform.localPosition = origin + dir * 0.4f;
  // The thrower's own velocity is added to the throw. Looking along z at speed 12 while running
  // forward at 5 gives (0, 3, 17), the 3 being a fixed upward lift.
  Vec3 carry;
  if (p)
    if (const MovementController* m = p->movement.Get()) carry = m->velocity;
  GameObject* thrower = p ? &p->GetGameObject() : nullptr;
  const float speed = grenadeThrowSpeed, fuse = grenadeFuse, radius = grenadeRadius, dmg = grenadeDamage;
  g->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Sphere;
    l.size = Vec3(0.08f, 0.08f, 0.08f);
    l.color = Color{0.2f, 0.3f, 0.15f, 1};
  });
  g->AddComponentWith<Grenade>([&](Grenade& gr) {
    gr.thrower = thrower;
    gr.velocity = dir * speed + Vec3::Up() * 3 + carry;
    gr.fuseTime = fuse;
    gr.radius = radius;
    gr.damage = dmg;
  });
}

void WeaponInventory::ShowHitMessage(std::string_view text) {
  // Without this the older routine's second call would cut the new message short.
  if (hitMessage_) StopRoutine(hitMessage_);
  hitMessage_ = StartRoutine(HitMessage(text));
}

// text is a view read only before the wait, so its characters must exist when the routine first
// runs but not afterwards.
Routine WeaponInventory::HitMessage(std::string_view text) {
  KitHooks& hooks = KitHooks::Of(GetWorld());
  if (hooks.showStatusText) hooks.showStatusText(text);
  co_await Seconds(hitMessageTime);
  if (hooks.showStatusText) hooks.showStatusText("");
}

void WeaponInventory::TriggerSlowMotion() {
  World& world = GetWorld();
  // Only from normal speed: a paused or already slowed game is left alone.
  if (world.GetTime().timeScale != 1.0f) return;
  world.SetTimeScale(slowMoTimeScale);
  slowMoActive = true;
  // Measured in unscaled time, so the length doesn't stretch with the slowdown: 2 seconds at scale
  // 0.5 last 2 real seconds, or 1 second of game time.
  slowMoEnd_ = world.GetTime().unscaledTime + slowMoDuration;
}

void WeaponInventory::OnFrame() {
  World& world = GetWorld();
  const Time& t = world.GetTime();
  // Stands before the pause check below, so slow motion also runs out while the game is paused.
  if (slowMoActive && t.unscaledTime >= slowMoEnd_) {
    slowMoActive = false;
    // A pause that came meanwhile keeps its own time scale.
    if (t.timeScale == slowMoTimeScale) world.SetTimeScale(1);
  }
  // A switch routine stopped from outside (its owner went away) must not lock the weapons.
  if (switching && !offhandThrowActive && t.time > switchDeadline_) {
    // Shows whichever weapon is current: the old one if the switch stopped during lowering, the
    // new one if it stopped later.
    switching = false;
    if (Weapon* w = CurrentWeapon()) w->GetGameObject().SetActive(true);
  }
  const InputControl* in = input.Get();
  // No game time passes while paused, so key presses are ignored then.
  if (!in || !(t.deltaTime > 0)) return;
  if (in->selectSlotPress >= 0 && !offhandThrowActive) StartRoutine(SelectWeapon(in->selectSlotPress, false, false));
  if (in->grenadePress) ThrowGrenade();
}

// ---------------------------------------------------------------------------------------
// Grenade

void Grenade::OnCreate() { thrownTime_ = GetTime().time; }

void Grenade::OnFrame() {
  if (exploded) return;
  const Time& t = GetTime();
  const float dt = t.deltaTime;
  // The fuse comes before movement, so the grenade explodes where the last frame left it.
  if (t.time >= thrownTime_ + fuseTime) {
    Explode();
    return;
  }
  if (!(dt > 0)) return;
  velocity.y -= gravity * dt;
  Transform& tr = GetTransform();
  Vec3 pos = tr.Position();
  Vec3 step = velocity * dt;
  const float len = step.Length();
  // Avoids dividing by a length near zero; so short a step is not taken at all.
  if (len > 1e-5f) {
    RaycastHit hit;
    const Vec3 dir = step / len;
    // Both capsule ends are the same point, which makes this the sweep of a sphere of radius size.
    // Sweeping the whole step keeps a fast grenade from passing through thin walls.
    if (InstallPhysics(GetWorld()).CapsuleSweep(pos, pos, size, dir, len, clipMask, nullptr, &hit)) {
      // Stops 0.005 short of the contact, never moving backwards, and drops the rest of the step.
      // The bounce then mirrors the velocity about the surface: (4, -6, 0) on flat ground with
      // bounce 0.5 becomes (2, 3, 0).
      pos += dir * std::max(0.0f, hit.distance - 0.005f);
      // Bounce off what it met, losing most of its speed.
      velocity = (velocity - hit.normal * (2 * Dot(velocity, hit.normal))) * bounce;
      // Ends the tiny hops of a grenade coming to rest; gravity still pulls on it next frame.
      if (velocity.Length() < 0.3f) velocity = {};
    } else {
      pos += step;
    }
  }
  tr.SetPosition(pos);
}

void Grenade::Explode() {
  if (exploded) return;
  exploded = true;
  World& world = GetWorld();
  const Vec3 centre = GetTransform().Position();
  std::vector<Collider*> found;
  InstallPhysics(world).OverlapSphere(centre, radius, damageMask, found);
  // One blast hurts each NPC and the player once, by their nearest part.
  struct Target {
    DamageComponent* npc;
    PlayerHealth* player;
    float distance;
  };
  std::vector<Target> targets;
  for (Collider* c : found) {
    GameObject& g = c->GetGameObject();
    DamageComponent* npc = g.GetComponentInParent<DamageComponent>();
    // The player is looked for only when no NPC owns the collider, so each target has exactly one
    // of the two set. The thrower is not spared.
    PlayerHealth* player = npc ? nullptr : g.GetComponentInParent<PlayerHealth>();
    if (!npc && !player) continue;
    const Bounds b = c->WorldBounds();
    // The nearest point of the collider's axis-aligned box, not of its exact shape; a centre
    // inside the box gives distance 0.
    const Vec3 nearest{Clamp(centre.x, b.min.x, b.max.x), Clamp(centre.y, b.min.y, b.max.y),
                       Clamp(centre.z, b.min.z, b.max.z)};
    const float d = Distance(centre, nearest);
    auto it = std::find_if(targets.begin(), targets.end(),
                           [&](const Target& x) { return x.npc == npc && x.player == player; });
    // A body at 2.0 and a head at 1.5 of the same NPC become one target at 1.5.
    if (it == targets.end()) targets.push_back({npc, player, d});
    else it->distance = std::min(it->distance, d);
  }
  for (const Target& x : targets) {
    // Falls off linearly to zero at the radius: damage 100 and radius 5 give 70 at distance 1.5.
    const float amount = damage * (1 - Clamp01(x.distance / radius));
    if (!(amount > 0)) continue;
    if (x.npc) {
      DamageEvent e;
      e.amount = amount;
      e.attacker = thrower.Get();
      e.byPlayer = thrower && thrower->GetComponent<PlayerHealth>() != nullptr;
      e.point = centre;
      e.direction = (x.npc->GetTransform().Position() - centre).Normalized();
      x.npc->ApplyDamage(amount, e);
    } else {
      // Compared after the damage, so the feedback reports the hit points really lost, and nothing
      // if none were.
      const float before = x.player->hitPoints;
      x.player->ApplyDamage(amount);
      x.player->lastBlastTime = static_cast<float>(GetTime().time);
      if (x.player->hitPoints < before)
        PlayerFeedback::Of(world).Harmed(static_cast<float>(GetTime().time), centre, before - x.player->hitPoints);
    }
  }
  PlayerFeedback::Of(world).Exploded(static_cast<float>(GetTime().time), centre, radius);
  // The flash needs an object of its own because the grenade is destroyed at the end of this
  // method.
  GameObject* blast = GetGameObject().GetScene().CreateObject("GrenadeExplosion");
  blast->transform.localPosition = centre;
  const float r = radius;
  blast->AddComponentWith<Look>([r](Look& l) {
    l.shape = LookShape::Flash;
    l.size = Vec3(r * 0.5f, 0, 0);
    l.color = Color{1, 0.7f, 0.3f, 1};
  });
  struct Fade : Component {
    CT_COMPONENT(GrenadeExplosionFade)
    void OnCreate() override {
      // Removes the flash object half a second after it is created.
      CallAfter("Remove", 0.5f, [this] { GetGameObject().Destroy(); });
    }
  };
  blast->AddComponent<Fade>();
  GetGameObject().Destroy();
}

}  // namespace ct::kit

#include <algorithm>
#include <cmath>

#include "kit/Kit.h"

namespace ct::kit {

// ---------------------------------------------------------------------------------------
// DamageComponent

void DamageComponent::ApplyDamage(float amount, const DamageEvent& event) {
  // The negated comparison also rejects NaN, because comparisons with NaN are false.
  if (dead || !(amount > 0) || !std::isfinite(amount)) return;
  KitHooks& hooks = KitHooks::Of(GetWorld());
  if (hooks.npcHurt && !hooks.npcHurt(*this, event)) return;
  hitPoints -= amount;
  lastHitTime = static_cast<float>(GetTime().time);
  lastAttacker = event.attacker;
  // The limit is one, not zero: 10 hit points less 9.5 leaves 0.5, which is a death.
  if (hitPoints < 1) Die();
}

void DamageComponent::Die() {
  if (dead) return;
  // Set before the hooks run, so a hook that damages this body again returns at once.
  dead = true;
  KitHooks& hooks = KitHooks::Of(GetWorld());
  if (!killReported && GetGameObject().name == killReportName) {
    killReported = true;
    if (hooks.reportKill) hooks.reportKill(*this, killReward);
  }
  // The body takes no more hits or shots while it lies there.
  std::vector<Collider*> colliders;
  GetGameObject().GetComponentsInChildren(colliders, true);
  for (Collider* c : colliders) c->SetEnabled(false);
  if (NpcAttack* attack = GetGameObject().GetComponent<NpcAttack>()) attack->SetEnabled(false);
  if (hooks.npcDied) hooks.npcDied(*this);
  // Stays a moment, so the mission sees the hit points of the dead before the body goes.
  if (removeDelay >= 0) CallAfter("RemoveBody", removeDelay, [this] { GetGameObject().Destroy(); });
}

// ---------------------------------------------------------------------------------------
// NpcAttack

bool NpcAttack::MayFire() {
  if (!IsActiveAndEnabled()) return false;
  if (const DamageComponent* own = GetGameObject().GetComponent<DamageComponent>(); own && own->dead) return false;
  World& world = GetWorld();
  if (!player_) {
    if (GameObject* p = world.FindWithTag(kTagPlayer)) player_ = p->GetComponent<PlayerHealth>();
  }
  const PlayerHealth* p = player_.Get();
  if (p && p->IsDead()) return false;
  // An empty aimTarget needs a living player, which is what lets Fire dereference player_
  // unchecked.
  if (!p && !aimTarget) return false;
  KitHooks& hooks = KitHooks::Of(world);
  if (hooks.enemiesMayFire && !hooks.enemiesMayFire()) return false;
  return true;
}

void NpcAttack::OnCreate() {
  // Taken when the NPC is made, not on the frames it first shoots.
  hits_.reserve(kShotHitsRoom);
}

bool NpcAttack::Fire() {
  if (!MayFire()) return false;
  GameObject* target = aimTarget.Get();
  // Aiming at the player's own parts (its peek) is aiming at the player.
  const bool atPlayer = !target || target->GetComponentInParent<PlayerHealth>() != nullptr;
  float height = aimHeight;
  if (!target) {
    target = &player_->GetGameObject();
    if (height < 0) {
      const auto* cap = target->GetComponent<CapsuleCollider>();
      height = (cap ? cap->height : 2.0f) * 0.25f;
    }
  }
  if (height < 0) height = 0;
  const Transform& tr = GetTransform();
  const Vec3 aim = target->transform.Position() + target->transform.Up() * height;
  const Vec3 origin = tr.Position() + tr.Up() * muzzleHeight + tr.Forward() * muzzleForward;
  Vec3 dir = (aim - origin).Normalized();
  if (dir == Vec3::Zero()) dir = tr.Forward();
  if (spread > 0) {
    // A cone around the aim line: a random offset on the plane across it.
    Vec3 side = Cross(Vec3::Up(), dir).Normalized();
    if (side == Vec3::Zero()) side = Vec3::Right();
    const Vec3 up = Cross(dir, side);
    const Vec2 c = GetWorld().GetRandom().InsideUnitCircle() * std::tan(spread * kDeg2Rad);
    dir = (dir + side * c.x + up * c.y).Normalized();
  }
  ++shotsFired;
  lastFireTime = static_cast<float>(GetTime().time);
  if (AudioSource* src = audioSource.Get(); src && fireSnd) {
    src->clip = fireSnd;
    src->Play();
  }
  GameObject& self = GetGameObject();
  // The first thing in the way takes the shot: not its own hitboxes, and not the player when
  // aiming elsewhere (unless told so).
  auto stops = [&](const RaycastHit& h) {
    const GameObject* g = h.gameObject;
    if (g == &self || g->transform.IsChildOf(self)) return false;
    return atPlayer || hitPlayerWhenAimingElsewhere || !g->GetComponentInParent<PlayerHealth>();
  };
  RaycastHit first;
  const bool stopped = InstallPhysics(GetWorld()).RaycastFirst(origin, dir, range, hitMask, stops, &first, hits_);
  lastShot.from = origin;
  lastShot.to = origin + dir * range;
  lastShot.normal = -dir;
  lastShot.time = lastFireTime;
  lastShot.hit = false;
  lastShot.object = nullptr;
  if (stopped) {
    const RaycastHit& h = first;
    GameObject* g = h.gameObject;
    if (PlayerHealth* ph = g->GetComponentInParent<PlayerHealth>()) {
      const float before = ph->hitPoints;
      ph->ApplyDamage(damage);
      if (ph->hitPoints < before)
        PlayerFeedback::Of(GetWorld()).Harmed(static_cast<float>(GetTime().time), origin, before - ph->hitPoints);
    } else if (DamageComponent* npc = g->GetComponentInParent<DamageComponent>()) {
      DamageEvent e;
      e.amount = damage;
      e.attacker = &self;
      e.part = g->GetComponent<HitBox>();
      e.point = h.point;
      e.direction = dir;
      npc->ApplyDamage(damage * (e.part ? e.part->damageMultiplier : 1.0f), e);
    }
    lastShot.to = h.point;
    lastShot.normal = h.normal;
    lastShot.hit = true;
    lastShot.object = g;
  }
  return true;
}

}  // namespace ct::kit

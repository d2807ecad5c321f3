/*
 * Turns input into the movement, view and weapon pose of a first-person player, one frame at a
 * time. InputControl snapshots the buttons and axes, MouseLook adds them up into yaw and pitch,
 * and MovementController moves a capsule through the physics world by sweeps. HeadBob, PlayerView
 * and the weapon components then place the eye and the gun from that result, and PlayerComponent
 * casts the look ray. These parts share state through each other's public fields, so the order in
 * which they update matters: a reader that runs before its writer works with the previous frame's
 * values. Hooks and hit feedback live in per-world services that are created on first use.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kit/Kit.h"

namespace ct::kit {

KitHooks& KitHooks::Of(World& world) {
  if (KitHooks* h = world.Service<KitHooks>()) return *h;
  return world.SetService(std::make_unique<KitHooks>());
}

PlayerFeedback& PlayerFeedback::Of(World& world) {
  if (PlayerFeedback* f = world.Service<PlayerFeedback>()) return *f;
  return world.SetService(std::make_unique<PlayerFeedback>());
}

// Unlike Of, this never creates the service, so a caller has to accept null when nothing has asked
// for feedback in this world yet.
const PlayerFeedback* PlayerFeedback::Find(World& world) { return world.Service<PlayerFeedback>(); }

void PlayerFeedback::Hit(float time, bool head, bool killed) {
  hitTime = time;
  hitHead = head;
  hitKilled = killed;
  // The counter only rises, so two hits with the same time stamp can still be told apart.
  ++hits;
}

void PlayerFeedback::Harmed(float time, Vec3 from, float amount) {
  // A ring buffer: harmCount is the running total, and its remainder picks the slot. With four
  // slots, for example, the fifth entry goes back to slot 0 and replaces the oldest. Exploded
  // fills its own ring in the same way.
  harm[harmCount++ % kSlots] = {time, from, amount};
}

void PlayerFeedback::Exploded(float time, Vec3 centre, float radius) {
  blasts[blastCount++ % kSlots] = {time, centre, radius};
}

// ---------------------------------------------------------------------------------------
// InputControl

bool InputControl::ButtonShown(std::string_view name) const {
  if (name == kButtonBomb) return defuseButtonShown;
  if (name == kButtonUse) return useButtonShown;
  return true;
}

void InputControl::OnFrame() {
  const Input& in = Input::Of(GetWorld());
  // Disabling input must clear the fields rather than just skip the read; otherwise a key held at
  // that moment would stay held, and the player would keep walking or firing.
  if (!inputEnabled) {
    fireHold = firePress = aimHold = aimPress = useHold = usePress = false;
    jumpPress = jumpHold = crouchPress = pronePress = sprintHold = false;
    leanLeftHold = leanRightHold = defuseHold = cameraPress = cameraHold = false;
    grenadePress = grenadeHold = reloadPress = false;
    selectSlotPress = -1;
    moveX = moveY = lookX = lookY = scroll = 0;
    return;
  }
  fireHold = in.GetButton(kButtonFire);
  firePress = in.GetButtonDown(kButtonFire);
  aimHold = in.GetButton(kButtonAim) || in.GetButton(kButtonZoom);
  aimPress = in.GetButtonDown(kButtonAim) || in.GetButtonDown(kButtonZoom);
  // A hidden button counts as not pressed even while its key is down. The use and defuse flags
  // tested here are the ones ButtonShown reports.
  useHold = useButtonShown && in.GetButton(kButtonUse);
  usePress = useButtonShown && in.GetButtonDown(kButtonUse);
  jumpPress = in.GetButtonDown(kButtonJump);
  jumpHold = in.GetButton(kButtonJump);
  crouchPress = in.GetButtonDown(kButtonCrouch);
  pronePress = in.GetButtonDown(kButtonProne);
  sprintHold = in.GetButton(kButtonSprint);
  leanLeftHold = in.GetButton(kButtonLeanLeft);
  leanRightHold = in.GetButton(kButtonLeanRight);
  defuseHold = defuseButtonShown && in.GetButton(kButtonBomb);
  cameraPress = in.GetButtonDown(kButtonCamera);
  cameraHold = in.GetButton(kButtonCamera);
  grenadePress = in.GetButtonDown(kButtonGrenade);
  grenadeHold = in.GetButton(kButtonGrenade);
  reloadPress = in.GetButtonDown(kButtonReload);
  // -1 means that no digit went down. The loop doesn't stop at the first match, so the highest
  // digit wins: 2 and 5 pressed in the same frame select 5.
  selectSlotPress = -1;
  for (int k = 0; k < 10; ++k)
    if (in.GetKeyDown(static_cast<Key>(static_cast<int>(Key::Alpha0) + k))) selectSlotPress = k;
  moveX = Clamp(in.GetAxis(kAxisHorizontal), -1.0f, 1.0f);
  moveY = Clamp(in.GetAxis(kAxisVertical), -1.0f, 1.0f);
  lookX = in.GetAxis(kAxisMouseX);
  lookY = in.GetAxis(kAxisMouseY);
  scroll = in.GetAxis(kAxisMouseScrollWheel);
}

// ---------------------------------------------------------------------------------------
// MouseLook

void MouseLook::OnFrame() {
  // The record's sensitivity wins: the settings slider writes it there.
  KitHooks& hooks = KitHooks::Of(GetWorld());
  if (hooks.recordSensitivity) {
    // A non-finite value would never compare equal and would save every frame; ignore it.
    if (std::optional<float> v = hooks.recordSensitivity(); v && std::isfinite(*v) && *v != sensitivity) {
      sensitivity = *v;
      if (hooks.saveRecord) hooks.saveRecord();
    }
  }
  const Time& t = GetTime();
  // Cleared before the early return, so that GunSway sees no leftover turn while time stands
  // still.
  horizontalDelta = verticalDelta = 0;
  if (!(t.deltaTime > 0)) return;
  if (InputControl* in = input.Get()) {
    horizontalDelta = in->lookX * sensitivity * lookScale;
    verticalDelta = in->lookY * sensitivity * lookScale;
    // Yaw and pitch are running sums, so a single non-finite delta would spoil them for good.
    if (!std::isfinite(horizontalDelta)) horizontalDelta = 0;
    if (!std::isfinite(verticalDelta)) verticalDelta = 0;
  }
  yaw += horizontalDelta;
  // Wraps only past a full turn and keeps the sign: 365 becomes 5 and -370 becomes -10. The facing
  // is unchanged, and the number stays small enough for float precision.
  if (yaw > 360 || yaw < -360) yaw = std::fmod(yaw, 360.0f);
  pitch = Clamp(pitch + verticalDelta, minimumPitch, maximumPitch);
  // The share of recoil removed this frame. The cap matters on long frames: a recovery of 8 over
  // 0.2 s would give 1.6 and throw the recoil past zero to the other side.
  const float recover = std::min(1.0f, recoilRecovery * t.deltaTime);
  recoilX -= recoilX * recover;
  recoilY -= recoilY * recover;
  // Angles and recoil have already been updated here; only the pivot's rotation is left alone.
  // First person therefore resumes at the current yaw and pitch.
  if (thirdPerson) return;
  yawRotation = Quat::Euler(0, yaw + recoilX, 0);
  // Recoil is added on top of the aimed pitch without changing it, so the view returns to where
  // the player was aiming. The second clamp keeps a kick near the limit from tipping the view past
  // it.
  pitchRotation = Quat::Euler(-Clamp(pitch + recoilY, minimumPitch, maximumPitch), 0, 0);
  GetTransform().localRotation = (originalRotation * yawRotation * pitchRotation).Normalized();
}

// ---------------------------------------------------------------------------------------
// PlayerHealth

void PlayerHealth::ApplyDamage(float damage) {
  // The negated comparison also turns away NaN, which would otherwise stick in hitPoints. A
  // refused hit leaves lastHitTime alone.
  if (!(damage > 0) || !std::isfinite(damage) || IsDead()) return;
  hitPoints = std::max(0.0f, hitPoints - damage);
  lastHitTime = static_cast<float>(GetTime().time);
}

void PlayerHealth::HealPlayer(float amount) {
  if (!(amount > 0) || !std::isfinite(amount)) return;
  // Anything over the maximum is lost: 95 plus 10 with a maximum of 100 gives 100.
  hitPoints = std::min(maximumHitPoints, hitPoints + amount);
}

// ---------------------------------------------------------------------------------------
// MovementController

namespace {

// Finds the centres of the capsule's two end spheres. The height includes the round ends, so a
// height of 2 with a radius of 0.4 puts them 0.6 above and below pos. A height under twice the
// radius brings both to pos, which leaves a sphere.
void CapsuleEnds(Vec3 pos, float height, float radius, Vec3& p0, Vec3& p1) {
  const float half = std::max(0.0f, height * 0.5f - radius);
  p0 = pos - Vec3::Up() * half;
  p1 = pos + Vec3::Up() * half;
}

}  // namespace

float MovementController::CapsuleHeight() const {
  const CapsuleCollider* c = capsule.Get();
  return c ? c->height : standHeight;
}

void MovementController::OnCreate() {
  if (CapsuleCollider* c = capsule.Get()) {
    c->height = standHeight;
    // The lean sphere sits at head height inside the body's capsule, so the two must not collide
    // with each other.
    if (SphereCollider* lean = leanCol.Get()) InstallPhysics(GetWorld()).IgnoreCollision(*c, *lean);
  }
  // Measured from the capsule's centre, not from the feet: a height of 2 with the eye 0.2 below
  // the top gives 0.8.
  viewOffset = standHeight * 0.5f - eyeBelowTop;
  airTopY_ = GetTransform().Position().y;
  pens_.reserve(8);
}

// Takes the capsule's centre. Restarting the fall measurement here keeps the change of height from
// counting as a fall. grounded is left as it was, and the next OnFrame either settles the body or
// lets it drop.
void MovementController::Teleport(Vec3 position) {
  GetTransform().SetPosition(position);
  velocity = {};
  airTopY_ = position.y;
  fallingDistance = 0;
  if (CapsuleCollider* c = capsule.Get()) c->MarkMoved();
}

void MovementController::Respawn() {
  const GameObject* at = respawnPoint.Get();
  if (!at) return;
  crouched = prone = false;
  if (CapsuleCollider* c = capsule.Get()) c->height = standHeight;
  // The respawn point marks the feet while Teleport wants the centre, hence the half height. The
  // capsule is set to standing height first so that both agree.
  const Vec3 feet = at->transform.Position();
  Teleport(feet + Vec3::Up() * (standHeight * 0.5f));
  if (MouseLook* look = mouseLook.Get()) {
    // OnFrame copies the look's yaw to the body, so turning the body alone would be undone on the
    // next frame.
    look->yaw = respawnYaw;
    look->pitch = 0;
  }
  GetTransform().SetRotation(Quat::Euler(0, respawnYaw, 0));
  if (PlayerView* v = view.Get()) v->movingTime = static_cast<float>(GetTime().time);
  ++respawns;
  GetLog().Warning(fmt::format("The player fell out of the level (below y = {:.1f}): back at the start ({:.1f}, {:.1f}, {:.1f})",
                               fallFloor, feet.x, feet.y, feet.z));
}

// Sweeps a capsule of the caller's height, not the collider's, because OnFrame works with a height
// it writes back only at the end. hit may be null when just the yes or no is wanted, as in the
// check for headroom.
bool MovementController::Sweep(Vec3 pos, float height, Vec3 dir, float dist, RaycastHit* hit) {
  CapsuleCollider* c = capsule.Get();
  if (!c || !(dist > 0)) return false;
  Vec3 p0, p1;
  CapsuleEnds(pos, height, c->radius, p0, p1);
  return InstallPhysics(GetWorld()).CapsuleSweep(p0, p1, c->radius, dir, dist, clipMask, c, hit);
}

// Collide and slide: moves along delta, sliding along what it meets (three tries). In the
// horizontal pass a wall steeper than slopeLimit is treated as upright, so it is never climbed.
Vec3 MovementController::Slide(Vec3 pos, float height, Vec3 delta, bool horizontal, bool* landed, bool* ceiling) {
  // The y of a unit normal is the cosine of the slope: 1 for a floor, 0 for a wall, and about
  // 0.707 for a limit of 45 degrees. Larger means flatter.
  const float walkable = std::cos(slopeLimit * kDeg2Rad);
  for (int i = 0; i < 3; ++i) {
    const float len = delta.Length();
    if (len < 1e-5f) break;
    const Vec3 dir = delta / len;
    RaycastHit hit;
    if (!Sweep(pos, height, dir, len + skinWidth, &hit)) {
      pos += delta;
      break;
    }
    // The sweep looks skinWidth further than the move and stops skinWidth short of the hit, which
    // leaves a gap for the next sweep to start from. With a skin of 0.02, a hit at 0.5 allows
    // 0.48; a hit closer than the skin allows no movement but doesn't push back.
    const float travel = std::max(0.0f, hit.distance - skinWidth);
    pos += dir * travel;
    Vec3 n = hit.normal;
    if (landed && n.y >= walkable && dir.y < 0) *landed = true;
    if (ceiling && n.y < -0.3f && dir.y > 0) *ceiling = true;
    if (horizontal && n.y < walkable) {
      // A normal that points straight up or down has no sideways part, so it becomes zero here and
      // there is no wall direction to slide along.
      n.y = 0;
      n = n.Normalized();
      if (n == Vec3::Zero()) break;
    }
    const Vec3 remaining = dir * (len - travel);
    delta = ProjectOnPlane(remaining, n);
    // A walkable ramp keeps its upward part, which is how the body walks up it.
    if (horizontal && n.y < walkable && delta.y > 0) delta.y = 0;
    // Sliding back into where we came from means a corner: stop.
    if (Dot(delta, dir) < 0) delta -= dir * Dot(delta, dir);
  }
  return pos;
}

// Whether a contact under the capsule is the edge of a walkable top (a step) rather than a
// steep face: a short ray down just beyond the contact finds a walkable surface.
bool MovementController::WalkableEdge(Vec3 point, Vec3 centre) {
  // The capsule's round bottom touches an edge at a slant, so the hit normal says little about the
  // surface on top. The ray starts 0.05 above the contact and 0.03 further out, and is 0.1 long,
  // so it finds a surface within 0.05 above or below the contact height.
  Vec3 out = Vec3(point.x - centre.x, 0, point.z - centre.z).Normalized();
  RaycastHit hit;
  const Vec3 probe = point + out * 0.03f + Vec3::Up() * 0.05f;
  if (!InstallPhysics(GetWorld()).Raycast(probe, Vec3::Down(), 0.1f, clipMask, &hit)) return false;
  return hit.normal.y >= std::cos(slopeLimit * kDeg2Rad);
}

void MovementController::Depenetrate(Vec3& pos, float height) {
  CapsuleCollider* c = capsule.Get();
  if (!c) return;
  PhysicsWorld& physics = InstallPhysics(GetWorld());
  // Pushing out of one collider can push into another, so the overlaps are gathered a second time
  // from the corrected position.
  for (int iter = 0; iter < 2; ++iter) {
    Vec3 p0, p1;
    CapsuleEnds(pos, height, c->radius, p0, p1);
    if (physics.CapsulePenetrations(p0, p1, c->radius, clipMask, c, pens_) == 0) return;
    const float walkable = std::cos(slopeLimit * kDeg2Rad);
    for (const Penetration& p : pens_) {
      Vec3 dir = p.direction;
      // Out of an edge or a steep face sideways only: pushing up along it would climb it.
      if (dir.y > 0 && dir.y < walkable) {
        // A sideways step clears only part of its length along the push direction, so the depth is
        // divided by that part. For direction (0.8, 0.6, 0), depth 0.079 and a 45 degree limit,
        // the step is 0.08 / 0.8 = 0.1 along x.
        const Vec3 flat = Vec3(dir.x, 0, dir.z);
        const float len = flat.Length();
        // Dividing by so small a length would throw the body far sideways.
        if (len < 0.1f) continue;
        dir = flat / len;
        pos += dir * ((p.depth + 0.001f) / len);
        continue;
      }
      pos += dir * (p.depth + 0.001f);
    }
  }
}

// Works on local copies of position and height and writes them back near the end, so the sweeps in
// between must be given those copies. The order is overlaps, stance, speeds, movement, fall
// distance, then lean. Stance comes before speed because it picks the speed, and the lean comes
// last because it needs the final position and eye height.
void MovementController::OnFrame() {
  const Time& t = GetTime();
  const float dt = t.deltaTime;
  CapsuleCollider* cap = capsule.Get();
  // Also protects the division by dt that turns the distance moved back into a velocity.
  if (!(dt > 0) || !cap) return;
  const InputControl* in = input.Get();
  const bool alive = !health || !health->IsDead();
  Transform& tr = GetTransform();

  // Facing follows the look, except while the third-person camera orbits the idle player.
  if (MouseLook* look = mouseLook.Get(); look && !look->idleRotate)
    tr.SetRotation(Quat::Euler(0, look->yaw, 0));

  // A dead player loses the input but not the physics: the body still slows down, falls and lands.
  inputX = in && alive ? in->moveX : 0;
  inputY = in && alive ? in->moveY : 0;
  float height = cap->height;
  Vec3 pos = tr.Position();
  Depenetrate(pos, height);

  // Stance. Getting up needs room above the capsule.
  auto roomFor = [&](float newHeight) {
    // Measured from the current height, which may be partway between two stances. Shrinking or
    // staying the same always fits.
    const float grow = newHeight - height;
    if (grow <= 0) return true;
    return !Sweep(pos, height, Vec3::Up(), grow + skinWidth, nullptr);
  };
  if (in && alive) {
    if (in->crouchPress) {
      if (prone) {
        // From prone, crouch rises one stage only. Throughout these changes prone and crouched are
        // never both true.
        if (roomFor(crouchHeight)) prone = false, crouched = true;
      } else if (crouched) {
        if (roomFor(standHeight)) crouched = false;
      } else {
        crouched = true;
      }
    }
    if (in->pronePress) {
      if (prone) {
        if (roomFor(standHeight)) prone = false;
      } else {
        prone = true;
        crouched = false;
      }
    }
  }
  bool wantJump = in && alive && in->jumpPress;
  if (wantJump && (crouched || prone)) {
    // Jump gets a crouching or prone player up instead.
    if (roomFor(standHeight)) crouched = prone = false;
    // The press is used up even when there is no room to rise, so it can't turn into a jump later.
    wantJump = false;
  }
  if (in && alive && in->sprintHold && (crouched || prone) && inputY > 0.1f && roomFor(standHeight))
    crouched = prone = false;
  const float targetHeight = prone ? proneHeight : crouched ? crouchHeight : standHeight;
  if (height != targetHeight) {
    // The position is the capsule's centre, so on the ground it moves by half the change:
    // shrinking from 2.0 to 1.9 lowers it by 0.05.
    const float newHeight = MoveTowards(height, targetHeight, heightChangeSpeed * dt);
    // Feet stay where they are on the ground; in the air the middle stays.
    if (grounded) pos.y += (newHeight - height) * 0.5f;
    height = newHeight;
  }

  // Horizontal velocity.
  sprintActive = in && alive && in->sprintHold && inputY > 0.1f && !crouched && !prone && (grounded || sprintActive);
  // sprintActive depends on its own last value: a sprint can't begin in mid-air, but one already
  // under way lasts through a jump.
  const float speed = prone ? proneSpeed : crouched ? crouchSpeed : sprintActive ? sprintSpeed : walkSpeed;
  Vec3 wish = tr.Right() * inputX + tr.Forward() * inputY;
  wish.y = 0;
  // Only longer wishes are cut down, so a diagonal (1, 1) is no faster than straight ahead while a
  // half-pushed stick still walks slowly.
  if (wish.SqrLength() > 1) wish = wish.Normalized();
  moving = wish.SqrLength() > 0.01f;
  Vec3 horizontal{velocity.x, 0, velocity.z};
  horizontal = MoveTowards(horizontal, wish * speed, (grounded ? groundAcceleration : airAcceleration) * dt);

  // Vertical velocity.
  float vy = velocity.y;
  if (grounded && wantJump) {
    // grounded is cleared at once so that this frame takes the airborne branch; the grounded one
    // would settle the body straight back onto the floor.
    vy = jumpSpeed;
    jumping = true;
    grounded = false;
  } else if (grounded) {
    vy = 0;
  } else {
    vy = std::max(vy - gravity * dt, -maxFallSpeed);
  }

  // Move: on the ground lift by the step height, walk, then settle back down (this climbs
  // steps and follows ramps down); in the air walk then fall.
  const Vec3 move = horizontal * dt;
  bool landed = false, ceiling = false;
  const float walkable = std::cos(slopeLimit * kDeg2Rad);
  if (grounded) {
    RaycastHit up;
    float lift = stepOffset;
    if (Sweep(pos, height, Vec3::Up(), stepOffset + skinWidth, &up)) lift = std::max(0.0f, up.distance - skinWidth);
    const Vec3 start = pos;
    Vec3 lifted = Slide(start + Vec3::Up() * lift, height, move, true, nullptr, nullptr);
    // Progress is measured on the level only, so the lift itself doesn't count as getting
    // anywhere.
    const float want = Vec3(move.x, 0, move.z).Length();
    auto progress = [&](Vec3 p) { return Vec3(p.x - start.x, 0, p.z - start.z).Length(); };
    if (lift > 0 && progress(lifted) < want - 1e-4f) {
      // Blocked while lifted (a low ceiling ahead, say): walking flat may get further.
      const Vec3 flat = Slide(start, height, move, true, nullptr, nullptr);
      if (progress(flat) > progress(lifted) + 1e-4f) {
        lifted = flat;
        lift = 0;
      }
    }
    // Settle back down onto walkable ground: a walkable face, or the top edge of a step
    // no higher than stepOffset (the capsule's round bottom meets an edge at a slant).
    const float footY = start.y - height * 0.5f;
    bool onEdge = false;
    auto settle = [&](Vec3& p, float raised) {
      RaycastHit down;
      // Reaches down through the lift and one step more. With a lift and stepOffset of 0.3 and a
      // skin of 0.02 that is 0.62, enough to follow a step down; finding nothing means the ground
      // has ended.
      if (!Sweep(p, height, Vec3::Down(), raised + stepOffset + skinWidth, &down)) return false;
      if (down.normal.y < walkable && !(down.point.y - footY <= stepOffset + skinWidth && WalkableEdge(down.point, p)))
        return false;
      p.y -= std::max(0.0f, down.distance - skinWidth);
      onEdge = down.normal.y < walkable;
      return true;
    };
    bool settled = settle(lifted, lift);
    // The lifted path may have ended above a face too steep to stand on, so the move is tried
    // again flat from the start before the ground is given up.
    if (!settled && lift > 0) {
      lifted = Slide(start, height, move, true, nullptr, nullptr);
      lift = 0;
      settled = settle(lifted, 0);
    }
    if (!settled) {
      grounded = false;  // walked off an edge (or onto a slope too steep): falling from here
      airTopY_ = std::max(airTopY_, lifted.y);
    } else if (!onEdge) {
      airTopY_ = lifted.y;  // rolling over an edge still counts from the top it left
    }
    pos = lifted;
  } else {
    // Two separate passes: the level one passes no flags, so running into something sideways can't
    // count as landing or as hitting a ceiling.
    pos = Slide(pos, height, move, true, nullptr, nullptr);
    pos = Slide(pos, height, Vec3(0, vy * dt, 0), false, &landed, &ceiling);
    // Without this the body would hang under the ceiling until gravity had used up the jump speed.
    if (ceiling && vy > 0) vy = 0;
    if (!landed && vy <= 0) {
      // Resting on something while falling slowly (a ledge corner): check under the feet.
      RaycastHit down;
      if (Sweep(pos, height, Vec3::Down(), skinWidth * 2, &down) &&
          (down.normal.y >= walkable || WalkableEdge(down.point, pos)))
        landed = true;
    }
    if (landed) {
      grounded = true;
      jumping = false;
      vy = 0;
    }
  }

  // Falling distance: measured from the highest point of this time in the air.
  if (grounded) {
    if (landed) {
      // Read before fallingDistance is cleared below. Leaving the ground at a height of 5 and
      // landing at 1 gives 4, and the larger of the two values covers the last frame's drop.
      lastLandingFall = std::max(fallingDistance, airTopY_ - pos.y);
      airTopY_ = pos.y;
    }
    fallingDistance = 0;
  } else {
    airTopY_ = std::max(airTopY_, pos.y);
    fallingDistance = airTopY_ - pos.y;
  }

  // The transform's position hasn't been written yet this frame, so this is still where the frame
  // began.
  const Vec3 before = tr.Position();
  velocity = Vec3(horizontal.x, vy, horizontal.z);
  // What the body actually did (a wall stops it), so the next frame starts from that.
  const Vec3 actual = (pos - before) / dt;
  // Only x and z are taken from the real movement. Using y as well would turn climbing a step into
  // upward speed.
  velocity.x = actual.x;
  velocity.z = actual.z;
  tr.SetPosition(pos);
  if (cap->height != height) cap->height = height;
  cap->MarkMoved();
  viewOffset = height * 0.5f - eyeBelowTop;
  UpdateLean(pos, dt);
  if (GameObject* body = visibleBodyObj.Get()) body->transform.localPosition = Vec3(0, -height * 0.5f, 0);
  // Nothing below the level's floor to land on: back to the start rather than fall for ever.
  if (pos.y - height * 0.5f < fallFloor) Respawn();
}

// Moves leanAmt gradually between -1 and 1; both keys together cancel out, and sprinting or dying
// brings it back to 0. A wall shortens only the resulting offset, not leanAmt, so the peek widens
// again as soon as there is room.
void MovementController::UpdateLean(Vec3 pos, float dt) {
  const InputControl* in = input.Get();
  const bool alive = !health || !health->IsDead();
  float target = 0;
  if (in && alive && !sprintActive) {
    if (in->leanLeftHold) target -= 1;
    if (in->leanRightHold) target += 1;
  }
  leanAmt = MoveTowards(leanAmt, target, leanSpeed * dt);
  float want = leanAmt * leanDistance;
  // A wall beside the head limits the peek.
  CapsuleCollider* cap = capsule.Get();
  SphereCollider* lean = leanCol.Get();
  const float r = lean ? lean->radius : 0.25f;
  if (cap && std::fabs(want) > 1e-4f) {
    const Vec3 head = pos + Vec3::Up() * viewOffset;
    const Vec3 side = GetTransform().Right() * (want > 0 ? 1.0f : -1.0f);
    RaycastHit hit;
    // Both ends are the same point, so this sweeps a sphere of the head's size. For a wanted 0.5,
    // a hit at 0.3 and a skin of 0.02, the offset becomes 0.28.
    if (InstallPhysics(GetWorld()).CapsuleSweep(head, head, r, side, std::fabs(want) + skinWidth, clipMask, cap, &hit)) {
      const float room = std::max(0.0f, hit.distance - skinWidth);
      want = want > 0 ? std::min(want, room) : std::max(want, -room);
    }
  }
  leanPos = want;
  // The tilt follows the offset actually reached, so a peek cut short by a wall also tilts less.
  leanAngle = leanDistance > 0 ? leanMaxAngle * (leanPos / leanDistance) : 0;
  if (GameObject* obj = leanObj.Get()) {
    obj->transform.localPosition = Vec3(leanPos, viewOffset, 0);
    obj->transform.localRotation = Quat::Euler(0, 0, -leanAngle);
  }
  if (lean) lean->MarkMoved();
}

// ---------------------------------------------------------------------------------------
// PlayerView: the plain first-person follow

void PlayerView::OnFrame() {
  GameObject* body = playerObj.Get();
  if (!body) return;
  auto* movement = body->GetComponent<MovementController>();
  const float lean = movement ? movement->leanPos : 0;
  const float leanAngle = movement ? movement->leanAngle : 0;
  const Transform& bt = body->transform;
  // dampOriginY already holds the eye height that HeadBob copies from viewOffset, so it isn't
  // added again here.
  const Vec3 eye = bt.Position() + bt.Right() * (lean + dampOriginX) + Vec3::Up() * dampOriginY;
  Transform& tr = GetTransform();
  // The parent pivot gets the position and keeps the rotation MouseLook gave it; the camera adds
  // only bob and lean tilt in local space.
  if (GameObject* pivot = tr.Parent()) pivot->transform.SetPosition(eye);
  tr.localPosition = {};
  const HeadBob* bob = body->GetComponent<HeadBob>();
  const Vec3 tilt = bob ? bob->bobTilt : Vec3();
  tr.localRotation = Quat::Euler(tilt.x, tilt.y, tilt.z - leanAngle);
}

// ---------------------------------------------------------------------------------------
// HeadBob

void HeadBob::OnFrame() {
  MovementController* m = movement.Get();
  PlayerView* v = view.Get();
  const float dt = GetTime().deltaTime;
  if (!m || !v || !(dt > 0)) return;
  const float speed = Vec3(m->velocity.x, 0, m->velocity.z).Length();
  // The goal is 0 in the air, so the bob fades out during a jump. At a rate of 4 per second a full
  // fade takes a quarter of a second.
  const float goal = m->grounded ? Clamp01(speed / std::max(0.1f, m->walkSpeed)) : 0;
  bobFactor = MoveTowards(bobFactor, std::min(goal, 1.5f), dt * 4);
  // The phase advances with the real speed, so the rhythm slows with the player and stops at a
  // standstill. At walking speed a bobSpeed of 2 gives one full side-to-side cycle a second.
  bobPhase += dt * bobSpeed * kPi * (speed / std::max(0.1f, m->walkSpeed));
  // Wrapping by whole turns keeps both sines below continuous.
  if (bobPhase > 2 * kPi * 100) bobPhase = std::fmod(bobPhase, 2 * kPi);
  const float sx = std::sin(bobPhase);
  // Twice the frequency of the sideways sway: two rises and dips for each full cycle from side to
  // side.
  const float sy = std::sin(bobPhase * 2);
  v->dampOriginX = sx * bobAmountX * bobFactor;
  v->dampOriginY = m->viewOffset + sy * bobAmountY * bobFactor;
  const Vec3 tilt(sy * bobPitch * bobFactor, 0, sx * bobRoll * bobFactor);
  // bobAngles is the change since the last frame and bobTilt the absolute tilt, so the difference
  // has to be taken before bobTilt is overwritten.
  v->bobAngles = tilt - bobTilt;
  bobTilt = tilt;
}

// ---------------------------------------------------------------------------------------
// IronSights, GunSway, VisibleBody

void IronSights::OnFrame() {
  const float dt = GetTime().deltaTime;
  if (!(dt > 0)) return;
  const PlayerComponent* p = player.Get();
  aimFraction = MoveTowards(aimFraction, p && p->zoomed ? 1.0f : 0.0f, aimSpeed * dt);
  if (const InputControl* in = input.Get()) {
    // Eases towards the target by a share of what is left, capped at 1 so that a long frame can't
    // overshoot.
    const float k = std::min(1.0f, dt * 8);
    sideSway += (Clamp(-in->lookX * 0.01f, -0.05f, 0.05f) - sideSway) * k;
    raiseSway += (Clamp(-in->lookY * 0.01f, -0.05f, 0.05f) - raiseSway) * k;
  }
  GameObject* weapon = weaponObj.Get();
  if (!weapon) return;
  // Rebuilt from the two rest positions each frame, so the offsets added below never pile up.
  Vec3 pos = Lerp(hipPosition, aimPosition, aimFraction);
  const float loose = 1 - aimFraction * 0.8f;  // steadier on the sights
  if (const HeadBob* bob = headBob.Get()) {
    const float s = std::sin(bob->bobPhase);
    pos += Vec3(s * 0.012f, std::fabs(s) * -0.01f, 0) * bob->bobFactor * loose;
  }
  if (const MovementController* m = movement.Get(); m && m->sprintActive) pos += Vec3(0.05f, -0.06f, -0.04f);
  pos += Vec3(sideSway * 0.2f, raiseSway * 0.2f + jumpAmt, 0) * loose;
  weapon->transform.localPosition = pos;
}

void GunSway::OnFrame() {
  const float dt = GetTime().deltaTime;
  const MouseLook* look = mouseLook.Get();
  if (!(dt > 0) || !look) return;
  // MouseLook's deltas are zero when the look is still, so the target is then the centre and the
  // gun drifts back.
  const float side = Clamp(-look->horizontalDelta * swayAmount, -maxSway, maxSway);
  const float raise = Clamp(look->verticalDelta * swayAmount, -maxSway, maxSway);
  const float k = std::min(1.0f, dt * swaySmooth);
  localSide += (side - localSide) * k;
  localRaise += (raise - localRaise) * k;
  GetTransform().localRotation = Quat::Euler(localRaise, localSide, 0);
}

void VisibleBody::OnFrame() {
  const PlayerView* v = view.Get();
  const bool third = v && v->thirdPersonActive;
  // Only the turn to third person is ours; the camera sets the first-person look on its way
  // back, and whatever it chose stands until the next turn.
  if (third && !wasThirdPerson_) {
    if (Look* fp = fpBodyRenderer.Get()) fp->SetEnabled(false);
    if (Look* shadow = shadowBodyRenderer.Get()) shadow->shadowsOnly = false;
    if (Look* weapon = weaponRenderer.Get()) weapon->shadowsOnly = false;
  }
  wasThirdPerson_ = third;
}

// ---------------------------------------------------------------------------------------
// WorldRecenter

void WorldRecenter::Recenter() {
  const Vec3 p = GetTransform().Position();
  // Level only: MovementController keeps absolute heights in airTopY_ and fallFloor, which a
  // vertical shift would make wrong. A player at (1200, 3, -400) gives (-1200, 0, 400).
  const Vec3 shift(-p.x, 0, -p.z);
  if (shift == Vec3::Zero()) return;
  Scene& scene = GetGameObject().GetScene();
  // Moving the roots carries their children along, so distances between objects stay the same.
  for (GameObject* root : scene.Roots()) root->transform.localPosition += shift;
  // Colliders are re-read from their transforms only when marked.
  colliders_.clear();
  for (GameObject* root : scene.Roots()) root->GetComponentsInChildren(colliders_, true);
  for (Collider* c : colliders_) c->MarkMoved();
  // The sum of the shifts so far; subtracting it from a current position gives the place in the
  // starting coordinates.
  totalShift += shift;
  lastRecenterTime = static_cast<float>(GetTime().time);
}

void WorldRecenter::OnFrame() {
  const Vec3 p = GetTransform().Position();
  // Compares squares to save a root. A recenterDistance of zero or less turns recentring off.
  if (recenterDistance > 0 && p.x * p.x + p.z * p.z > recenterDistance * recenterDistance) Recenter();
}

// ---------------------------------------------------------------------------------------
// PlayerComponent

Vec3 PlayerComponent::LookOrigin() const {
  // In third person the camera hangs back from the player, so the start is moved forward by the
  // camera's distance; otherwise the ray could hit things between the camera and the player.
  if (const GameObject* cam = mainCamObj.Get()) {
    const PlayerView* v = view.Get();
    if (v && v->thirdPersonActive)
      return cam->transform.Position() + cam->transform.Forward() * std::max(0.0f, v->zoomDistance + v->currentDistance);
    return cam->transform.Position();
  }
  return GetTransform().Position();
}

// Prefers the weapon in hand, as long as it is active, so that the look ray follows the direction
// of its shots; the camera and then the body stand in when there is none.
Vec3 PlayerComponent::AimDirection() const {
  if (const WeaponInventory* inv = inventory.Get())
    if (const Weapon* w = inv->CurrentWeapon(); w && w->GetGameObject().ActiveInHierarchy()) return w->AimDirection();
  if (const GameObject* cam = mainCamObj.Get()) return cam->transform.Forward();
  return GetTransform().Forward();
}

void PlayerComponent::OnFrame() {
  KitHooks& hooks = KitHooks::Of(GetWorld());
  const InputControl* in = input.Get();
  const bool alive = !health || !health->IsDead();
  const WeaponInventory* inv = inventory.Get();
  // Worked out afresh each frame from the held button, so aiming resumes by itself once a sprint
  // or weapon switch ends.
  zoomed = in && alive && in->aimHold && !(movement && movement->sprintActive) && !(inv && inv->switching);

  lookHitValid = InstallPhysics(GetWorld()).Raycast(LookOrigin(), AimDirection(), lookRange, rayMask, &lookHit);
  if (lookHitValid) {
    lookObj = lookHit.gameObject;
    // Called on every frame with a hit, not only when the target changes.
    if (hooks.lookRayHit) hooks.lookRayHit(*this, lookHit);
  } else {
    lookObj.Reset();
  }
  // The hook gets null when nothing is in range, so it has to cope with a use press aimed at empty
  // space.
  if (in && alive && in->usePress && hooks.usePressed) hooks.usePressed(*this, lookHitValid ? &lookHit : nullptr);
}

}  // namespace ct::kit

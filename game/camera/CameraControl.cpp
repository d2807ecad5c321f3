/*
 * Places the player's camera each frame, in first person on the head or in third person behind the
 * body, and adds shake, lean and landing motion. OnCreate and OnFirstFrame gather the clips and
 * component handles, and OnFrame does nothing until that setup is complete. OnFrame smooths the
 * body's position into camPos and hands it to one of two placement methods. thirdPersonActive
 * holds the wanted mode, while tpState records whether the third-person entry step has run, so a
 * difference between them triggers the work of entering or leaving. The functions at the end let
 * other code find, read and add the component.
 */
#include "game/camera/CameraControl.h"

#include <cmath>

#include "engine/physics/Physics.h"

namespace ct::game {

namespace {

constexpr const char* kTagMainCamera = "MainCamera";

// The shake clips: short curves on the three shake rates (degrees of tilt per unit and
// second, see the tilt step).
ClipPtr ShakeClip(const char* name, float length, float pitch, float yaw, float roll) {
  AnimationClip clip{name, length, WrapMode::Once, {}};
  auto curve = [&](const char* property, float peak) {
    // Four keys: rest, peak at 15% of the length, half the peak the other way at 45%, rest again.
    // The hit clip, 0.3 s long with pitch -2.5, reaches -2.5 at 0.045 s, 1.25 at 0.135 s and 0 at
    // 0.3 s.
    clip.curves.push_back({property, {{0, 0}, {length * 0.15f, peak}, {length * 0.45f, -peak * 0.5f}, {length, 0}}});
  };
  curve("CameraPitchAmt", pitch);
  curve("CameraYawAmt", yaw);
  curve("CameraRollAmt", roll);
  return std::make_shared<const AnimationClip>(std::move(clip));
}

}  // namespace

float CameraControl::ClampAngle(float angle, float min, float max) {
  // fmod keeps the sign, so 370 becomes 10 and -370 becomes -10. With limits of -360 and 360 the
  // clamp then cuts nothing and the call only wraps the angle.
  angle = std::fmod(angle, 360.0f);
  if (!std::isfinite(angle)) angle = 0;  // fmod of an infinity: no angle to keep
  return Clamp(angle, min, max);
}

// Returns a correction to add to the zoom distance, not a distance: 0 when the way is free,
// otherwise the first hit's distance less zoomDistance plus the padding. With zoom 3, a hit at 2
// and padding 0.1 the result is -0.9. A zero direction, or a zoom that is not above 0, gives 0
// without a cast.
float CameraControl::AdjustLineOfSight(Vec3 target, Vec3 dir) {
  const Vec3 n = dir.Normalized();
  if (n == Vec3::Zero() || !(zoomDistance > 0)) return 0;
  // The All form into a kept vector: the plain cast makes a vector of its own every call.
  if (InstallPhysics(GetWorld()).SphereCastAll(target, sphereSizeTpCol, n, zoomDistance, clipMask, losHits_) > 0)
    return losHits_.front().distance - zoomDistance + rayTestPadding;
  return 0;
}

bool CameraControl::PlayShake(const char* clip) {
  Animation* a = animation_.Get();
  return a && a->Play(clip);
}

void CameraControl::OnCreate() {
  // The player's own layers never block its camera, whatever the scene set.
  clipMask &= ~LayerMask({kit::kLayerPlayer, kit::kLayerPlayerLean});
  if (Animation* a = GetGameObject().GetComponent<Animation>()) {
    // A clip already on the Animation under the same name is kept, so an object can bring its own
    // shakes.
    if (!a->HasClip(kShakeHit)) a->AddClip(ShakeClip(kShakeHit, 0.3f, -2.5f, 0.8f, 1.5f));
    if (!a->HasClip(kShakeLand)) a->AddClip(ShakeClip(kShakeLand, 0.35f, 2.0f, 0, 0.6f));
    if (!a->HasClip(kShakeBlast)) a->AddClip(ShakeClip(kShakeBlast, 0.8f, -5.0f, 2.5f, 4.0f));
  }
}

// The order matters: the player object is settled first, the components are looked up on it, and
// the weapon, sway and visible body are reached through those. Handles left empty here are tested
// again at each use.
void CameraControl::OnFirstFrame() {
  // 1. The player of the scene's main camera (this one in the rig's arrangement).
  if (CameraControl* main = FindCameraControl(GetWorld()); main && main != this && main->playerObj)
    playerObj = main->playerObj;

  // 2. Everything the update needs, once.
  myTransform.object = &GetGameObject();
  GameObject* mainCam = GetWorld().FindWithTag(kTagMainCamera);
  // Without a tagged main camera this object stands in, so placement still has a transform to
  // move.
  mainCameraTransform.object = mainCam ? mainCam : &GetGameObject();
  GameObject* body = playerObj.Get();
  playerObjTransform.object = body;
  if (body) {
    player_ = body->GetComponent<kit::PlayerComponent>();
    movement_ = body->GetComponent<kit::MovementController>();
    ironSights_ = body->GetComponent<kit::IronSights>();
    input_ = body->GetComponent<kit::InputControl>();
    worldRecenter_ = body->GetComponent<kit::WorldRecenter>();
    health_ = body->GetComponent<kit::PlayerHealth>();
  }
  if (kit::PlayerComponent* p = player_.Get(); p && p->weaponObj) weaponObj = p->weaponObj;
  if (GameObject* w = weaponObj.Get()) gunSway_ = w->GetComponent<kit::GunSway>();
  if (GameObject* pivot = GetTransform().Parent()) mouseLook_ = pivot->GetComponent<kit::MouseLook>();
  if (kit::MovementController* m = movement_.Get())
    if (GameObject* vb = m->visibleBodyObj.Get()) visibleBody_ = vb->GetComponent<kit::VisibleBody>();
  animation_ = GetGameObject().GetComponent<Animation>();
  if (Animation* a = animation_.Get()) {
    a->BindProperty("CameraYawAmt", [this](float v) { CameraYawAmt = v; });
    a->BindProperty("CameraPitchAmt", [this](float v) { CameraPitchAmt = v; });
    a->BindProperty("CameraRollAmt", [this](float v) { CameraRollAmt = v; });
  }
  if (kit::PlayerHealth* h = health_.Get()) {
    // Starting from the player's current times keeps a hit or blast from before the first frame
    // from playing a shake.
    seenHitTime_ = h->lastHitTime;
    seenBlastTime_ = h->lastBlastTime;
  }

  losHits_.reserve(16);

  // 3.
  zoomDistance = 0;
  currentDistance = 0;
  offsetAmt = offset;
  setUp_ = true;
}

void CameraControl::OnFrame() {
  if (!setUp_) return;
  const Time& t = GetTime();
  const double time = t.time;
  const float dt = t.deltaTime;
  const float smoothDt = t.smoothDeltaTime;
  Transform* body = playerObjTransform.Get();
  // Third-person placement divides by timeScale, so it must stay above 0 here. While the game is
  // paused or the body is gone, only the landing dip runs.
  if (t.timeScale > 0 && dt > 0 && smoothDt > 0 && time > 0 && body) {
    // 1. The camera button.
    if (allowThirdPerson) CameraButton(time);

    // Hits and blasts shake the view.
    if (kit::PlayerHealth* h = health_.Get()) {
      // A blast wins over a hit. Both times are stored afterwards, so a hit arriving with a blast
      // is dropped and does not shake the view a frame later.
      if (h->lastBlastTime != seenBlastTime_) {
        PlayShake(kShakeBlast);
      } else if (h->lastHitTime != seenHitTime_) {
        PlayShake(kShakeHit);
      }
      seenHitTime_ = h->lastHitTime;
      seenBlastTime_ = h->lastBlastTime;
    }

    // 2. Shake reset.
    if (Animation* a = animation_.Get(); !a || !a->IsPlaying()) CameraYawAmt = CameraPitchAmt = CameraRollAmt = 0;

    // 3. Target.
    const kit::MovementController* m = movement_.Get();
    targetPos = body->Position();
    if (!thirdPersonActive && m) targetPos += body->Right() * m->leanPos;

    // 4. Smooth time.
    float smoothTime = lerpSpeedAmt;
    const kit::WorldRecenter* recenter = worldRecenter_.Get();
    // Just after a recenter the smoothed point jumps to the body; otherwise the camera would glide
    // across the whole shift.
    if (recenter && time < recenter->lastRecenterTime + t.timeScale * 0.1) {
      tempLerpPos = body->Position();
    } else if (time < movingTime + 0.75) {
      // For 0.75 s after movingTime the camera follows without smoothing. Zeroing lerpSpeedAmt as
      // well makes the smoothing grow back gradually afterwards, by at most dt each frame.
      smoothTime = 0;
      lerpSpeedAmt = 0;
    } else {
      const kit::PlayerComponent* p = player_.Get();
      const GameObject* parent = body->Parent();
      // The body counts as in its normal place with no parent once the root is removed, or else
      // under the movement controller's mainObj. Under another parent the smooth time heads for
      // 0.01, so the camera follows tightly.
      const bool normalPlace = p && p->rootRemoved ? parent == nullptr : (m && parent == m->mainObj.Get());
      lerpSpeedAmt = MoveTowards(lerpSpeedAmt, normalPlace ? camSmoothSpeed : 0.01f, dt);
      smoothTime = lerpSpeedAmt;
    }

    // 5. Follow.
    tempLerpPos = SmoothDamp(tempLerpPos, targetPos, dampVel, smoothTime, smoothDt);

    // 6. Camera point.
    camPos = tempLerpPos;
    if (!thirdPersonActive) camPos += body->Right() * dampOriginX + Vec3(0, dampOriginY, 0);

    // 7. Placement.
    if (thirdPersonActive)
      ThirdPersonPlacement(time, dt, smoothDt);
    else
      FirstPersonPlacement(time, dt);
  }
  // 8. Every frame.
  LandingDip(time, dt);
}

void CameraControl::CameraButton(double time) {
  const kit::InputControl* in = input_.Get();
  if (!in) return;
  const float now = static_cast<float>(time);
  if (in->cameraPress) {
    tpPressTime = now;
    tpPressState = false;
    if (!thirdPersonActive) {
      // From first person the press itself switches.
      tpPressState = true;
      thirdPersonActive = true;
    }
  }
  if (in->cameraHold) {
    if (now > tpPressTime + 0.2f) rotating = true;
  } else {
    if (tpPressTime + 0.2f > now && !tpPressState) {
      // A tap made in third person.
      if (thirdPersonActive)
        tpSwitching = true;
      else
        thirdPersonActive = true;
    }
    rotating = false;
    // An orbit that ended standing still keeps its heading. Left set, rotated would make the
    // follow step take the yaw back from the pivot.
    if (idleRotating) rotated = false;
    tpPressState = true;
  }
}

void CameraControl::FirstPersonPlacement(double time, float dt) {
  // a. Just back from third person.
  if (tpState) LeaveThirdPerson(time);

  // b.
  Transform* cam = mainCameraTransform.Get();
  kit::MouseLook* look = mouseLook_.Get();
  if (look) {
    // Both transforms are set because orbiting in third person moves the camera away from the
    // pivot.
    look->GetTransform().SetPosition(camPos);
    look->thirdPerson = false;
  }
  if (cam) cam->SetPosition(camPos);

  // c. Return speed.
  const kit::IronSights* sights = ironSights_.Get();
  const Time& t = GetTime();
  if (t.TimeSinceLevelLoad() < 1)
    returnSpeedAmt = 32;
  else if (sights)
    returnSpeedAmt = viewUnderwater ? sights->rollReturnSpeedSwim : sights->rollReturnSpeed;

  // d. Roll factors.
  const kit::MovementController* m = movement_.Get();
  if (sights) {
    if (m && m->sprintActive) {
      rollAmt = sights->sprintStrafeRoll;
      // While sprinting, the look roll appears only in slow motion: at timeScale 1 the factor is
      // 0, at 0.5 it is -500 times slowLookRoll.
      lookRollAmt = (1 - t.timeScale) * -1000 * sights->slowLookRoll;
    } else {
      rollAmt = sights->walkStrafeRoll;
      if (viewUnderwater)
        lookRollAmt = sights->swimLookRoll * -100;
      else if (t.timeScale < 1)
        lookRollAmt = (1 - t.timeScale) * -500 * sights->slowLookRoll;
      else
        lookRollAmt = sights->lookRoll * -100;
    }
  }

  // e. Ease the tilt back to level.
  Transform& tilt = GetTransform();
  // This must come before the angles are read below: when the main camera is this object, those
  // angles are the eased ones, and the new tilt is added to them.
  tilt.localRotation = Slerp(tilt.localRotation, Quat::Identity(), dt * returnSpeedAmt);

  // f. Tilt.
  const Vec3 e = cam ? cam->LocalEulerAngles() : tilt.LocalEulerAngles();
  const float leanAngle = m ? m->leanAngle : 0;
  const float sideInput = m ? m->inputX : 0;
  const float sideSway = sights ? sights->sideSway : 0;
  // The shake values are rates, so they add up over frames while the easing pulls back. At dt 1/60
  // a CameraPitchAmt of -2.5 adds -3.125 degrees in the frame.
  const float pitch = e.x - bobAngles.x + CameraPitchAmt * dt * 75;
  const float yaw = e.y + bobAngles.y + CameraYawAmt * dt * 75;
  const float roll = e.z - bobAngles.z + CameraRollAmt * dt * 75 - 3 * leanAngle * dt * returnSpeedAmt -
                     sideInput * rollAmt * dt * returnSpeedAmt - sideSway * lookRollAmt * dt * returnSpeedAmt;
  tempCamAngles = Quat::Euler(pitch, yaw, roll);
  tilt.localRotation = tempCamAngles;
}

// The final position is camPos plus direction times (currentDistance + smoothedDistance), plus the
// height offset. smoothedDistance carries the zoom, and currentDistance is the correction for
// obstacles, usually zero or negative. Dividing the side offset by smoothedDistance in direction
// keeps the sideways shift near offsetAmt.x at any zoom. Without a body, camera or mouse look
// nothing is placed.
void CameraControl::ThirdPersonPlacement(double time, float, float smoothDt) {
  Transform* body = playerObjTransform.Get();
  Transform* cam = mainCameraTransform.Get();
  kit::MouseLook* look = mouseLook_.Get();
  if (!body || !cam || !look) return;
  Transform& pivot = look->GetTransform();
  const kit::MovementController* m = movement_.Get();
  const Time& t = GetTime();
  const float now = static_cast<float>(time);

  // 1. Enter.
  if (!tpState) {
    look->playerMovedTime = now;
    look->yaw = pivot.EulerAngles().y;
    // Starting from the pivot's present rotation lets the view turn smoothly from where first
    // person left it.
    camRotation = pivot.Rotation();
    currentDistance = 0;
    zoomDistance = maxZoom * 0.5f;
    smoothedDistance = m && m->sprintActive ? tpModeSwitchZoomDist - 1 : tpModeSwitchZoomDist - 0.2f;
    if (kit::GunSway* sway = gunSway_.Get()) sway->SetEnabled(false);
    tpState = true;
  }

  // 2.
  if (GameObject* w = weaponObj.Get()) w->transform.SetRotation(cam->Rotation());
  look->thirdPerson = true;

  // 3.
  horizontal = look->yaw;
  vertical = look->pitch + look->recoilY;
  vertical = ClampAngle(vertical, verticalMin, verticalMax);
  horizontal = ClampAngle(horizontal, -360, 360);

  // 4.-6.
  smoothedDistance = Lerp(smoothedDistance, zoomDistance, smoothDt * 9);
  targetPos2 = camPos + body->Up() * (offsetAmt.y * 1.25f);
  // Dividing by timeScale keeps the turn rate steady in slow motion: smoothDt 1/60 at full speed
  // and 1/120 at half speed both give a factor of 0.35.
  camRotation = Slerp(camRotation, Quat::Euler(-vertical, horizontal, 0), smoothDt * 0.35f * 60 / t.timeScale);

  // 7.
  if (smoothedDistance != 0) direction = camRotation * Vec3(-offsetAmt.x / smoothedDistance, 0, -1);

  // 8. Distance.
  if (tpSwitching) {
    offsetAmt.x = Lerp(offsetAmt.x, 0, smoothDt * 6);
    offsetAmt.y = Lerp(offsetAmt.y, fpZoomHeadHeight, smoothDt * 6);
    // The zoom target is the switch distance itself, which the easing only approaches. The return
    // therefore ends once smoothedDistance is within 0.2 of it.
    zoomDistance = tpModeSwitchZoomDist;
    currentDistance = SmoothDamp(currentDistance, 0, distanceVelocity, 0.075f, smoothDt);
    if (smoothedDistance < tpModeSwitchZoomDist + 0.2f) {
      smoothedDistance = targetDistance = currentDistance = zoomDistance = 0;
      targetPos2 = camPos + body->Up() * (offsetAmt.y * (m ? m->CapsuleHeight() * 0.5f : 1.0f));
      // tpState stays true here, so the next first-person placement sees it and calls
      // LeaveThirdPerson.
      thirdPersonActive = false;
      tpSwitching = false;
    }
  } else {
    targetDistance = AdjustLineOfSight(targetPos2, direction);
    // The cap lets the camera lag at most 0.5 behind a new obstacle. If the target drops from 0 to
    // -0.9, currentDistance is cut to -0.4 or less at once and eases over the rest, while moving
    // back out is fully smoothed.
    currentDistance = std::min(targetDistance + 0.5f,
                               SmoothDamp(currentDistance, targetDistance, distanceVelocity, 0.15f, smoothDt));
    offsetAmt.x = Lerp(offsetAmt.x, offset.x, smoothDt * 6);
    offsetAmt.y = Lerp(offsetAmt.y, offset.y, smoothDt * 6);
    const float scroll = Input::Of(GetWorld()).GetAxis(kAxisMouseScrollWheel);
    zoomDistance = Clamp(zoomDistance - 5 * scroll, minZoom, maxZoom);
  }

  // 9. Follow or orbit.
  const kit::InputControl* in = input_.Get();
  const kit::PlayerComponent* p = player_.Get();
  const kit::WeaponInventory* inv = p ? p->inventory.Get() : nullptr;
  const bool active = in && (in->moveX != 0 || in->moveY != 0 || in->fireHold || in->grenadeHold);
  // Following turns and moves the pivot; orbiting moves only the camera and leaves the pivot's
  // heading alone. Holding the camera button past the tap limit blocks following, even while the
  // player moves or fires.
  const bool follow = !rotating && (active || (inv && inv->offhandThrowActive) || (p && p->zoomed));
  Transform* moved = &pivot;
  if (follow) {
    if (!angleState) {
      // After an orbit made while moving, the yaw returns to the pivot's heading, so the player's
      // course does not swing to where the camera was looking.
      if (rotated) {
        look->yaw = pivot.EulerAngles().y;
        rotated = false;
      }
      // The camera goes back onto the pivot once, because from here on only the pivot is moved.
      cam->SetPosition(pivot.Position());
      cam->SetRotation(pivot.Rotation());
      if (kit::VisibleBody* vb = visibleBody_.Get()) vb->camModeSwitchedTime = now;
      angleState = true;
    }
    idleRotating = false;
    look->idleRotate = false;
    pivot.SetRotation(camRotation);
  } else {
    if (angleState) {
      pivot.SetRotation(cam->Rotation());
      angleState = false;
    }
    if (rotating && in && (in->moveX != 0 || in->moveY != 0)) {
      rotated = true;
      idleRotating = false;
    } else {
      idleRotating = true;
    }
    look->idleRotate = true;
    cam->SetRotation(camRotation);
    moved = cam;
  }

  // 10.
  moved->SetPosition(camPos + direction * (currentDistance + smoothedDistance) + body->Up() * offsetAmt.y);

  // 11.
  if (kit::IronSights* sights = ironSights_.Get(); sights && m && !m->moving) sights->sideSway = sights->raiseSway = 0;
}

// Hands the third-person view angles over to the mouse look, so first person starts facing the
// same way, then restores the gun sway and the body renderers.
void CameraControl::LeaveThirdPerson(double time) {
  kit::MouseLook* look = mouseLook_.Get();
  Transform* cam = mainCameraTransform.Get();
  if (look) {
    // 1.-3.
    look->playerMovedTime = static_cast<float>(time);
    look->SetEnabled(false);
    Transform& pivot = look->GetTransform();
    pivot.SetRotation(Quat::Euler(-vertical, horizontal, 0));
    if (cam) cam->SetRotation(pivot.Rotation());
    look->SetEnabled(true);
    look->yaw = horizontal;
    look->pitch = vertical;
    look->horizontalDelta = 0;
    // vertical already contains recoilY and has just become the pitch, so recoil left here would
    // count twice.
    look->recoilX = look->recoilY = 0;
    look->originalRotation = look->yawRotation = look->pitchRotation = Quat::Identity();
    look->idleRotate = false;
  }
  // 4.
  if (kit::GunSway* sway = gunSway_.Get()) {
    sway->SetEnabled(true);
    sway->localRaise = sway->localSide = 0;
  }
  // 5. The first-person body shows; the full figure and its weapon only cast shadows.
  if (kit::VisibleBody* vb = visibleBody_.Get()) {
    if (Look* fp = vb->fpBodyRenderer.Get()) fp->SetEnabled(true);
    if (Look* shadow = vb->shadowBodyRenderer.Get()) shadow->shadowsOnly = true;
    if (Look* weapon = vb->weaponRenderer.Get()) weapon->shadowsOnly = true;
  }
  angleState = false;
  idleRotating = false;
  // 6.
  tpState = false;
}

// Runs even while the game is paused or the player has no body. The elapsed time is taken from the
// old start, so a landing noticed in this frame begins its dip in the next.
void CameraControl::LandingDip(double time, float dt) {
  const float now = static_cast<float>(time);
  const kit::MovementController* m = movement_.Get();
  // a. Before b moves the start.
  landElapsedTime = now - landStartTime;
  // b.
  if (m) {
    // Falling less than 1.25 without jumping counts as grounded. Leaving that state needs landTime
    // to have passed since the last landing, so quick hops do not restart the dip.
    if (m->fallingDistance < 1.25f && !m->jumping) {
      if (!landState) {
        landStartTime = now;
        landState = true;
        if (airborne_) PlayShake(kShakeLand);
        airborne_ = false;
      }
    } else if (landState && landElapsedTime >= landTime) {
      landState = false;
      airborne_ = true;
    }
  }
  // c.
  if (landElapsedTime < landTime) {
    // Down for the first half and up for the second: landAmt 20 and landTime 0.4 would reach about
    // -4 and come back near 0. Uneven frame times leave a remainder, which the reset after
    // landTime clears.
    if (landElapsedTime <= landTime * 0.5f)
      landValue -= landAmt * dt;
    else
      landValue += landAmt * dt;
  } else {
    landValue = 0;
  }
  // d., e.
  const kit::PlayerComponent* p = player_.Get();
  // Zoomed in, the gun drops half as far: a landValue of -4 gives about -0.021 instead of -0.042.
  gunDown = p && p->zoomed ? landValue / 192 : landValue / 96;
  if (kit::IronSights* sights = ironSights_.Get()) sights->jumpAmt = now < movingTime + 0.75f ? 0 : gunDown;
}

// ---------------------------------------------------------------------------------------

CameraControl* FindCameraControl(const World& world) {
  const GameObject* cam = world.FindWithTag(kTagMainCamera);
  return cam ? cam->GetComponent<CameraControl>() : nullptr;
}

// Returns false and leaves out untouched when there is no camera control on the main camera or out
// is null.
bool ReadCameraStatus(const World& world, CameraStatus* out) {
  const CameraControl* c = FindCameraControl(world);
  if (!c || !out) return false;
  // tpSwitching is tested first because thirdPersonActive stays true until the return is finished.
  out->mode = c->tpSwitching ? "returning" : c->thirdPersonActive ? "third" : "first";
  const Transform* cam = c->mainCameraTransform.Get();
  // Before OnFirstFrame has set mainCameraTransform, the component's own position is reported.
  out->position = cam ? cam->Position() : c->GetTransform().Position();
  out->tilt = c->GetTransform().LocalEulerAngles();
  out->zoomDistance = c->zoomDistance;
  out->landValue = c->landValue;
  out->gunDown = c->gunDown;
  return true;
}

kit::PlayerView* AddCameraControl(GameObject& mainCamera) { return mainCamera.AddComponent<CameraControl>(); }

}  // namespace ct::game

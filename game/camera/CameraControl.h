// The player camera: `CameraControl` on the scene's main camera places the view every frame.
// First person: a short spring-like follow of the body, lean and head-bob offsets, a tilt
// built from bob angles, camera shake, lean, strafing and weapon sway that eases back to
// level, and the landing dip handed to the gun. Third person: an orbit behind the body with
// a zoomable distance that pulls in when scenery blocks the line of sight, switched by the
// touch button "Camera" (tap and hold).
//
// Layering
//   Game folder `camera`: includes the engine, the kit and game/common only. It comes into the
//   player rig through the kit's view hook (kit::PlayerRigSettings::addView), so it is a
//   kit::PlayerView and the kit's parts (head bob, visible body, player component) read and
//   write the shared fields under their own names. NPCs find the player through
//   `playerObj` and `weaponObj`.
//
// Ownership
//   A component of the main camera object, owned by it; every other part is a Ref<> looked
//   up once on the first frame and re-read as empty once its target is gone (the work that
//   needs it is then skipped).
//
// Time and order
//   Runs once per frame after the body has moved and the head bob has written its offsets
//   (the rig's attach order), before the look ray and the weapons. Steps 1 to 7 (button,
//   shake, follow, placement) run only while the time scale, the frame time, the smoothed
//   frame time and the game time are all above 0; the landing dip runs every frame. Times
//   are game time; the third-person turn is divided by the time scale so it keeps its real
//   speed in slow motion.
//
// Limits
//   One player per scene. The per-frame update allocates nothing (bench/CameraBench.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/anim/Anim.h"
#include "engine/core/Core.h"
#include "engine/physics/Physics.h"
#include "kit/Kit.h"

namespace ct::game {

// A transform reached through its object: reads null once the object is gone.
struct TransformRef {
  Ref<GameObject> object;
  Transform* Get() const {
    GameObject* g = object.Get();
    return g ? &g->transform : nullptr;
  }
  explicit operator bool() const { return object.Get() != nullptr; }
};

class CameraControl : public kit::PlayerView {
 public:
  CT_COMPONENT(CameraControl)

  // --- the first-person view (playerObj, weaponObj, thirdPersonActive, zoomDistance,
  //     currentDistance, lerpSpeedAmt, dampOriginX, dampOriginY, bobAngles, movingTime and
  //     viewUnderwater come from kit::PlayerView) ----------------------------------------
  TransformRef myTransform;          // the tilt node: this object
  TransformRef playerObjTransform;   // the body
  TransformRef mainCameraTransform;  // the scene's main camera
  bool allowThirdPerson = true;
  float camSmoothSpeed = 0.075f;     // smooth time of the body follow in normal conditions
  Vec3 targetPos{1, 1, 1};
  Vec3 tempLerpPos{1, 1, 1};
  Vec3 dampVel;
  Vec3 camPos;
  float CameraYawAmt = 0, CameraPitchAmt = 0, CameraRollAmt = 0;  // shake rates, driven by clips
  float returnSpeedAmt = 4;
  float rollAmt = 0, lookRollAmt = 0;
  Quat tempCamAngles{0, 0, 0, 0};    // all components 0 until the first tilt
  bool landState = false;
  float landStartTime = 0, landElapsedTime = 0;
  float landTime = 0.35f;
  float landAmt = 20;
  float landValue = 0;
  float gunDown = 0;

  // --- third person -------------------------------------------------------------------
  bool tpState = false;
  bool tpSwitching = false;
  float tpPressTime = 0;
  bool tpPressState = true;
  bool rotating = false;
  bool idleRotating = false;
  bool rotated = false;
  bool angleState = false;
  float horizontal = 0, vertical = 0;
  float verticalMin = -25, verticalMax = 85;
  Quat camRotation{0, 0, 0, 0};
  Vec3 direction;
  Vec3 targetPos2;
  // Sideways (negative: to the right, over the shoulder, leaving the crosshair clear) and
  // height offset of the camera in third person.
  Vec2 offset{-0.6f, 0.35f};
  Vec2 offsetAmt;
  float minZoom = 1.45f, maxZoom = 10;
  float smoothedDistance = 0;
  float targetDistance = 0;
  float distanceVelocity = 0;
  float sphereSizeTpCol = 0.3f;
  float rayTestPadding = -0.5f;
  uint32_t clipMask = kit::kMaskWorld;  // what blocks the camera; never the player's own layers
  float fpZoomHeadHeight = 1.27f;
  float tpModeSwitchZoomDist = 0.65f;

  // Shake clips of the camera's animation component, played by PlayShake.
  static constexpr const char* kShakeHit = "CameraShakeHit";
  static constexpr const char* kShakeLand = "CameraShakeLand";
  static constexpr const char* kShakeBlast = "CameraShakeBlast";

  // `angle` replaced by its remainder after division by 360 (sign of `angle`), then clamped.
  static float ClampAngle(float angle, float min, float max);
  // Sphere cast from `target` along `direction` up to `zoomDistance` on `clipMask`: on a hit,
  // hit distance - zoomDistance + rayTestPadding (negative: pull in); clear: 0.
  float AdjustLineOfSight(Vec3 target, Vec3 direction);
  // Plays one of the shake clips above (false when the clip or the component is missing).
  bool PlayShake(const char* clip);

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;

 private:
  void CameraButton(double time);
  void ThirdPersonPlacement(double time, float dt, float smoothDt);
  void FirstPersonPlacement(double time, float dt);
  void LeaveThirdPerson(double time);
  void LandingDip(double time, float dt);

  Ref<kit::PlayerComponent> player_;
  Ref<kit::MouseLook> mouseLook_;
  Ref<kit::GunSway> gunSway_;
  Ref<kit::MovementController> movement_;
  Ref<kit::VisibleBody> visibleBody_;
  Ref<kit::IronSights> ironSights_;
  Ref<kit::InputControl> input_;
  Ref<kit::WorldRecenter> worldRecenter_;
  Ref<kit::PlayerHealth> health_;
  Ref<Animation> animation_;
  std::vector<RaycastHit> losHits_;            // the line-of-sight cast's hits, reused
  float seenHitTime_ = 0, seenBlastTime_ = 0;  // the last hit and blast already shaken for
  bool airborne_ = false;                      // the landing cycle was cleared by a jump or fall
  bool setUp_ = false;
};

// The camera's values for dumps; nullopt without a CameraControl on the main camera.
struct CameraStatus {
  const char* mode = "first";  // "first", "third", "returning"
  Vec3 position;
  Vec3 tilt;                   // the tilt node's local Euler angles
  float zoomDistance = 0;
  float landValue = 0;
  float gunDown = 0;
};
CameraControl* FindCameraControl(const World& world);
bool ReadCameraStatus(const World& world, CameraStatus* out);

// The rig's view hook: adds CameraControl to the main camera.
kit::PlayerView* AddCameraControl(GameObject& mainCamera);

}  // namespace ct::game

// The HUD's feedback over play: the ammunition beside the weapon picture with its reload cue,
// the hit marker on the crosshair (a head shot marked apart), where damage comes from, the
// low-health edge, the grenades' flash, smoke and shake, and the objective marker.
//
// Layering
//   Render only. It reads the kit's components (the player's weapon and health) and the kit's
//   PlayerFeedback record, both as they stand; what only the game knows (where the objective
//   is) the front end hands over in HudInput. It writes nothing of the game: the smoke, the
//   flash and the shake are the window's own, so a headless run is the same with or without
//   it.
//
// Ownership
//   The Renderer owns one Hud. It keeps the smoke puffs and the blasts it has seen in fixed
//   arrays; HudDrawn is what the last frame drew, for tests to compare with the game.
//
// Time and order
//   Each frame: DecorateScene after the scene is collected (smoke, fireballs, shake into the
//   view), Draw after the scene is drawn and before the widgets. Fades count game time, so a
//   paused game holds them where they are.
//
// Limits
//   Allocates nothing: kMaxPuffs smoke puffs at most (the oldest go first), the record's
//   kSlots harms and blasts. Work per frame is constant plus one look-up of the player.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/core/Core.h"
#include "engine/ui/UI.h"
#include "kit/Kit.h"

namespace ct::render {

struct CameraView;
struct SceneView;

// Where the objective is, as the front end finds it from the game.
struct ObjectiveTarget {
  bool shown = false;
  Vec3 position;          // the point the marker stands over
  const char* label = "";  // "BOMB", "HOSTAGE", "GOAL"
};

struct HudInput {
  ObjectiveTarget objective;
};

// What the HUD drew in the last frame, in framebuffer pixels.
struct HudDrawn {
  bool play = false;  // the HUD was drawn at all (play on screen)
  // Ammunition of the weapon in hand.
  bool ammo = false;
  int magazine = 0, reserve = 0, clip = 0;
  bool lowAmmo = false;    // the magazine at a quarter or less: drawn in amber
  bool reloadCue = false;  // "RELOAD" (empty with a reserve) or "NO AMMO" under the crosshair
  bool reloading = false;
  Rect ammoRect{0, 0, 0, 0};  // the magazine's figure
  Rect cueRect{0, 0, 0, 0};
  // The hit marker.
  bool hitMarker = false;
  bool headShot = false;
  Rect hitMarkerRect{0, 0, 0, 0};
  Color hitMarkerColor;
  // Damage direction: one mark per recent harm, its angle clockwise from straight ahead.
  int damageMarks = 0;
  std::array<float, kit::PlayerFeedback::kSlots> damageAngles{};
  std::array<Vec2, kit::PlayerFeedback::kSlots> damagePoints{};  // the middle of each mark
  // The low-health edge: 0 (none) .. 1.
  float lowHealth = 0;
  // Grenades.
  float flash = 0;  // the screen's white, 0..1
  int smokePuffs = 0;
  float smokeHaze = 0;  // the eye is in the smoke: how thick the screen's grey is, 0..1
  float shakeDegrees = 0;
  // The objective marker.
  bool objective = false;
  bool objectiveOnEdge = false;  // out of view: at the screen's edge, pointing the way
  Vec2 objectivePoint;           // the marker's middle
  float objectiveDistance = 0;
};

// What the HUD draws with (the Renderer's 2D batch).
class HudCanvas {
 public:
  virtual ~HudCanvas() = default;
  virtual void Fill(const Rect& px, Color c) = 0;
  virtual void Disc(Vec2 centre, float radius, Color c) = 0;
  virtual void Triangle(Vec2 a, Vec2 b, Vec2 c, Color color) = 0;
  // A triangle whose colour runs between its corners'.
  virtual void Shaded(Vec2 a, Vec2 b, Vec2 c, Color ca, Color cb, Color cc) = 0;
  virtual void Label(std::string_view text, const Rect& px, float pixelSize, Color c, TextAlignment align) = 0;
  virtual void WeaponIcon(int slot, const Rect& px, Color tint) = 0;
};

class Hud {
 public:
  static constexpr int kMaxPuffs = 96;
  static constexpr float kHitMarkerTime = 0.25f, kHeadShotMarkerTime = 0.45f;
  static constexpr float kDamageMarkTime = 1.6f;
  static constexpr float kLowHealth = 35;  // hit points at and below which the edge shows

  // Adds the smoke, the fireballs and the shake of the blasts to the collected view.
  void DecorateScene(World& world, SceneView& view);
  // Draws the feedback over the scene. `play`: play is on screen (no panel over it);
  // `weaponPicture`: where the screen's weapon picture is (null: the HUD draws its own).
  void Draw(World& world, const CameraView& camera, Vec2 screen, float uiScale, bool play, const Rect* weaponPicture,
            const HudInput& input, HudCanvas& canvas);
  const HudDrawn& Drawn() const { return drawn_; }

 private:
  struct Puff {
    Vec3 at;
    Vec3 drift;
    float born = -1e9f;
    float life = 0;
    float size = 0;
    float spin = 0, turn = 0;  // degrees a second, degrees
  };
  void DrawAmmo(const kit::Weapon* weapon, int slot, float now, Vec2 screen, float uiScale, const Rect* picture,
                HudCanvas& canvas);
  void DrawHitMarker(const kit::PlayerFeedback* fb, float now, Vec2 screen, float uiScale, HudCanvas& canvas);
  void DrawDamage(const kit::PlayerFeedback* fb, float now, const CameraView& camera, Vec2 screen, float uiScale,
                  HudCanvas& canvas);
  void DrawLowHealth(const kit::PlayerHealth* health, float now, Vec2 screen, HudCanvas& canvas);
  void DrawObjective(const ObjectiveTarget& target, const CameraView& camera, Vec2 screen, float uiScale,
                     HudCanvas& canvas);

  std::array<Puff, kMaxPuffs> puffs_{};
  uint32_t nextPuff_ = 0;
  uint32_t blastsSeen_ = 0;
  const kit::PlayerFeedback* seenRecord_ = nullptr;
  float flash_ = 0, flashTime_ = -1e9f;
  Color haze_{0, 0, 0, 0};  // the smoke round the eye, laid over the screen
  float shake_ = 0, shakeTime_ = -1e9f;
  HudDrawn drawn_;
};

}  // namespace ct::render

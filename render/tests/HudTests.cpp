// The HUD's feedback in a window, each element checked against the game state it shows and
// against the picture: the ammunition and its reload cue, the hit marker, where damage comes
// from with the low-health edge, and the objective marker in the real missions.
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/Core.h"
#include "game/common/Common.h"
#include "game/missions/MissionManager.h"
#include "game/npc/AI.h"
#include "game/shell/MapManager.h"
#include "kit/Kit.h"
#include "kit/PlayerRig.h"
#include "render/tests/DemoLevel.h"
#include "render/tests/WindowTest.h"

namespace ct::render {
namespace {

using testing::DemoBox;
using testing::Shot;
using testing::WindowedGame;

// Open ground with the player at the origin facing +z, and soldiers where the test puts them
// (without a behaviour: they stand and fire only when told).
struct Range {
  WindowedGame game;
  kit::PlayerRig rig;
  std::vector<kit::NpcKit> npcs;

  explicit Range(std::vector<Vec3> soldiers = {}) {
    if (!game.window) return;
    game.GetWorld().RegisterScene("Range", [this, soldiers](Scene& s) {
      DemoBox(s, "Ground", {0, -0.25f, 0}, {80, 0.5f, 80}, 0, {0.45f, 0.5f, 0.42f, 1});
      kit::PlayerRigSettings settings;
      settings.feet = {0, 0, 0};
      rig = kit::BuildPlayer(s, settings);
      for (size_t i = 0; i < soldiers.size(); ++i) {
        GameObject* npc = s.CreateObject("Soldier" + std::to_string(i));
        npc->tag = "Flesh/BadNPC";
        npc->layer = kit::kLayerNpc;
        npc->transform.localPosition = soldiers[i];
        npc->AddComponentWith<Look>([](Look& l) {
          l.shape = LookShape::Figure;
          l.size = {0.35f, 1.8f, 0};
          l.color = {0.55f, 0.12f, 0.1f, 1};
        });
        kit::NpcKitSettings kit;
        kit.hitPoints = 10000;  // hits are counted, nobody dies of them
        kit.attackSpread = 0;
        npcs.push_back(kit::AddNpcKit(*npc, kit));
        // Facing the player, as a shooter would.
        npc->transform.localRotation = Quat::LookRotation((Vec3(0, 0, 0) - soldiers[i]).Normalized());
      }
    });
    EXPECT_TRUE(game.GetWorld().OpenScene("Range"));
    game.session->Frames(40);  // the weapon is raised
  }
  kit::Weapon* Weapon() { return rig.inventory->CurrentWeapon(); }
};

// --- ammunition ----------------------------------------------------------------------

TEST(HudAmmo, MagazineAndReserveBesideTheWeaponWithAReloadCueWhenLowOrEmpty) {
  CT_REQUIRE_DISPLAY();
  Range range;
  ASSERT_TRUE(range.game.window);
  kit::Weapon* w = range.Weapon();
  ASSERT_TRUE(w && w->bulletsPerClip > 8) << "a rifle in hand";
  const int clip = w->bulletsPerClip;
  enum class Cue { None, Reload, Dry, Reloading };
  struct Case {
    const char* name;
    int magazine, reserve;
    bool reload;  // start a reload
    bool low;
    Cue cue;
  };
  const Case cases[] = {
      {"full", clip, 90, false, false, Cue::None},
      {"half", clip / 2, 90, false, false, Cue::None},
      {"low", clip / 4, 90, false, true, Cue::Reload},
      {"empty", 0, 90, false, true, Cue::Reload},
      {"dry", 0, 0, false, true, Cue::Dry},
      {"reloading", 2, 40, true, true, Cue::Reloading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->bulletsLeft = c.magazine;
    w->ammo = c.reserve;
    if (c.reload) w->StartReload();
    range.game.session->Frames(1);
    const Shot shot = range.game.Shoot(std::string("ammo-") + c.name + ".png");
    const HudDrawn& hud = range.game.Hud();
    ASSERT_TRUE(hud.ammo);
    EXPECT_EQ(hud.magazine, w->bulletsLeft);
    EXPECT_EQ(hud.reserve, w->ammo);
    EXPECT_EQ(hud.clip, clip);
    EXPECT_EQ(hud.lowAmmo, c.low);
    EXPECT_EQ(hud.reloading, w->reloading);
    EXPECT_EQ(hud.reloadCue, c.cue == Cue::Reload || c.cue == Cue::Dry);
    // Beside the weapon picture, which the HUD draws itself where the screen has none.
    EXPECT_GT(hud.ammoRect.x, 40 + 200 - 1);
    EXPECT_LT(hud.ammoRect.y, 160);
    // The magazine's figure in its colour: white, amber when low, red when empty.
    auto colour = c.magazine == 0 ? testing::Reddish : c.low ? testing::Amberish : testing::Whiteish;
    EXPECT_GT(shot.Share(hud.ammoRect, colour), 0.015f) << "the magazine's figure is not in its colour";
    // The cue under the crosshair, red once dry.
    const Rect cue = hud.cueRect;
    if (c.cue == Cue::None) {
      EXPECT_EQ(cue.width, 0);
    } else {
      EXPECT_GT(cue.y, 360);
      auto ink = c.cue == Cue::Reloading ? testing::Whiteish : c.magazine == 0 ? testing::Reddish : testing::Amberish;
      EXPECT_GT(shot.Share(cue, ink), 0.02f) << "no cue drawn";
    }
  }
  // The knife counts nothing.
  ASSERT_TRUE(range.game.Run("key 0\nrun 1\n"));
  EXPECT_EQ(range.rig.inventory->currentWeapon, 0);
  range.game.Shoot("ammo-knife.png");
  EXPECT_FALSE(range.game.Hud().ammo);
}

// --- hit marker ---------------------------------------------------------------------

TEST(HudHitMarker, AHitThatHurtsMarksTheCrosshairAndAHeadShotIsMarkedApart) {
  CT_REQUIRE_DISPLAY();
  Range range({{0, 0, 8}});
  ASSERT_TRUE(range.game.window);
  kit::Weapon* w = range.Weapon();
  ASSERT_TRUE(w);
  w->spread = 0;  // every shot where the view points
  kit::DamageComponent* target = range.npcs[0].damage;
  const Vec2 mid{640, 360};
  // A point on the marker's diagonal ticks, clear of the crosshair's arms.
  auto onTick = [&](const Shot& s, auto test, float r) {
    int hits = 0;
    for (float sx : {-1.f, 1.f})
      for (float sy : {-1.f, 1.f}) hits += test(s.At(static_cast<int>(mid.x + sx * r), static_cast<int>(mid.y + sy * r)));
    return hits;
  };
  struct Case {
    const char* name;
    float aimHeight;  // on the soldier at 8 m
    bool hit, head;
  };
  for (const Case& c : {Case{"body", 1.0f, true, false}, Case{"head", 1.64f, true, true}, Case{"miss", 4.0f, false, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(range.game.Run(fmt::format("face 0 {} 8\nrun 0.5\n", c.aimHeight)));  // no marker left from before
    const float before = target->hitPoints;
    const uint32_t hits = kit::PlayerFeedback::Of(range.game.GetWorld()).hits;
    ASSERT_TRUE(w->Fire());
    const Shot shot = range.game.Shoot(std::string("hit-") + c.name + ".png");
    const HudDrawn& hud = range.game.Hud();
    EXPECT_EQ(target->hitPoints < before, c.hit);
    EXPECT_EQ(kit::PlayerFeedback::Of(range.game.GetWorld()).hits, hits + (c.hit ? 1 : 0));
    EXPECT_EQ(hud.hitMarker, c.hit);
    EXPECT_EQ(hud.headShot, c.head);
    if (c.head) {
      EXPECT_GE(onTick(shot, testing::Reddish, 11), 3) << "the head shot's red ticks";
      EXPECT_GT(hud.hitMarkerRect.width, 40);
    } else if (c.hit) {
      EXPECT_GE(onTick(shot, testing::Whiteish, 8.5f), 3) << "the hit's white ticks";
    } else {
      EXPECT_EQ(onTick(shot, testing::Whiteish, 8.5f), 0);
    }
    // Gone once its moment is over.
    ASSERT_TRUE(range.game.Run("run 0.5\n"));
    const Shot later = range.game.Shoot();
    EXPECT_FALSE(range.game.Hud().hitMarker);
    EXPECT_EQ(onTick(later, testing::Whiteish, 8.5f), 0);
  }
}

// --- damage direction and low health -------------------------------------------------

TEST(HudDamage, EachShotThatHurtsMarksTheSideItCameFromAndLowHealthReddensTheEdge) {
  CT_REQUIRE_DISPLAY();
  // Right, behind, ahead on the left.
  Range range({{7, 0, 0}, {0, 0, -7}, {-5, 0, 5}});
  ASSERT_TRUE(range.game.window);
  kit::PlayerHealth* health = range.rig.health;
  ASSERT_TRUE(range.game.Run("face 0 1.6 10\nframes 2\n"));
  range.game.Shoot("damage-none.png");
  EXPECT_EQ(range.game.Hud().damageMarks, 0);

  struct Case {
    size_t shooter;
    float angle;  // clockwise from ahead
  };
  const Case cases[] = {{0, 90}, {1, 180}, {2, -45}};
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(n);
    const float before = health->hitPoints;
    ASSERT_TRUE(range.npcs[c.shooter].attack->Fire());
    ASSERT_LT(health->hitPoints, before) << "the shot hurt";
    range.game.session->Frames(1);
    const Shot shot = range.game.Shoot(fmt::format("damage-{}.png", n));
    const HudDrawn& hud = range.game.Hud();
    // One mark per shot still fresh, the newest for this shooter's side.
    ASSERT_EQ(hud.damageMarks, static_cast<int>(n + 1));
    const float got = hud.damageAngles[n];
    float diff = std::fmod(std::fabs(got - c.angle), 360.0f);
    diff = std::min(diff, 360 - diff);
    EXPECT_LT(diff, 8) << "drawn at " << got;
    const Vec2 p = hud.damagePoints[n];
    EXPECT_TRUE(testing::Reddish(shot.At(static_cast<int>(p.x), static_cast<int>(p.y)))) << p.x << "," << p.y;
    // On the side it came from.
    if (c.angle == 90) {
      EXPECT_GT(p.x, 700);
    } else if (c.angle == 180) {
      EXPECT_GT(p.y, 420);
    } else {
      EXPECT_LT(p.x, 600);
    }
  }
  ASSERT_TRUE(range.game.Run("run 2\n"));
  range.game.Shoot();
  EXPECT_EQ(range.game.Hud().damageMarks, 0) << "the marks fade";

  // The edge: none with health to spare, red round the screen when it runs low.
  const Rect edge{0, 300, 10, 120}, middle{560, 500, 160, 60};
  health->hitPoints = health->maximumHitPoints * 0.9f;
  Shot well = range.game.Shoot("health-well.png");
  EXPECT_EQ(range.game.Hud().lowHealth, 0);
  health->hitPoints = 12;
  Shot low = range.game.Shoot("health-low.png");
  EXPECT_GT(range.game.Hud().lowHealth, 0.4f);
  // How much redder than grey a rectangle is, on average.
  auto redness = [](const Shot& s, const Rect& r) {
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x, ++n) {
        const auto c = s.At(x, y);
        sum += c[0] - (c[1] + c[2]) * 0.5;
      }
    return n ? sum / n : 0.0;
  };
  EXPECT_GT(redness(low, edge) - redness(well, edge), 40);
  EXPECT_LT(std::fabs(redness(low, middle) - redness(well, middle)), 10) << "the middle stays clear";
}

// --- grenades ------------------------------------------------------------------------

TEST(HudBlast, AGrenadeFlashesLeavesSmokeAndANearMissShakesTheView) {
  CT_REQUIRE_DISPLAY();
  Range range;
  ASSERT_TRUE(range.game.window);
  World& world = range.game.GetWorld();
  ASSERT_TRUE(range.game.Run("face 0 1 12\nframes 2\n"));
  const float hp = range.rig.health->hitPoints;
  GameObject* g = world.ActiveScene()->CreateObject("TestGrenade");
  g->transform.localPosition = {0, 0.1f, 12};  // twice its radius off: no harm
  auto* grenade = g->AddComponent<kit::Grenade>();
  grenade->Explode();
  range.game.session->Frames(1);
  range.game.Shoot("blast-0.png");
  const HudDrawn& hud = range.game.Hud();
  EXPECT_EQ(range.rig.health->hitPoints, hp);
  EXPECT_GT(hud.flash, 0.3f);
  EXPECT_GT(hud.shakeDegrees, 0.3f);
  EXPECT_GT(hud.smokePuffs, 8);
  // The smoke stands where the grenade went off, drawn as soft see-through grey puffs, off
  // the ground; over the next moments they swell, rise and thin.
  struct Cloud {
    int puffs = 0;
    float size = 0, height = 0, alpha = 0;
  };
  auto cloud = [&] {
    Cloud c;
    for (const Solid& s : range.game.window->Renderer().LastView().translucent)
      if (s.surface == kSoftPuff && Distance(s.position, {0, 0.1f, 12}) < 5) {
        ++c.puffs;
        c.size += s.scale.x;
        c.height += s.position.y;
        c.alpha += s.color.a;
        EXPECT_GT(s.position.y - 0.1f, s.scale.y * 0.3f) << "a puff sunk into the ground";
      }
    if (c.puffs) c.size /= c.puffs, c.height /= c.puffs, c.alpha /= c.puffs;
    return c;
  };
  const Cloud fresh = cloud();
  EXPECT_GE(fresh.puffs, hud.smokePuffs);
  ASSERT_TRUE(range.game.Run("run 1.5\n"));
  const Shot smoke = range.game.Shoot("blast-1.png");
  EXPECT_EQ(range.game.Hud().flash, 0);
  EXPECT_EQ(range.game.Hud().shakeDegrees, 0);
  EXPECT_GT(range.game.Hud().smokePuffs, 8);
  // Grey over the blast, sky-blue beside it.
  auto grey = [](std::array<int, 3> c) { return std::abs(c[0] - c[2]) < 30 && c[0] < 200; };
  EXPECT_GT(smoke.Share({600, 250, 80, 80}, grey), 0.5f);
  EXPECT_FALSE(grey(smoke.At(200, 200))) << "the sky beside it";
  const Cloud later = cloud();
  EXPECT_GT(later.size, fresh.size * 1.5f);
  EXPECT_GT(later.height, fresh.height + 0.3f);
  ASSERT_TRUE(range.game.Run("run 2\nframes 1\n"));
  const Cloud thinning = cloud();
  EXPECT_GT(thinning.puffs, 0);
  EXPECT_LT(thinning.alpha, later.alpha * 0.7f);
  // Walked into it: the puffs round the eye become one grey over the screen.
  EXPECT_EQ(range.game.Hud().smokeHaze, 0);
  ASSERT_TRUE(range.game.Run("teleport 0 0 12.5\nframes 2\n"));
  const Shot inside = range.game.Shoot("blast-inside.png");
  EXPECT_GT(range.game.Hud().smokeHaze, 0.1f);
  EXPECT_LT(cloud().puffs, thinning.puffs);
  auto blueness = [](std::array<int, 3> c) { return c[2] - c[0]; };
  EXPECT_LT(blueness(inside.At(640, 200)), blueness(smoke.At(200, 200)) - 5) << "the sky is seen as through no smoke";
}

// --- the frame-time overlay --------------------------------------------------------

// F3's overlay keeps to the bottom-right corner: the shop's Back button (and the HUD's health
// label, at the same corner of a mission) stay as they were.
TEST(HudFrameTimes, TheOverlayLeavesTheTopLeftControlsClear) {
  CT_REQUIRE_DISPLAY();
  WindowedGame game;
  ASSERT_TRUE(game.window);
  ASSERT_TRUE(game.session->Boot());
  ASSERT_TRUE(game.Run("ad close always\nrun 4\npress OnWeaponsButton\nframes 2\n"));
  const Shot before = game.Shoot("stats-off.png");
  game.window->ToggleFrameTimes();
  const Shot after = game.Shoot("stats-on.png");
  ASSERT_TRUE(game.window->Stats().shown);
  auto same = [&](const Rect& r) {
    int differ = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) differ += before.At(x, y) != after.At(x, y);
    return differ;
  };
  EXPECT_EQ(same({0, 0, 400, 100}), 0) << "the overlay lies over the Back button";
  EXPECT_GT(same({900, 690, 380, 30}), 100) << "the overlay is not in the bottom-right corner";
}

// --- objective -----------------------------------------------------------------------

// The marker stands over the object when it is in view (its point on the object's own
// projection), at the screen's edge on its side when not.
void ExpectMarkerOn(WindowedGame& game, Vec3 target, bool expectInView, const char* label) {
  SCOPED_TRACE(label);
  const Shot shot = game.Shoot(std::string("objective-") + label + ".png");
  const HudDrawn& hud = game.Hud();
  ASSERT_TRUE(hud.objective);
  const CameraView& cam = game.window->Renderer().LastView().camera;
  const Vec3 local = cam.rotation.Normalized().Inverse() * (target - cam.position);
  EXPECT_NEAR(hud.objectiveDistance, local.Length(), 0.6f);
  EXPECT_EQ(hud.objectiveOnEdge, !expectInView);
  const Vec2 p = hud.objectivePoint;
  if (expectInView) {
    const float t = std::tan(cam.fieldOfView * 0.5f * kDeg2Rad);
    const float x = (local.x / (local.z * t * 1280.0f / 720.0f) + 1) * 640, y = (1 - local.y / (local.z * t)) * 360;
    EXPECT_NEAR(p.x, x, 4);
    EXPECT_NEAR(p.y, y, 4);
  } else {
    // Near a border, on the object's side.
    EXPECT_TRUE(p.x < 100 || p.x > 1080 || p.y < 130 || p.y > 600) << p.x << "," << p.y;
    if (local.x > 1) {
      EXPECT_GT(p.x, 640);
    } else if (local.x < -1) {
      EXPECT_LT(p.x, 640);
    }
  }
  // Drawn in the objective's yellow: the diamond just above the point, or the arrow on it.
  const Rect around = expectInView ? Rect{p.x - 14, p.y - 40, 28, 40} : Rect{p.x - 20, p.y - 20, 40, 40};
  EXPECT_GT(shot.Share(around, testing::Yellowish), 0.08f) << "no marker drawn there";
}

// Level n of a map, opened straight after the boot (the menus are not what is tested here).
void OpenMission(WindowedGame& game, const char* scene, int level) {
  ASSERT_TRUE(game.session->Boot());
  ASSERT_TRUE(game.Run("ad close always\nframes 2\n"));
  (std::string(scene) == game::kSceneAztec ? game::MapManager::mission_number_aztec : game::MapManager::Mission_number_italy) =
      level;
  ASSERT_TRUE(game.GetWorld().OpenScene(scene));
  ASSERT_TRUE(game.Run("frames 5\n"));
  ASSERT_EQ(game.GetWorld().ActiveSceneName(), scene);
}

TEST(HudObjective, MarkerPointsToTheBombOnAztecAndToTheHostageThenTheGoalOnItaly) {
  CT_REQUIRE_DISPLAY();
  {
    WindowedGame game;
    ASSERT_TRUE(game.window);
    ASSERT_NO_FATAL_FAILURE(OpenMission(game, game::kSceneAztec, 1));
    ASSERT_TRUE(game.Run("press OnNextButton\npress OnNextButton\npress OnNextButton\npress OnStartButton\n"
                         "press OnOkayButton\nrun 0.2\n"));
    World& world = game.GetWorld();
    ASSERT_EQ(world.ActiveSceneName(), "CT_Aztec");
    auto* aztec = game::CT_AztecManager::Instance.Get();
    ASSERT_TRUE(aztec && aztec->bomb);
    const Vec3 bomb = app::FindObjective(world).position;
    EXPECT_LT(Distance(bomb, aztec->bomb->transform.Position()), 1.0f);
    EXPECT_STREQ(app::FindObjective(world).label, "BOMB");
    ASSERT_TRUE(game.Run(fmt::format("face {} {} {}\nframes 2\n", bomb.x, bomb.y, bomb.z)));
    ExpectMarkerOn(game, bomb, true, "bomb-ahead");
    // Turned away: the marker waits at the edge.
    const Vec3 body = world.FindWithTag(kit::kTagPlayer)->transform.Position();
    const Vec3 away = body + (body - bomb);
    ASSERT_TRUE(game.Run(fmt::format("face {} {} {}\nframes 2\n", away.x, body.y + 0.8f, away.z)));
    ExpectMarkerOn(game, bomb, false, "bomb-behind");
    // A paused game covers play: no marker.
    ASSERT_TRUE(game.Run("press OnPauseButton\nframes 2\n"));
    game.Shoot();
    EXPECT_FALSE(game.Hud().objective);
  }
  {
    WindowedGame game;
    ASSERT_TRUE(game.window);
    ASSERT_NO_FATAL_FAILURE(OpenMission(game, game::kSceneItaly, 1));
    ASSERT_TRUE(game.Run("press OnNextButton\npress OnNextButton\npress OnNextButton\npress OnStartButton\nrun 0.2\n"));
    World& world = game.GetWorld();
    ASSERT_EQ(world.ActiveSceneName(), "CT_Italy");
    auto* italy = game::CT_ItalyManager::Instance.Get();
    ASSERT_TRUE(italy && !italy->Civillian.empty());
    // The hostage: the civilian on the player's side, not a bystander nearer by.
    auto flat = [](Vec3 v) { return Vec3(v.x, 0, v.z); };
    GameObject* hostage = nullptr;
    for (const Ref<GameObject>& c : italy->Civillian)
      if (c && c->GetComponent<game::AI>()->factionNum == 1) hostage = c.Get();
    ASSERT_TRUE(hostage);
    const render::ObjectiveTarget first = app::FindObjective(world);
    EXPECT_STREQ(first.label, "HOSTAGE");
    EXPECT_LT(Distance(flat(first.position), flat(hostage->transform.Position())), 0.1f);
    ASSERT_TRUE(game.Run(fmt::format("face {} {} {}\nframes 2\n", first.position.x, first.position.y, first.position.z)));
    // Should the look ray have met the hostage, the objective panel came up over play.
    if (!game.window->Touch().shown) {
      ASSERT_TRUE(game.Run("press OnOkayButton\nframes 2\n"));
    }
    ExpectMarkerOn(game, first.position, true, "hostage-ahead");

    // Led: the marker turns to the goal area, which the first sight opened.
    italy->goalArea->SetActive(true);
    hostage->GetComponent<game::AI>()->followPlayer = true;
    const render::ObjectiveTarget goal = app::FindObjective(world);
    EXPECT_STREQ(goal.label, "GOAL");
    const Bounds b = italy->goalArea->GetComponent<Collider>()->WorldBounds();
    EXPECT_NEAR(goal.position.x, (b.min.x + b.max.x) * 0.5f, 0.01f);
    EXPECT_NEAR(goal.position.z, (b.min.z + b.max.z) * 0.5f, 0.01f);
    ASSERT_TRUE(game.Run(fmt::format("face {} {} {}\nframes 2\n", goal.position.x, goal.position.y, goal.position.z)));
    ExpectMarkerOn(game, goal.position, true, "goal-ahead");
    // The mission decided: nothing to find.
    italy->isGameWin = true;
    EXPECT_FALSE(app::FindObjective(world).shown);
  }
}

}  // namespace
}  // namespace ct::render

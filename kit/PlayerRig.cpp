/*
 * Assembles the player and the fittings of NPCs out of scene objects and components. BuildPlayer
 * creates the object tree, attaches the components in the order they should run, links them to
 * each other and then makes one weapon for each row of the weapon table. The weapons' box models
 * are worked out once per look and shared as data, while the scene objects made from them belong
 * to each weapon. Separate helpers give an NPC its hit volumes, health and attack, lay out
 * waypoints, and read the player's state back through its tag.
 */
#include "kit/PlayerRig.h"

#include <array>

#include <fmt/format.h>

namespace ct::kit {

// A row's position is its slot: BuildPlayer uses it for the object name, for the place in
// weaponOrder and to decide which weapons the player starts with. A row inserted near the top
// would therefore change the starting weapons and move every later slot. The table is built on the
// first call and shared afterwards.
const std::vector<WeaponStats>& WeaponSlots() {
  // name, automatic, damage, fire rate, range, spread, pellets, clip, reserve, reload, silent, looks
  static const std::vector<WeaponStats> kSlots = {
      {"Knife", false, 50, 0.5f, 2.2f, 0, 1, 0, 0, 0, true, WeaponLook::Knife},
      {"Sidearm", false, 20, 0.25f, 120, 1.5f, 1, 12, 60, 1.2f, false, WeaponLook::Pistol},
      {"Service Pistol", false, 24, 0.22f, 150, 1.2f, 1, 15, 75, 1.2f, false, WeaponLook::Pistol},
      {"Compact SMG", true, 16, 0.07f, 120, 2.5f, 1, 30, 150, 1.6f, false, WeaponLook::Smg},
      {"Pump Shotgun", false, 12, 0.8f, 40, 5, 8, 8, 40, 2.4f, false, WeaponLook::Shotgun},
      {"Assault Rifle", true, 28, 0.1f, 300, 1.5f, 1, 30, 120, 1.8f, false, WeaponLook::Rifle},
      {"Sniper Rifle", false, 90, 1.2f, 600, 0.2f, 1, 5, 30, 2.5f, false, WeaponLook::Sniper},
      {"Silenced Carbine", true, 24, 0.11f, 250, 1.4f, 1, 30, 120, 1.8f, true, WeaponLook::Carbine},
      {"Light Machine Gun", true, 26, 0.08f, 300, 3, 1, 100, 200, 4, false, WeaponLook::MachineGun},
      {"Battle Rifle", false, 45, 0.3f, 400, 0.8f, 1, 20, 80, 2.2f, false, WeaponLook::Rifle},
  };
  return kSlots;
}

const char* WeaponLookName(WeaponLook look) {
  switch (look) {
    case WeaponLook::Knife: return "knife";
    case WeaponLook::Pistol: return "pistol";
    case WeaponLook::Smg: return "smg";
    case WeaponLook::Shotgun: return "shotgun";
    case WeaponLook::Rifle: return "rifle";
    case WeaponLook::Sniper: return "sniper";
    case WeaponLook::Carbine: return "carbine";
    case WeaponLook::MachineGun: return "machineGun";
  }
  // Reached only by a value outside the named looks; WeaponModelOf also falls back to the rifle,
  // so name and model agree.
  return "rifle";
}

namespace {

// A look's parts, from boxes; the muzzle returned is in the model's space.
Vec3 WeaponModelParts(WeaponLook look, std::vector<WeaponModelPart>& parts) {
  // In these coordinates z points towards the muzzle and y up, with the origin near the grip.
  // Sizes are full lengths centred on the part: the SMG's barrel is centred at z 0.25 and is 0.1
  // long, so it ends at 0.3, which is the muzzle returned. A part that is moved or lengthened at
  // the front needs its muzzle changed to match.
  const Color metal{0.16f, 0.17f, 0.18f, 1}, dark{0.09f, 0.09f, 0.1f, 1}, polymer{0.24f, 0.24f, 0.22f, 1};
  const Color wood{0.45f, 0.29f, 0.16f, 1}, steel{0.72f, 0.74f, 0.77f, 1}, skin{0.82f, 0.66f, 0.52f, 1};
  auto part = [&](const char* name, Vec3 centre, Vec3 size, Color color, float pitch = 0) {
    parts.push_back({name, centre, size, color, pitch});
  };
  // Every gun: the hand round its grip, raked back like a wrist holds it.
  auto grip = [&](Color color) {
    part("grip", {0, -0.05f, -0.01f}, {0.03f, 0.1f, 0.045f}, color, -15);
    part("hand", {-0.004f, -0.045f, -0.012f}, {0.05f, 0.07f, 0.065f}, skin, -15);
  };
  switch (look) {
    // The knife brings its own hand part because it is held round the handle and doesn't use the
    // shared grip.
    case WeaponLook::Knife:
      part("handle", {0, 0, 0}, {0.03f, 0.035f, 0.11f}, dark);
      part("guard", {0, 0, 0.06f}, {0.05f, 0.045f, 0.012f}, metal);
      part("blade", {0, 0.004f, 0.15f}, {0.008f, 0.03f, 0.17f}, steel);
      part("hand", {-0.004f, -0.004f, -0.005f}, {0.05f, 0.06f, 0.08f}, skin);
      return {0, 0, 0.24f};
    case WeaponLook::Pistol:
      part("slide", {0, 0.025f, 0.055f}, {0.032f, 0.035f, 0.19f}, metal);
      part("frame", {0, -0.002f, 0.045f}, {0.03f, 0.025f, 0.16f}, polymer);
      grip(polymer);
      return {0, 0.025f, 0.16f};
    case WeaponLook::Smg:
      part("receiver", {0, 0.015f, 0.07f}, {0.045f, 0.065f, 0.26f}, metal);
      part("barrel", {0, 0.025f, 0.25f}, {0.02f, 0.02f, 0.1f}, dark);
      part("magazine", {0, -0.085f, 0.13f}, {0.028f, 0.15f, 0.04f}, dark);
      part("stock", {0, 0.005f, -0.13f}, {0.02f, 0.03f, 0.16f}, dark);
      grip(dark);
      return {0, 0.025f, 0.3f};
    case WeaponLook::Shotgun:
      part("receiver", {0, 0.015f, 0.02f}, {0.05f, 0.07f, 0.22f}, metal);
      part("barrel", {0, 0.035f, 0.37f}, {0.028f, 0.028f, 0.5f}, metal);
      part("tube", {0, 0.0f, 0.3f}, {0.026f, 0.026f, 0.4f}, dark);
      part("pump", {0, 0.0f, 0.3f}, {0.05f, 0.05f, 0.15f}, wood);
      part("stock", {0, -0.02f, -0.22f}, {0.045f, 0.08f, 0.26f}, wood);
      grip(wood);
      return {0, 0.035f, 0.62f};
    case WeaponLook::Rifle:
    case WeaponLook::Carbine: {
      // Both looks share one body, and the carbine trades barrel length for a suppressor. Its
      // barrel ends at 0.36 + 0.06 = 0.42, just inside the suppressor, which runs from 0.415 to
      // 0.585; the muzzle is put at 0.59. The rifle's barrel ends at 0.42 + 0.09 = 0.51.
      const bool carbine = look == WeaponLook::Carbine;
      part("receiver", {0, 0.015f, 0.05f}, {0.05f, 0.075f, 0.3f}, metal);
      part("handguard", {0, 0.02f, 0.29f}, {0.045f, 0.05f, carbine ? 0.14f : 0.2f}, polymer);
      part("barrel", {0, 0.025f, carbine ? 0.36f : 0.42f}, {0.02f, 0.02f, carbine ? 0.12f : 0.18f}, dark);
      part("magazine", {0, -0.095f, 0.13f}, {0.03f, 0.17f, 0.06f}, dark, 12);
      part("stock", {0, -0.005f, -0.2f}, {0.04f, 0.085f, 0.22f}, polymer);
      part("sight", {0, 0.065f, 0.04f}, {0.015f, 0.03f, 0.08f}, dark);
      grip(dark);
      if (carbine) {
        part("suppressor", {0, 0.025f, 0.5f}, {0.038f, 0.038f, 0.17f}, dark);
        return {0, 0.025f, 0.59f};
      }
      return {0, 0.025f, 0.51f};
    }
    case WeaponLook::Sniper:
      part("receiver", {0, 0.015f, 0.05f}, {0.05f, 0.07f, 0.3f}, metal);
      part("barrel", {0, 0.025f, 0.45f}, {0.022f, 0.022f, 0.55f}, dark);
      part("scope", {0, 0.09f, 0.08f}, {0.045f, 0.045f, 0.3f}, dark);
      part("mount", {0, 0.06f, 0.08f}, {0.02f, 0.025f, 0.12f}, metal);
      part("magazine", {0, -0.05f, 0.11f}, {0.03f, 0.06f, 0.07f}, dark);
      part("stock", {0, -0.02f, -0.23f}, {0.045f, 0.1f, 0.28f}, wood);
      grip(wood);
      return {0, 0.025f, 0.73f};
    case WeaponLook::MachineGun:
      part("receiver", {0, 0.02f, 0.06f}, {0.065f, 0.1f, 0.36f}, metal);
      part("barrel", {0, 0.03f, 0.45f}, {0.028f, 0.028f, 0.44f}, dark);
      part("box", {-0.045f, -0.05f, 0.1f}, {0.07f, 0.11f, 0.12f}, polymer);
      part("bipod", {0, -0.04f, 0.52f}, {0.05f, 0.09f, 0.02f}, dark);
      part("stock", {0, -0.005f, -0.22f}, {0.045f, 0.09f, 0.24f}, polymer);
      grip(dark);
      return {0, 0.03f, 0.68f};
  }
  // A muzzle for a value that matches no look; such a model has no parts.
  return {0, 0, 0.4f};
}

}  // namespace

const WeaponModel& WeaponModelOf(WeaponLook look) {
  // The models are indexed by the look's numeric value, so the looks have to run from 0 to 7
  // without gaps, and a new one needs a larger array as well as a case in WeaponModelParts. Being
  // static, the array is filled once and the references handed out stay valid.
  static const std::array<WeaponModel, 8> kModels = [] {
    std::array<WeaponModel, 8> models;
    for (size_t i = 0; i < models.size(); ++i) {
      const auto l = static_cast<WeaponLook>(i);
      WeaponModel& m = models[i];
      // Short guns sit higher and further out, towards the middle, so they are seen whole
      // rather than cut off by the bottom of the screen.
      const bool small = l == WeaponLook::Knife || l == WeaponLook::Pistol;
      m.offset = small ? Vec3(-0.05f, 0.08f, 0.1f) : Vec3(-0.01f, 0.04f, 0.06f);
      // The same offset moves the model's object in BuildWeaponModel, so it must be part of the
      // muzzle too, or shots would start beside the barrel. For the pistol, (-0.05, 0.08, 0.1)
      // plus (0, 0.025, 0.16) gives (-0.05, 0.105, 0.26).
      m.muzzle = m.offset + WeaponModelParts(l, m.parts);
    }
    return models;
  }();
  const size_t i = static_cast<size_t>(look);
  // An unknown look gets the rifle instead of reading past the end of the array.
  return kModels[i < kModels.size() ? i : static_cast<size_t>(WeaponLook::Rifle)];
}

namespace {

// The weapon in hand: one object a part under the model, so a part can tilt (grips,
// magazines). Returns where shots leave the muzzle, in the weapon's space.
Vec3 BuildWeaponModel(Scene& scene, GameObject& weapon, WeaponLook look) {
  const WeaponModel& m = WeaponModelOf(look);
  GameObject* model = scene.CreateObject(fmt::format("{}Model", WeaponLookName(look)), &weapon);
  // The offset sits on this one parent, so the parts below can use their centres unchanged.
  model->transform.localPosition = m.offset;
  for (const WeaponModelPart& p : m.parts) {
    GameObject* g = scene.CreateObject(p.name, model);
    g->transform.localPosition = p.centre;
    g->transform.localRotation = Quat::Euler(p.pitch, 0, 0);
    g->AddComponentWith<Look>([&](Look& l) {
      l.shape = LookShape::Box;
      l.size = p.size;
      l.color = p.color;
      l.material = "gun";
      l.inView = true;
    });
  }
  return m.muzzle;
}

}  // namespace

PlayerRig BuildPlayer(Scene& scene, const PlayerRigSettings& s) {
  PlayerRig rig;
  // Needed before the movement component exists, to place the body and size its capsule. If the
  // two heights differed, the body would start above or below its proper standing position.
  const float height = 2.0f;  // MovementController::standHeight

  rig.mainObj = scene.CreateObject("mainObj", s.parent);
  rig.body = scene.CreateObject("playerObj", rig.mainObj);
  rig.body->tag = kTagPlayer;
  rig.body->layer = kLayerPlayer;
  // The body's origin is the capsule's centre: feet at height 0 put it at 1.
  rig.body->transform.localPosition = s.feet + Vec3::Up() * (height * 0.5f);
  rig.body->transform.localRotation = Quat::Euler(0, s.yaw, 0);
  rig.leanObj = scene.CreateObject("leanObj", rig.body);
  rig.leanObj->layer = kLayerPlayerLean;
  rig.visibleBodyObj = scene.CreateObject("visibleBodyObj", rig.body);
  // The pivot is a sibling of the body, not its child. MouseLook writes the full yaw to the pivot
  // and MovementController writes it to the body, so under the body the camera would turn twice as
  // far.
  rig.lookPivot = scene.CreateObject("lookPivot", rig.mainObj);
  rig.lookPivot->transform.localPosition = rig.body->transform.localPosition;
  rig.mainCamera = scene.CreateObject("Main Camera", rig.lookPivot);
  rig.mainCamera->tag = "MainCamera";
  // Under the camera, so the weapon follows look, bob and lean without any code of its own.
  rig.weaponObj = scene.CreateObject("weaponObj", rig.mainCamera);

  // Attach order is the per-frame order: input, look, movement, bob, view, look ray, weapons.
  rig.input = rig.body->AddComponent<InputControl>();
  rig.mouseLook = rig.lookPivot->AddComponent<MouseLook>();
  auto* capsule = rig.body->AddComponentWith<CapsuleCollider>([&](CapsuleCollider& c) {
    c.radius = 0.4f;
    c.height = height;
  });
  auto* leanCol = rig.leanObj->AddComponentWith<SphereCollider>([](SphereCollider& c) { c.radius = 0.25f; });
  rig.health = rig.body->AddComponentWith<PlayerHealth>([&](PlayerHealth& h) {
    h.hitPoints = s.hitPoints;
    // The starting health is also the ceiling for healing, so the player begins at full health.
    h.maximumHitPoints = s.hitPoints;
  });
  rig.movement = rig.body->AddComponent<MovementController>();
  rig.headBob = rig.body->AddComponent<HeadBob>();
  // The caller may supply its own view on the camera object. With no callback, or one that returns
  // null, the plain first-person follow is used, so rig.view is set from here on.
  rig.view = s.addView ? s.addView(*rig.mainCamera) : nullptr;
  if (!rig.view) rig.view = rig.mainCamera->AddComponent<PlayerView>();
  rig.mainCamera->AddComponent<Animation>();  // camera shake clips
  rig.mainCamera->AddComponent<AudioListener>();
  rig.player = rig.body->AddComponent<PlayerComponent>();
  rig.ironSights = rig.body->AddComponent<IronSights>();
  rig.visibleBody = rig.visibleBodyObj->AddComponent<VisibleBody>();
  rig.gunSway = rig.weaponObj->AddComponent<GunSway>();
  rig.inventory = rig.weaponObj->AddComponentWith<WeaponInventory>([&](WeaponInventory& inv) { inv.grenades = s.grenades; });

  // The links are made once the components exist, because some point to parts attached later: the
  // movement, for one, refers to the view.
  rig.mouseLook->input = rig.input;
  // Must match the body's rotation set above: the body takes its facing from this yaw on the first
  // frame and would otherwise swing round to another direction.
  rig.mouseLook->yaw = s.yaw;

  MovementController& m = *rig.movement;
  m.capsule = capsule;
  m.mainObj = rig.mainObj;
  m.leanObj = rig.leanObj;
  m.leanCol = leanCol;
  m.visibleBodyObj = rig.visibleBodyObj;
  m.input = rig.input;
  m.mouseLook = rig.mouseLook;
  m.health = rig.health;
  GameObject* respawn = scene.CreateObject("respawnPoint", rig.mainObj);
  // Holds the feet, not the centre; Respawn adds the half height itself. As an object in the scene
  // it also moves along when WorldRecenter shifts the world, which a stored position would not.
  respawn->transform.localPosition = s.feet;
  m.respawnPoint = respawn;
  m.respawnYaw = s.yaw;
  m.fallFloor = s.fallFloor;

  rig.headBob->movement = rig.movement;
  m.view = rig.view;
  rig.headBob->view = rig.view;
  rig.view->playerObj = rig.body;
  rig.view->weaponObj = rig.weaponObj;
  // The eye height the movement starts with, so the camera is right even before HeadBob has
  // written its first value.
  rig.view->dampOriginY = m.standHeight * 0.5f - m.eyeBelowTop;

  PlayerComponent& p = *rig.player;
  p.input = rig.input;
  p.movement = rig.movement;
  p.health = rig.health;
  p.inventory = rig.inventory;
  p.mouseLook = rig.mouseLook;
  p.weaponObj = rig.weaponObj;
  p.mainCamObj = rig.mainCamera;
  p.view = rig.view;

  rig.ironSights->player = rig.player;
  rig.ironSights->movement = rig.movement;
  rig.ironSights->input = rig.input;
  rig.ironSights->headBob = rig.headBob;
  rig.ironSights->weaponObj = rig.weaponObj;
  rig.gunSway->mouseLook = rig.mouseLook;
  rig.visibleBody->movement = rig.movement;
  rig.visibleBody->view = rig.view;
  // The body's renderers, side by side under the visible body (a figure's children would be
  // drawn as part of it): the first-person body, the full figure and the figure's weapon,
  // which in first person only cast their shadow.
  const Color uniform{0.22f, 0.27f, 0.33f, 1};
  // MovementController keeps visibleBodyObj at the feet, so the heights given to these renderers
  // count from the ground. VisibleBody switches them when the view turns to third person.
  GameObject* fpBody = scene.CreateObject("fpBody", rig.visibleBodyObj);
  rig.visibleBody->fpBodyRenderer = fpBody->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Capsule;  // legs and hips: seen when looking down
    l.center = Vec3(0, 0.5f, 0);
    l.size = Vec3(0.22f, 1.0f, 0);
    l.color = uniform;
  });
  GameObject* shadowBody = scene.CreateObject("shadowBody", rig.visibleBodyObj);
  rig.visibleBody->shadowBodyRenderer = shadowBody->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Figure;
    l.size = Vec3(0.35f, 1.8f, 0);
    l.color = uniform;
    l.shadowsOnly = true;
  });
  GameObject* bodyWeapon = scene.CreateObject("bodyWeapon", rig.visibleBodyObj);
  bodyWeapon->transform.localPosition = Vec3(0.18f, 1.3f, 0.35f);  // held at the chest
  rig.visibleBody->weaponRenderer = bodyWeapon->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Box;
    l.size = Vec3(0.07f, 0.12f, 0.6f);
    l.color = {0.16f, 0.17f, 0.18f, 1};
    l.material = "gun";
    l.shadowsOnly = true;
  });
  // Attached after the view and the look ray, so the world shifts only once those have finished
  // with the frame's positions.
  if (s.worldRecenter) rig.worldRecenter = rig.body->AddComponent<WorldRecenter>();

  rig.inventory->player = rig.player;
  rig.inventory->input = rig.input;
  const auto& slots = WeaponSlots();
  // One child object per slot, each with its own sound source and model. The weapons go into
  // rig.weapons and weaponOrder in table order, so an index means the same weapon in both.
  for (size_t i = 0; i < slots.size(); ++i) {
    const WeaponStats& stats = slots[i];
    GameObject* obj = scene.CreateObject(fmt::format("weaponOrder{}", i), rig.weaponObj);
    auto* source = obj->AddComponentWith<AudioSource>([](AudioSource& a) { a.playOnCreate = false; });
    auto* w = obj->AddComponentWith<Weapon>([&](Weapon& w) {
      w.weaponName = stats.name;
      w.haveWeapon = i < 2;  // the knife and the sidearm come with every player
      w.automatic = stats.automatic;
      w.damage = stats.damage;
      w.fireRate = stats.fireRate;
      w.range = stats.range;
      w.spread = stats.spread;
      w.pellets = stats.pellets;
      w.bulletsPerClip = stats.bulletsPerClip;
      w.maxAmmo = stats.maxAmmo;
      w.reloadTime = stats.reloadTime;
      w.silentShots = stats.silentShots;
      // Kick grows with damage: 28 gives 0.84 and 90 gives 2.7. A weapon with several pellets gets
      // a fixed 3 instead, since the shotgun's 12 would come to only 0.36.
      w.recoilAmt = stats.pellets > 1 ? 3.0f : stats.damage * 0.03f;
      // Has to follow the clip and reserve sizes set above.
      w.FillAmmo();
      w.fireSnd = MakeClip(fmt::format("{}_fire", stats.name), 0.3f);
    });
    w->inventory = rig.inventory;
    w->audioSource = source;
    // The model's muzzle is already in the space of obj, the weapon's own object, so it needs no
    // conversion.
    w->muzzle = BuildWeaponModel(scene, *obj, stats.look);
    rig.weapons.push_back(w);
    rig.inventory->weaponOrder.push_back(w);
  }
  return rig;
}

std::vector<HitBox*> AddNpcHitboxes(GameObject& npc, const NpcHitboxSettings& s) {
  Scene& scene = npc.GetScene();
  // Heights count up from the NPC's origin, which is taken to be at the feet. A height of 1.8 with
  // a head radius of 0.15 puts the head's centre at 1.65 and the top of the body at 1.5, so the
  // body capsule is centred at 0.75 and the two volumes touch without overlapping.
  const float headCentre = s.height - s.headRadius;
  const float bodyTop = headCentre - s.headRadius;  // shoulders meet the chin
  GameObject* body = scene.CreateObject("Body", &npc);
  body->layer = kLayerNpc;
  body->transform.localPosition = Vec3(0, bodyTop * 0.5f, 0);
  body->AddComponentWith<CapsuleCollider>([&](CapsuleCollider& c) {
    c.radius = s.bodyRadius;
    c.height = bodyTop;
  });
  auto* bodyPart = body->AddComponentWith<HitBox>([&](HitBox& h) { h.damageMultiplier = s.bodyMultiplier; });
  GameObject* head = scene.CreateObject("Head", &npc);
  head->layer = kLayerNpc;
  head->transform.localPosition = Vec3(0, headCentre, 0);
  head->AddComponentWith<SphereCollider>([&](SphereCollider& c) { c.radius = s.headRadius; });
  auto* headPart = head->AddComponentWith<HitBox>([&](HitBox& h) {
    h.damageMultiplier = s.headMultiplier;
    h.slowMoKillChance = s.headSlowMoChance;
  });
  // Body first, then head; code that picks a hit box by index depends on this order.
  return {bodyPart, headPart};
}

// Sound, health and attack go on the NPC itself, while the hit boxes sit on child objects in the
// NPC layer. The sound source is made first because the attack is linked to it.
NpcKit AddNpcKit(GameObject& npc, const NpcKitSettings& s) {
  NpcKit kit;
  auto* source = npc.AddComponentWith<AudioSource>([](AudioSource& a) {
    a.playOnCreate = false;
    a.spatialBlend = 1;
    a.maxDistance = 60;
  });
  kit.damage = npc.AddComponentWith<DamageComponent>([&](DamageComponent& d) { d.hitPoints = s.hitPoints; });
  kit.attack = npc.AddComponentWith<NpcAttack>([&](NpcAttack& a) {
    a.damage = s.attackDamage;
    a.spread = s.attackSpread;
    a.fireSnd = MakeClip("npc_fire", 0.2f);
  });
  kit.attack->audioSource = source;
  kit.hitboxes = AddNpcHitboxes(npc, s.hitboxes);
  return kit;
}

WaypointGroup* BuildWaypointGroup(Scene& scene, std::string name, const std::vector<Vec3>& points, GameObject* parent) {
  GameObject* group = scene.CreateObject(std::move(name), parent);
  auto* wg = group->AddComponent<WaypointGroup>();
  for (size_t i = 0; i < points.size(); ++i) {
    GameObject* p = scene.CreateObject(fmt::format("wayPoints{}", i), group);
    // Sets the world position, so the points stay where the caller gave them even if the parent is
    // moved or turned. The order of points is the order of the route, and an empty list gives a
    // group with no waypoints.
    p->transform.SetPosition(points[i]);
    wg->wayPoints.push_back(p);
  }
  return wg;
}

// Gives nothing when no object has the player tag, or when the tagged one has neither health nor a
// player component. With just one of the two, the other's fields keep the defaults of
// PlayerStatus.
std::optional<PlayerStatus> ReadPlayerStatus(const World& world) {
  GameObject* body = world.FindWithTag(kTagPlayer);
  if (!body) return std::nullopt;
  PlayerStatus s;
  // For a body made by BuildPlayer this is the capsule's centre, so the feet are half the current
  // height below it.
  s.position = body->transform.Position();
  const auto* health = body->GetComponent<PlayerHealth>();
  const auto* player = body->GetComponent<PlayerComponent>();
  if (!health && !player) return std::nullopt;
  if (health) s.hitPoints = health->hitPoints;
  if (player)
    if (const WeaponInventory* inv = player->inventory.Get()) {
      s.grenades = inv->grenades;
      s.currentWeapon = inv->currentWeapon;
    }
  return s;
}

}  // namespace ct::kit

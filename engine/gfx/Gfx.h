// How a scene object looks, for the window front end: a flat-coloured primitive, or a
// figure (a capsule body with a head and a gun) posed by the clip in play.
//
// Objects with a collider but no Look are drawn from the collider in a default colour; a Look
// overrides the colour and can give a shape to an object without a collider (props, the
// weapon in view, effects). Nothing here draws: the render layer reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Core.h"

namespace ct {

enum class LookShape {
  FromCollider,  // whatever collider the object has
  Box,
  Sphere,
  Capsule,
  Ramp,    // a wedge rising along local +Z over `size`
  Figure,  // a person: capsule body, head, gun
  Flash,   // a short bright burst (muzzle flash, blast); `size.x` is its radius
};

class Look : public Component {
 public:
  CT_COMPONENT(Look)
  LookShape shape = LookShape::FromCollider;
  Vec3 center;                // local
  Vec3 size = Vec3::One();    // local extents of Box/Ramp; x = radius for Sphere/Flash;
                              // (radius, height) in x, y for Capsule and Figure
  Color color = Color::White();
  std::string material;       // a name MaterialColor maps to a colour when `color` is left white
  bool visible = true;
  bool shadowsOnly = false;   // casts its shadow but is not drawn (the player's own figure)
  bool inView = false;        // drawn in the view-model pass (the player's weapon)
};

// The one table of material colours: a name is matched by the words it contains (case
// ignored, first entry wins); unknown names get a stable muted colour from their letters.
Color MaterialColor(std::string_view material);

// The textured surface a material name stands for, by the words it contains (case ignored):
// "sandstone", "sand", "plaster", "brick", "roof" (tiles), "wood" and "crate" (planks),
// "metal", "paving", "cobble" and "stone" (paving), "foliage", "concrete", and the older
// "wall", "ground" and "floor" as concrete. Plain for any other name (drawn in its colour).
// The order of the enum is the order of the renderer's texture layers.
enum class Surface : uint8_t { Plain, Sand, Sandstone, Plaster, Brick, Roof, Wood, Metal, Paving, Foliage, Concrete };
inline constexpr int kSurfaceCount = 11;
Surface SurfaceOf(std::string_view material);

// Whether `hay` contains `needle`, case ignored: names designers spell freely (materials,
// clips) are matched by the words they contain.
bool ContainsNoCase(std::string_view hay, std::string_view needle);

}  // namespace ct

#!/usr/bin/env python3
"""Writes the mission levels and the arena (content/data/levels/*.json).

Each map is one place: Aztec a ruin round a stepped temple, Italy a walled hill town, and the
arena a yard with a raised platform. Its five levels share the place and differ in where the
objective is, how many enemies stand where, and how sharp they are. Run it again after
changing the rules; the output is deterministic (no clock, seeded choices only).

Before a file is written its start is checked: no enemy (or ally) may have a clear line to the
player standing at the start within its sight range, and no patrol may come into such a line,
so the how-to-play pages can be read in peace. The check is a plain line-against-box test over
the blocks, the same walls the game's sight casts meet.
"""
import json
import math
import os
import sys

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "data", "levels")

EYE = 1.6          # an NPC's eye and the standing player's eye above the feet
STOREY = 3.5       # height of one storey, floor to floor
SLAB = 0.3         # floor and roof thickness
WALL_T = 0.4       # house wall thickness
DOOR_H = 2.4       # doorway height (agents are 2 tall)


def r2(v):
    return round(v + 0.0, 2)


def vec(*v):
    return [r2(x) for x in v]


class Place:
    """Blocks, with the boxes that block sight kept for the start check."""

    def __init__(self):
        self.blocks = []
        self.solids = []  # (lo, hi) boxes that stop a line of sight

    def add(self, kind, center, size, material, yaw=0, sight=True, **extra):
        b = {"type": kind, "center": vec(*center), "size": vec(*size), "material": material}
        if yaw:
            b["yaw"] = yaw
        b.update(extra)
        self.blocks.append(b)
        if sight and kind in ("box", "wall", "prop", "floor"):
            w, h, d = size
            if yaw % 180 == 90:
                w, d = d, w
            elif yaw % 90 != 0:
                return  # a turned piece: left out of the check, which stays on the safe side
            self.solids.append(((center[0] - w / 2, center[1] - h / 2, center[2] - d / 2),
                                (center[0] + w / 2, center[1] + h / 2, center[2] + d / 2)))

    def box(self, x0, z0, x1, z1, y0, y1, material, kind="box"):
        self.add(kind, ((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2), (x1 - x0, y1 - y0, z1 - z0), material)

    def floor(self, x0, z0, x1, z1, top, material, thick=SLAB):
        self.box(x0, z0, x1, z1, top - thick, top, material, kind="floor")

    def wall(self, x0, z0, x1, z1, height, material, openings=(), base=0.0, thick=WALL_T):
        """A straight wall from (x0, z0) to (x1, z1), along x or z; openings are
        (distance from the first end, width, height, sill)."""
        along_x = abs(x1 - x0) >= abs(z1 - z0)
        length = abs(x1 - x0) if along_x else abs(z1 - z0)
        cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
        size = (length, height, thick) if along_x else (thick, height, length)
        sign = 1 if (x1 - x0 if along_x else z1 - z0) >= 0 else -1
        ops = []
        for (at, width, h, sill) in openings:
            ops.append({"at": r2(sign * (at - length / 2)), "width": r2(width), "height": r2(h), "sill": r2(sill)})
        b = {"type": "wall", "center": vec(cx, base + height / 2, cz), "size": vec(*size), "material": material}
        if ops:
            b["openings"] = sorted(ops, key=lambda o: o["at"])
        self.blocks.append(b)
        # For the sight check: the wall pieces around the openings.
        pieces = []
        cuts = sorted(((sign * (o["at"]) + length / 2 - o["width"] / 2, o) for o in ops), key=lambda t: t[0])
        pos = 0.0
        for start, o in cuts:
            pieces.append((pos, start, 0, height))
            pieces.append((start, start + o["width"], 0, o["sill"]))
            pieces.append((start, start + o["width"], o["sill"] + o["height"], height))
            pos = start + o["width"]
        pieces.append((pos, length, 0, height))
        for a, b2, y0, y1 in pieces:
            if b2 - a < 1e-3 or y1 - y0 < 1e-3:
                continue
            if along_x:
                lo_x, hi_x = sorted((x0 + sign * a, x0 + sign * b2))
                self.solids.append(((lo_x, base + y0, cz - thick / 2), (hi_x, base + y1, cz + thick / 2)))
            else:
                lo_z, hi_z = sorted((z0 + sign * a, z0 + sign * b2))
                self.solids.append(((cx - thick / 2, base + y0, lo_z), (cx + thick / 2, base + y1, hi_z)))

    def stairs(self, x, z, facing, width, rise, run, base, material):
        """Stairs whose foot is centred at (x, z) on height `base`, climbing `rise` over `run`
        towards `facing` (N +z, E +x, S -z, W -x)."""
        yaw, dx, dz = {"N": (0, 0, 1), "E": (90, 1, 0), "S": (180, 0, -1), "W": (270, -1, 0)}[facing]
        cx, cz = x + dx * run / 2, z + dz * run / 2
        self.add("stairs", (cx, base + rise / 2, cz), (width, rise, run), material, yaw=yaw, sight=False)

    def ramp(self, x, z, facing, width, rise, run, base, material):
        yaw, dx, dz = {"N": (0, 0, 1), "E": (90, 1, 0), "S": (180, 0, -1), "W": (270, -1, 0)}[facing]
        cx, cz = x + dx * run / 2, z + dz * run / 2
        self.add("ramp", (cx, base + rise / 2, cz), (width, rise, run), material, yaw=yaw, sight=False)

    def pillar(self, x, z, height, material, side=1.0, base=0.0):
        self.box(x - side / 2, z - side / 2, x + side / 2, z + side / 2, base, base + height, material)

    def prop(self, x, z, w, h, d, material, yaw=0, base=0.0):
        self.add("prop", (x, base + h / 2, z), (w, h, d), material, yaw=yaw)

    def perimeter(self, half, height, material, openings_south=()):
        t = 1.0
        self.wall(-half - t, -half - t / 2, half + t, -half - t / 2, height, material, thick=t,
                  openings=[(o[0] + t, o[1], o[2], 0) for o in openings_south])
        self.wall(-half - t, half + t / 2, half + t, half + t / 2, height, material, thick=t)
        self.wall(half + t / 2, -half, half + t / 2, half, height, material, thick=t)
        self.wall(-half - t / 2, -half, -half - t / 2, half, height, material, thick=t)

    # A line of sight between two points, blocked by any solid box it passes through.
    def clear_line(self, a, b):
        for lo, hi in self.solids:
            t0, t1 = 0.0, 1.0
            hit = True
            for k in range(3):
                d = b[k] - a[k]
                if abs(d) < 1e-9:
                    if a[k] < lo[k] or a[k] > hi[k]:
                        hit = False
                        break
                    continue
                u0, u1 = (lo[k] - a[k]) / d, (hi[k] - a[k]) / d
                if u0 > u1:
                    u0, u1 = u1, u0
                t0, t1 = max(t0, u0), min(t1, u1)
                if t0 > t1:
                    hit = False
                    break
            if hit:
                return False
        return True


RAIL_T = 0.12      # stair rail thickness
RAIL_H = 1.0       # stair rail height above the treads and the upper floor
RAIL_GAP = 0.6     # between a flight and its rail: over a navigation cell, so the rail never shares
                   # the flight's edge cells and narrows its walkable width; no body fits in it


def stair_rails(p, sx, sz, facing, width, run, hole):
    """A rail along the upper half of a flight's open side, stepping up with the treads: the room
    left beside the flight would otherwise take a body that slips off near the top and hold it
    under the upper floor's edge."""
    hx0, hz0, hx1, hz1 = hole
    top = STOREY
    segs = 6
    along_z = facing in ("N", "S")
    sign = 1 if facing in ("N", "E") else -1
    if along_z:
        # The open side faces the room left in the stairwell.
        open_lo = (sx - width / 2) - hx0 > hx1 - (sx + width / 2)
        e = sx - width / 2 - RAIL_GAP if open_lo else sx + width / 2 + RAIL_GAP
        r0, r1 = (e - RAIL_T, e) if open_lo else (e, e + RAIL_T)
    else:
        open_lo = (sz - width / 2) - hz0 > hz1 - (sz + width / 2)
        e = sz - width / 2 - RAIL_GAP if open_lo else sz + width / 2 + RAIL_GAP
        r0, r1 = (e - RAIL_T, e) if open_lo else (e, e + RAIL_T)
    # From half way up: lower, a body that slips off only steps down, and a rail there
    # would crowd the way round to the flight's foot for the agent's radius.
    for i in range(segs // 2, segs):
        a, b = sorted((i * run / segs * sign, (i + 1) * run / segs * sign))
        lo, hi = 0.0, top * (i + 1) / segs + RAIL_H
        if along_z:
            p.box(r0, sz + a, r1, sz + b, lo, hi, "wood")
        else:
            p.box(sx + a, r0, sx + b, r1, lo, hi, "wood")


def house(p, x0, z0, x1, z1, floors, material, roof="roof", doors=(), windows=(), stair=None, inner=None,
          enter=True):
    """A house from (x0, z0) to (x1, z1). doors: (side, offset from the side's low end, width);
    windows: (side, offset, storey); stair: (x, z, facing) of its foot on the ground floor, climbing
    one storey (the slab above it is left open); inner: an inner wall (x0, z0, x1, z1, door offset)
    on the ground floor."""
    height = floors * STOREY
    if not enter:
        p.box(x0, z0, x1, z1, 0, height, material)
        p.box(x0 - 0.2, z0 - 0.2, x1 + 0.2, z1 + 0.2, height, height + 0.35, roof)
        return
    sides = {
        "S": (x0, z0, x1, z0), "N": (x0, z1, x1, z1),
        "W": (x0, z0, x0, z1), "E": (x1, z0, x1, z1),
    }
    for side, (a, b, c, d) in sides.items():
        ops = []
        for (s, off, w) in doors:
            if s == side:
                ops.append((off, w, DOOR_H, 0))
        for (s, off, storey) in windows:
            if s == side:
                ops.append((off, 1.2, 1.3, storey * STOREY + 1.0))
        # Walls meet at the corners: the x-running ones reach over the ends.
        if side in ("S", "N"):
            p.wall(a - WALL_T / 2, b, c + WALL_T / 2, d, height, material,
                   openings=[(o + WALL_T / 2, w, h, s) for (o, w, h, s) in ops])
        else:
            p.wall(a, b + WALL_T / 2, c, d - WALL_T / 2, height, material,
                   openings=[(o - WALL_T / 2, w, h, s) for (o, w, h, s) in ops])
    ix0, iz0, ix1, iz1 = x0 + WALL_T / 2, z0 + WALL_T / 2, x1 - WALL_T / 2, z1 - WALL_T / 2
    if inner:
        a, b, c, d, off = inner
        p.wall(a, b, c, d, STOREY - SLAB, "plaster", openings=[(off, 1.2, DOOR_H, 0)], thick=0.25)
    for f in range(1, floors):
        top = f * STOREY
        if stair and f == 1:
            sx, sz, facing = stair
            run = 5.4
            width = 1.8
            # The flight runs along the nearer side wall; the stairwell above it is left open,
            # with room beside it, so a climber never has the floor above at head height.
            if facing in ("N", "S"):
                sx = ix1 - width / 2 if sx > (ix0 + ix1) / 2 else ix0 + width / 2
                hx0, hx1 = sx - width / 2, sx + width / 2
                if sx > (ix0 + ix1) / 2:
                    hx0 -= 0.8
                else:
                    hx1 += 0.8
                hz0, hz1 = sorted((sz, sz + (run if facing == "N" else -run)))
            else:
                sz = iz1 - width / 2 if sz > (iz0 + iz1) / 2 else iz0 + width / 2
                hz0, hz1 = sz - width / 2, sz + width / 2
                if sz > (iz0 + iz1) / 2:
                    hz0 -= 0.8
                else:
                    hz1 += 0.8
                hx0, hx1 = sorted((sx, sx + (run if facing == "E" else -run)))
            p.stairs(sx, sz, facing, width, STOREY, run, 0, "wood")
            stair_rails(p, sx, sz, facing, width, run, (hx0, hz0, hx1, hz1))
            for (a, b, c, d) in ((ix0, iz0, hx0, iz1), (hx1, iz0, ix1, iz1), (hx0, iz0, hx1, hz0), (hx0, hz1, hx1, iz1)):
                if c - a > 0.05 and d - b > 0.05:
                    p.floor(a, b, c, d, top, "wood")
        else:
            p.floor(ix0, iz0, ix1, iz1, top, "wood")
    p.box(x0 - 0.2, z0 - 0.2, x1 + 0.2, z1 + 0.2, height, height + 0.35, roof)


# ------------------------------------------------------------------------------------------
# NPCs

def soldier_templates(n, map_name):
    """The soldiers grow sharper level by level: they see and hear farther, hit harder and
    straighter, last longer and run faster."""
    sight = 24 + 3 * n
    base = {"attackRange": sight, "listenRange": 16 + 4 * n, "attackDamage": round(2.6 + 0.2 * n, 1),
            "attackSpread": round(0.15 - 0.008 * n, 3), "hitPoints": 60 + 4 * n,
            "runSpeed": round(3.4 + 0.25 * n, 2), "shootRange": 14 + 2 * n, "tauntChance": round(0.3 + 0.05 * n, 2)}
    t = {"soldier": dict(base)}
    t["sentry"] = dict(base, base="soldier", standWatch=True, attackRange=sight + 6, shootRange=18 + 2 * n)
    # Reserves stand out of the way and come when they hear shooting.
    t["reserve"] = dict(base, base="soldier", standWatch=True, listenRange=34 + 6 * n)
    return t


def npc(name, template, pos, yaw=0, route=None, **values):
    e = {"name": name, "template": template, "faction": "enemy", "position": vec(*pos), "yaw": yaw}
    if route:
        e["route"] = route
    e.update(values)
    return e


def check_start(p, level, where):
    """No enemy or ally sees the still player at the start; no patrol walks into such a line
    within the first 20 s (walkers cover at most 20 s x their walk speed)."""
    start = level["playerStart"]["position"]
    eye = (start[0], start[1] + EYE, start[2])
    tmpl = level.get("templates", {})

    def sight_of(e):
        t = tmpl.get(e.get("template", "soldier"), {})
        return e.get("attackRange", t.get("attackRange", 30))

    # People stand clear of walls: the walkable mesh keeps its agent radius (two 0.4 cells) off them.
    people = [(e["name"], e["position"]) for e in level["npcs"]] + [("start", start)]
    people += [(c["name"], c["position"]) for c in level.get("civilians", [])]
    if "bomb" in level:
        people.append(("bomb", level["bomb"]["position"]))
    for name, q in people:
        for lo, hi in p.solids:
            if hi[1] <= q[1] + 0.3 or lo[1] >= q[1] + 1.9:
                continue
            dx = max(lo[0] - q[0], 0, q[0] - hi[0])
            dz = max(lo[2] - q[2], 0, q[2] - hi[2])
            if math.hypot(dx, dz) < 0.95:
                sys.exit(f"{where}: {name} at {q} stands too close to a block {lo}..{hi}")
    allies = [(a["position"][0], a["position"][1] + EYE, a["position"][2]) for a in level["npcs"]
              if a.get("faction") == "ally"]
    for e in level["npcs"]:
        if e.get("faction") != "enemy":
            continue
        rng = sight_of(e) + 2
        pts = [e["position"]]
        if "route" in e:
            route = level["routes"][e["route"]]
            walk = 20 * (1.5 if e.get("walkOnPatrol", True) else 5)
            # The stretch of the route walked in 20 s, sampled every metre.
            pos = e["position"]
            left = walk
            for q in route:
                seg = math.dist((pos[0], pos[2]), (q[0], q[2]))
                steps = max(1, int(min(seg, left)))
                for k in range(1, steps + 1):
                    u = min(seg, left) * k / steps / max(seg, 1e-6)
                    pts.append([pos[0] + (q[0] - pos[0]) * u, pos[1] + (q[1] - pos[1]) * u, pos[2] + (q[2] - pos[2]) * u])
                left -= seg
                pos = q
                if left <= 0:
                    break
        for q in pts:
            qe = (q[0], q[1] + EYE, q[2])
            if math.dist(qe, eye) < rng and p.clear_line(qe, eye):
                sys.exit(f"{where}: {e['name']} at {q} can see the start {start}")
            # An ally at the start that sees an enemy starts the fight for the player.
            for a in allies:
                if math.dist(qe, a) < max(rng, 32) and p.clear_line(qe, a):
                    sys.exit(f"{where}: {e['name']} at {q} and the ally at the start see each other")


# ------------------------------------------------------------------------------------------
# Aztec: a ruin round a stepped temple

AZ_HALF = 55


def aztec_place(n):
    p = Place()
    p.floor(-AZ_HALF, -AZ_HALF, AZ_HALF, AZ_HALF, 0, "sand", thick=0.2)
    p.perimeter(AZ_HALF, 6, "sandstone")

    # The entry yard in the south, walled off from the temple plaza: a doorway and a breach.
    p.wall(-24, -42, 24, -42, 4, "sandstone", openings=[(33, 3, 2.8, 0), (9, 2.5, 4, 0)], thick=1)
    p.wall(-24, -55, -24, -42, 4, "sandstone", thick=1)
    p.wall(24, -55, 24, -42, 4, "sandstone", openings=[(4, 2.4, 2.8, 0)], thick=1)
    for x in (-12, -6, 6, 12):
        p.pillar(x, -46, 3.2 if x % 12 else 1.4, "sandstone")
    p.prop(-16, -50, 2, 1.2, 1.4, "crate", yaw=15)
    p.prop(16, -51, 1.6, 1.0, 1.6, "crate")

    # The stepped temple: three tiers, stairs up the south and the north faces.
    tiers = [(13, 2.4), (8.5, 4.8), (4, 7.2)]
    for half, top in tiers:
        p.box(-half, -half, half, half, top - 2.4, top, "sandstone")
    for sign, facing in ((-1, "N"), (1, "S")):
        for half, top in tiers:
            foot = sign * (half + 3.6)
            p.stairs(0, foot, facing, 4, 2.4, 3.6, top - 2.4, "stone")
    # The shrine on top: pillars at the corners, an altar, a low back wall.
    for x in (-3.2, 3.2):
        for z in (-3.2, 3.2):
            p.pillar(x, z, 2.6, "sandstone", side=0.7, base=7.2)
    p.box(-1.0, 0.8, 1.0, 1.8, 7.2, 8.2, "stone")  # the altar
    # Broken walls and pillars round the plaza.
    for (x, z, h) in ((-18, -30, 3.5), (-18, -22, 2.0), (18, -30, 1.6), (18, 22, 3.0), (-18, 22, 3.6),
                      (-8, -24, 1.2), (8, -24, 3.4), (-8, 20, 2.5), (8, 20, 1.0)):
        p.pillar(x, z, h, "sandstone", side=1.2)
    p.box(-20, -16, -16, -15.2, 0, 1.6, "sandstone")
    p.box(15, -12, 20, -11.2, 0, 2.2, "sandstone")
    p.box(-21, 8, -20.2, 14, 0, 1.3, "sandstone")
    p.add("box", (12, 0.5, 28), (5, 1, 1.2), "stone", yaw=25)  # a fallen column
    p.prop(-5, -34, 2, 1.2, 2, "crate")
    p.prop(6, -32, 1.5, 1.5, 1.5, "crate", yaw=30)
    p.prop(-14, 2, 1.8, 1.0, 1.8, "crate")

    # The east terrace with the tunnel under it; a ramp up at the south end, stairs at the north.
    tz0, tz1 = -26, 18
    p.box(27, tz0, 34.5, tz1, 0, 3.2, "sandstone")
    p.box(37.5, tz0, 45, tz1, 0, 3.2, "sandstone")
    p.box(34.5, tz0, 37.5, tz1, 2.7, 3.2, "stone")  # the tunnel's roof
    if n == 5:
        p.box(34.5, -6, 37.5, -4.5, 0, 2.7, "stone")  # a rockfall: the tunnel is shut
        p.box(-44.3, 33.5, -41.7, 34.5, 0, 2.8, "stone")  # and the back court's way north
    p.ramp(30.5, tz0 - 8, "N", 4, 3.2, 8, 0, "stone")
    p.stairs(41, tz1 + 4.6, "S", 3, 3.2, 4.6, 0, "stone")
    for z in (-18, -6, 6):
        p.pillar(30, z, 1.2, "sandstone", side=1.0, base=3.2)
    p.box(38, 10, 44, 10.8, 3.2, 4.6, "sandstone")  # a parapet on top

    # The west courtyards, one behind another, joined by narrow passages.
    xw0, xw1 = -50, -24
    p.wall(xw1, -36, xw1, 34, 4, "sandstone", openings=[(8, 2.5, 2.8, 0), (31, 1.6, 2.6, 0), (55, 3, 4, 0)], thick=1)
    p.wall(xw0 - 5, -36, xw1, -36, 4, "sandstone", openings=[(14, 1.6, 2.6, 0)], thick=1)
    p.wall(xw0 - 5, -12, xw1, -12, 4, "sandstone", openings=[(8, 1.6, 2.6, 0)], thick=1)
    p.wall(xw0 - 5, 10, xw1, 10, 4, "sandstone", openings=[(20, 1.6, 2.6, 0)], thick=1)
    p.wall(xw0 - 5, 34, xw1, 34, 4, "sandstone", openings=[(12, 2.4, 2.8, 0)], thick=1)
    for z in (-30, -24, -18):
        p.pillar(-42, z, 3, "sandstone")
    p.box(-48, -22, -44, -21.2, 0, 1.5, "sandstone")   # a broken wall in the first court
    p.box(-36, -28, -32, -27.2, 0, 2.4, "sandstone")
    p.box(-50.3, -35.5, -49.7, -26, 0, 2.6, "sandstone")  # a wall that shelters the court's corner
    # The middle court: a raised platform with a ramp.
    p.box(-48, -4, -40, 4, 0, 2, "stone")
    p.ramp(-35, 0, "W", 3, 2, 5, 0, "stone")
    p.prop(-30, -6, 1.6, 1.2, 1.6, "crate")
    p.prop(-30, 6, 2, 1.5, 1.2, "crate", yaw=20)
    # The back court: pillars in rows.
    for x in (-44, -36, -30):
        for z in (18, 26):
            p.pillar(x, z, 3.4 if (x + z) % 3 else 1.8, "sandstone")

    # The north court: a colonnade, a chamber in the west corner, cover in the east corner.
    for x in range(-18, 19, 6):
        p.pillar(x, 34, 4 if x % 12 else 2.2, "sandstone", side=1.1)
    p.wall(-55, 40, -34, 40, 3.6, "sandstone", openings=[(15, 2.4, 2.6, 0)], thick=0.8)
    p.wall(-34, 40, -34, 55, 3.6, "sandstone", openings=[(6, 1.2, 1.2, 1.2)], thick=0.8)
    p.box(-55, 39.6, -33.6, 55, 3.6, 4.0, "stone")  # its roof
    p.prop(-46, 51, 2, 1.2, 1.4, "crate")
    p.box(38, 42, 48, 42.8, 0, 1.6, "sandstone")
    p.box(40, 44, 40.8, 52, 0, 2.8, "sandstone")
    p.prop(46, 46, 1.6, 1.2, 1.6, "crate")
    p.box(22, 40, 30, 41, 0, 3.2, "sandstone")
    p.box(-24, 44, -14, 45, 0, 2.2, "sandstone")
    p.prop(-6, 48, 2, 1.5, 2, "crate", yaw=40)
    p.prop(8, 44, 1.8, 1.2, 1.2, "crate")
    return p


def aztec(n):
    p = aztec_place(n)
    start = [0, 0, -51]
    level = {"map": "CT_Aztec", "level": n, "title": f"Aztec {n}", "blocks": p.blocks,
             "playerStart": {"position": start, "yaw": 0}}
    level["templates"] = soldier_templates(n, "CT_Aztec")
    # The bomb lies deeper in the ruin level by level, so the search for it grows longer; the
    # countdown grows with the way (a player with the HUD's marker has time to spare, one who
    # searches the ruin has little).
    # Level 1: in the tunnel under the terrace; 2: on the temple top, behind the shrine's altar
    # (out of sight from the south); 3: the far court's corner behind cover; 4: the first west
    # court's corner behind its wall; 5: the chamber, both near ways shut by rockfalls.
    bombs = {1: ([36, 0, -2], 240), 2: ([0, 7.2, 2.9], 230), 3: ([46, 0, 49], 240),
             4: ([-52.5, 0, -33.5], 260), 5: ([-42, 0, 50], 280)}
    bomb, countdown = bombs[n]
    routes = {
        "plazaSouth": [[-20, 0, -32], [-2, 0, -38], [20, 0, -34]],
        "plazaWest": [[-20, 0, -8], [-20, 0, 26], [-4, 0, 30]],
        "plazaEast": [[20, 0, 26], [20, 0, -10], [24, 0, -30]],
        "northCourt": [[-30, 0, 38], [0, 0, 40], [32, 0, 46]],
        "tunnel": [[36, 0, -22], [36, 0, 14]],
        "terraceTop": [[31, 3.2, -22], [42, 3.2, 6]],
        "westCourts": [[-44, 0, -30], [-36, 0, -14], [-30, 0, 2], [-44, 0, 14], [-36, 0, 30]],
        "templeRing": [[-15, 0, -15], [15, 0, -15], [15, 0, 15], [-15, 0, 15]],
    }
    # Who stands where, first what level 1 has, then what each level adds.
    cast = [
        ("sentry", [1.5, 7.2, -2.5], 180, None),          # on the temple top, looking south
        ("soldier", [-20, 0, -8], 90, "plazaWest"),
        ("sentry", [-44, 0, -16], 90, None),          # at the first court's passage
        ("soldier", [20, 0, 26], 180, "plazaEast"),
        # level 2
        ("sentry", [36, 0, -28], 0, None),            # at the tunnel's mouth
        ("soldier", [31, 3.2, -22], 0, "terraceTop"),
        # level 3
        ("soldier", [-30, 0, 38], 90, "northCourt"),
        ("sentry", [-6.5, 4.8, 6.5], 0, None),            # on the second tier, north side
        # level 4
        ("soldier", [-44, 0, -30], 0, "westCourts"),
        ("soldier", [-15, 0, -15], 90, "templeRing"),
        # level 5
        ("sentry", [-40, 0, 40.9], 180, None),        # at the chamber's doorway
        ("soldier", [36, 0, -22], 0, "tunnel"),
    ]
    count = 4 + 2 * (n - 1)
    npcs, used = [], {}
    for i, (tmpl, pos, yaw, route) in enumerate(cast[:count]):
        e = npc(f"enemy{i + 1}", tmpl, pos, yaw, route)
        if route:
            used[route] = routes[route]
        npcs.append(e)
    # The objective is guarded.
    guard_at = {1: [36, 0, 6], 2: [-2.5, 7.2, 1.5], 3: [42, 0, 46], 4: [-40, 0, -22], 5: [-38, 0, 46]}[n]
    npcs.append(npc(f"enemy{count + 1}", "sentry", guard_at, 180))
    # Reserves that come when they hear the fight.
    reserves = [[-10, 0, 50], [43, 3.2, 14], [-48, 0, 6]][: max(0, n - 2)]
    for k, pos in enumerate(reserves):
        npcs.append(npc(f"reserve{k + 1}", "reserve", pos, 180, randomSpawnChance=0.7 if k else 1.0))
    triggers = []
    if n >= 2:  # an ally joins at the start; once the player sets off it takes a spot ahead
        npcs.append({"name": "ally1", "template": "ally", "faction": "ally", "position": [2, 0, -50], "yaw": 0})
        triggers.append({"npc": "ally1", "center": [0, 1.5, -46], "size": [40, 3, 3], "moveTo": [8, 0, -44],
                         "run": True})
    level["routes"] = used
    level["npcs"] = npcs
    level["bomb"] = {"position": bomb, "countdown": countdown}
    if triggers:
        level["moveTriggers"] = triggers
    check_start(p, level, f"CT_Aztec_{n}")
    return level


# ------------------------------------------------------------------------------------------
# Italy: a walled hill town. Streets at x and z in [-20, -14] and [14, 20], a lane round the
# inside of the town wall, the plaza in the middle block, the church square in the north-east.

IT_HALF = 55


def italy_place(n):
    p = Place()
    p.floor(-IT_HALF, -IT_HALF, IT_HALF, IT_HALF, 0, "cobble", thick=0.2)
    # The town wall; the gate in the south-west corner is the way out.
    p.perimeter(IT_HALF, 8, "stone", openings_south=[(7, 6, 5)])
    # Beyond the gate: the road out, walled on both sides.
    p.floor(-52, -64, -44, -55, 0, "paving", thick=0.2)
    p.wall(-52.4, -64, -52.4, -56, 4, "stone", thick=0.8)
    p.wall(-43.6, -64, -43.6, -56, 4, "stone", thick=0.8)
    p.wall(-52.8, -64.4, -43.2, -64.4, 4, "stone", thick=0.8)

    # South-west block [-50,-20] x [-50,-20]: the gate houses.
    house(p, -50, -44, -36, -32, 2, "plaster", enter=False)
    house(p, -34, -50, -22, -38, 2, "brick", enter=False)
    house(p, -50, -30, -36, -22, 1, "plaster", enter=False)
    house(p, -34, -34, -22, -22, 2, "plaster", doors=[("N", 5, 1.6), ("W", 4, 1.6)],
          windows=[("N", 9, 1), ("E", 6, 1)], stair=(-24, -33, "N"))
    # South middle block [-14,14] x [-50,-20]: a row of house fronts with an alley through it.
    house(p, -14, -50, -2, -38, 2, "plaster", enter=False)
    house(p, 2, -50, 14, -40, 2, "brick", enter=False)
    house(p, -14, -34, -2, -22, 2, "plaster", doors=[("N", 6, 1.6), ("E", 5, 1.6)],
          windows=[("N", 3, 1), ("N", 9.5, 1), ("W", 6, 1)], stair=(-13, -33, "N"),
          inner=(-8, -34, -8, -28.5, 2))
    house(p, 2, -36, 14, -22, 1, "brick", enter=False)
    # South-east block [20,50] x [-50,-20]: where the player comes in (a yard by the east lane).
    house(p, 26, -50, 38, -40, 2, "plaster", enter=False)
    house(p, 40, -36, 50, -22, 2, "brick", enter=False)
    house(p, 22, -34, 36, -22, 2, "plaster", doors=[("W", 6, 1.6), ("N", 10, 1.6)],
          windows=[("W", 11, 1), ("N", 4, 1)], stair=(35, -33, "N"))
    p.wall(20, -38, 20, -28, 2.2, "stone", thick=0.5)  # a garden wall
    p.prop(44, -44, 2, 1.2, 1.2, "wood")  # a cart

    # West block [-50,-20] x [-14,14].
    house(p, -50, -14, -38, -2, 2, "brick", enter=False)
    house(p, -50, 2, -38, 14, 2, "plaster", doors=[("E", 5, 1.6)], windows=[("E", 9, 1), ("N", 6, 1)],
          stair=(-49, 3, "N"))
    house(p, -34, -14, -20, 0, 2, "plaster", doors=[("E", 7, 1.6), ("S", 4, 1.6)],
          windows=[("E", 3, 1), ("E", 11, 1)], stair=(-33, -13, "N"))
    house(p, -34, 4, -20, 14, 1, "brick", enter=False)
    # The plaza [-14,14] x [-14,14]: a fountain, a market, benches.
    p.box(-2.5, -2.5, 2.5, 2.5, 0, 0.8, "stone")
    p.pillar(0, 0, 2.2, "stone", side=0.8)
    for (x, z) in ((-9, -9), (9, -9), (-9, 9)):
        p.prop(x, z, 3, 1.0, 2, "wood")  # market stalls
    p.prop(8, 8, 2.4, 0.7, 0.6, "wood")  # a bench
    p.prop(-6, 0, 0.6, 0.7, 2.4, "wood")
    # East block [20,50] x [-14,14]: the tall houses along the east street.
    house(p, 20, -14, 32, -2, 2, "plaster", doors=[("W", 6, 1.6), ("N", 8, 1.6)],
          windows=[("W", 2.5, 1), ("W", 9.5, 1)], stair=(31, -13, "N"))
    house(p, 36, -14, 50, -2, 2, "brick", enter=False)
    house(p, 20, 2, 34, 14, 2, "brick", enter=False)
    house(p, 38, 2, 50, 14, 2, "plaster", doors=[("W", 5, 1.6)], windows=[("W", 9, 1), ("S", 6, 1)],
          stair=(49, 3, "N"))
    # North-west block [-50,-20] x [20,50]: alleys between small houses.
    house(p, -50, 20, -38, 32, 2, "plaster", doors=[("E", 6, 1.6)], windows=[("S", 6, 1), ("E", 10, 1)],
          stair=(-49, 21, "N"))
    house(p, -34, 20, -20, 30, 2, "brick", enter=False)
    house(p, -50, 36, -40, 50, 2, "brick", enter=False)
    house(p, -36, 34, -20, 50, 2, "plaster", doors=[("S", 8, 1.6), ("E", 4, 1.6)],
          windows=[("S", 3, 1), ("S", 13, 1), ("E", 10, 1)], stair=(-35, 35, "N"),
          inner=(-28, 34, -28, 40, 1.5))
    # North middle block [-14,14] x [20,50].
    house(p, -14, 20, 0, 32, 2, "plaster", doors=[("S", 7, 1.6), ("N", 4, 1.6)],
          windows=[("S", 2.5, 1), ("S", 11.5, 1)], stair=(-13, 21, "N"))
    house(p, 4, 20, 14, 34, 2, "brick", enter=False)
    house(p, -14, 38, -2, 50, 2, "brick", enter=False)
    house(p, 2, 38, 14, 50, 2, "plaster", doors=[("W", 5, 1.6)], windows=[("S", 6, 1)], stair=(13, 39, "N"))
    # The church square [20,50] x [20,50]: the church at the back, the square before it.
    cx0, cz0, cx1, cz1 = 24, 32, 46, 50
    p.wall(cx0, cz0, cx1, cz0, 9, "stone", openings=[(11, 3, 4, 0), (4, 1.2, 2, 4), (18, 1.2, 2, 4)], thick=0.8)
    p.wall(cx0, cz1, cx1, cz1, 9, "stone", thick=0.8)
    p.wall(cx0, cz0, cx0, cz1, 9, "stone", openings=[(9, 1.6, DOOR_H, 0)], thick=0.8)
    p.wall(cx1, cz0, cx1, cz1, 9, "stone", openings=[(6, 1.2, 2, 4), (12, 1.2, 2, 4)], thick=0.8)
    p.box(cx0 - 0.4, cz0 - 0.4, cx1 + 0.4, cz1 + 0.4, 9, 9.5, "roof")
    for x in (29, 41):
        for z in (37, 43):
            p.pillar(x, z, 9, "stone", side=0.9)
    p.box(32, 46, 38, 48, 0, 1.1, "stone")  # the altar
    for z in (36, 39.5):
        p.prop(31, z, 4, 0.8, 0.8, "wood")
        p.prop(39, z, 4, 0.8, 0.8, "wood")
    p.box(46.5, 42, 50, 50, 0, 16, "stone")  # the bell tower
    p.prop(26, 24, 2, 1.0, 2, "stone")
    p.prop(44, 26, 2.4, 0.7, 0.6, "wood")
    # Arches over the streets' mouths and low walls for cover.
    p.box(-20, 14, -14, 15, 3.2, 4.2, "stone")
    p.box(14, -15, 20, -14, 3.2, 4.2, "stone")
    p.box(-12, 16, -8, 16.6, 0, 1.2, "stone")
    p.box(8, -17, 12, -16.4, 0, 1.2, "stone")
    return p


def italy(n):
    p = italy_place(n)
    start = [35, 0, -52.5]
    level = {"map": "CT_Italy", "level": n, "title": f"Italy {n}", "blocks": p.blocks,
             "playerStart": {"position": start, "yaw": 270}}
    level["templates"] = soldier_templates(n, "CT_Italy")
    # The hostage is held inside a building, further from the way in level by level: a
    # ground-floor room off the west street (1), a house north of the plaza (2), an upper
    # floor over the east street (3), the church (4), an upper floor in the north-west
    # alleys (5).
    hostages = {1: [-26, 0, -7], 2: [-7, 0, 26], 3: [27, STOREY, -4], 4: [35, 0, 44],
                5: [-24, STOREY, 46]}
    routes = {
        "mainSouth": [[-17, 0, -45], [-17, 0, -17], [17, 0, -17]],
        "eastStreet": [[17, 0, -8], [17, 0, 28], [30, 0, 17]],
        "plazaLoop": [[-11, 0, -11], [11, 0, -11], [11, 0, 11], [-11, 0, 11]],
        "westLane": [[-52.5, 0, -16], [-52.5, 0, 34], [-30, 0, 17]],
        "northLane": [[-30, 0, 52.5], [30, 0, 52.5]],
        "churchSquare": [[24, 0, 26], [46, 0, 28]],
        "crossNorth": [[-17, 0, 44], [-17, 0, 17], [17, 0, 17]],
    }
    cast = [
        ("sentry", [-12, 0, -19], 180, None),          # at a house door by the plaza
        ("soldier", [-11, 0, -11], 90, "plazaLoop"),
        ("sentry", [-17, 0, -40], 0, None),            # down the west street
        ("soldier", [17, 0, -8], 0, "eastStreet"),
        # level 2
        ("sentry", [22.5, STOREY, -11.5], 270, None),  # at an upper window over the east street
        ("soldier", [-17, 0, -45], 0, "mainSouth"),
        # level 3
        ("soldier", [-52.5, 0, -16], 0, "westLane"),
        ("sentry", [-21.5, STOREY, -11], 90, None),      # at an upper window over the west street
        # level 4
        ("soldier", [24, 0, 26], 90, "churchSquare"),
        ("sentry", [35, 0, 31], 180, None),            # at the church door
        # level 5
        ("soldier", [-30, 0, 52.5], 90, "northLane"),
        ("soldier", [-17, 0, 44], 180, "crossNorth"),
    ]
    count = 4 + 2 * (n - 1)
    npcs, used = [], {}
    for i, (tmpl, pos, yaw, route) in enumerate(cast[:count]):
        e = npc(f"enemy{i + 1}", tmpl, pos, yaw, route)
        if route:
            used[route] = routes[route]
        npcs.append(e)
    # Two captors in the hostage's room.
    h = hostages[n]
    captors = {1: [[-30, 0, -3]], 2: [[-10, 0, 29], [-3, 0, 23]], 3: [[24, STOREY, -10], [30, STOREY, -6]],
               4: [[30, 0, 41.5], [40, 0, 41.5]], 5: [[-32, STOREY, 44], [-22, STOREY, 40]]}[n]
    for k, pos in enumerate(captors[: 1 if n == 1 else 2]):
        npcs.append(npc(f"captor{k + 1}", "sentry", pos, 0))
    reserves = [[0, 0, 36], [-52.5, 0, 0], [52.5, 0, 5]][: max(0, n - 2)]
    for k, pos in enumerate(reserves):
        npcs.append(npc(f"reserve{k + 1}", "reserve", pos, 180, randomSpawnChance=0.7 if k else 1.0))
    level["routes"] = used
    level["npcs"] = npcs
    civ = [{"name": "hostage", "model": "MaleCivilian02", "position": h, "yaw": 180, "hostage": True}]
    # Townsfolk in the plaza and the church square.
    civ.append({"name": "civilian1", "model": "FemaleCivilian03", "position": [6, 0, 4], "yaw": 200, "hostage": False})
    if n >= 3:
        civ.append({"name": "civilian2", "model": "FemaleCivilian03", "position": [32, 0, 24], "yaw": 90,
                    "hostage": False})
    level["civilians"] = civ
    # The way out: the road beyond the south-west gate.
    level["goal"] = {"center": [-48, 1.5, -59], "size": [7, 3, 8]}
    check_start(p, level, f"CT_Italy_{n}")
    return level


# ------------------------------------------------------------------------------------------
# The arena: a walled yard with a raised platform, cover at three heights, four spawn lanes.

def arena():
    p = Place()
    half = 42
    p.floor(-half - 10, -half - 10, half + 10, half + 10, 0, "ground", thick=0.2)
    # The yard's wall with a lane's mouth in the middle of each side.
    t = 1.0
    p.wall(-half - t, -half - t / 2, half + t, -half - t / 2, 5, "concrete", thick=t, openings=[(half + t, 5, 5, 0)])
    p.wall(-half - t, half + t / 2, half + t, half + t / 2, 5, "concrete", thick=t, openings=[(half + t, 5, 5, 0)])
    p.wall(half + t / 2, -half, half + t / 2, half, 5, "concrete", thick=t, openings=[(half, 5, 5, 0)])
    p.wall(-half - t / 2, -half, -half - t / 2, half, 5, "concrete", thick=t, openings=[(half, 5, 5, 0)])
    # The lanes outside, walled, closed at the far end.
    for (sx, sz) in ((0, 1), (0, -1), (1, 0), (-1, 0)):
        for off in (-3, 3):
            if sx == 0:
                p.wall(off, sz * (half + t), off, sz * (half + 9), 5, "concrete", thick=0.8)
            else:
                p.wall(sx * (half + t), off, sx * (half + 9), off, 5, "concrete", thick=0.8)
        if sx == 0:
            p.wall(-3.4, sz * (half + 9), 3.4, sz * (half + 9), 5, "concrete", thick=0.8)
        else:
            p.wall(sx * (half + 9), -3.4, sx * (half + 9), 3.4, 5, "concrete", thick=0.8)
    # The raised platform in the middle, with a ramp on each side.
    p.box(-7, -7, 7, 7, 0, 2, "concrete")
    for facing, (x, z) in (("N", (0, -13)), ("S", (0, 13)), ("E", (-13, 0)), ("W", (13, 0))):
        p.ramp(x, z, facing, 3, 2, 6, 0, "metal")
    p.box(-7, 5.5, -3, 7, 2, 3.1, "concrete")   # a parapet on the platform
    p.box(3, -7, 7, -5.5, 2, 3.1, "concrete")
    # Cover at three heights: knee-high crates, chest-high walls, pillars to stand behind.
    for (x, z) in ((-22, -22), (22, 22), (-22, 22), (22, -22)):
        p.pillar(x, z, 4, "concrete", side=2)
    for (x, z, w, d) in ((-14, -26, 6, 1), (14, 26, 6, 1), (-26, 14, 1, 6), (26, -14, 1, 6)):
        p.box(x - w / 2, z - d / 2, x + w / 2, z + d / 2, 0, 1.4, "concrete")
    for (x, z) in ((-30, -8), (30, 8), (8, -30), (-8, 30), (-16, 6), (16, -6), (6, 16), (-6, -16)):
        p.prop(x, z, 1.6, 1.0, 1.6, "crate")
    for (x, z) in ((-34, -34), (34, 34), (-34, 34), (34, -34)):
        p.box(x - 2, z - 2, x + 2, z + 2, 0, 2.6, "metal")
    spawns = [[0, 0, half + 6], [0, 0, -half - 6], [half + 6, 0, 0], [-half - 6, 0, 0],
              [-36, 0, 0], [36, 0, 0], [0, 0, 36], [0, 0, -36]]
    # The hunters of the waves: they run at the player from the lanes, so they hit softer
    # than a mission's soldiers and fall sooner.
    templates = {"hunter": {"attackDamage": 1.5, "hitPoints": 50, "attackSpread": 0.2, "attackRange": 40}}
    return {"map": "Survival", "level": 1, "title": "Survival arena", "blocks": p.blocks, "templates": templates,
            "playerStart": {"position": [0, 2, -2], "yaw": 0}, "spawnPoints": spawns}


NAVIGATION = {"agentRadius": 0.4, "climb": 0.6}


def write(name, level):
    level["navigation"] = NAVIGATION
    with open(os.path.join(OUT, name), "w") as f:
        json.dump(level, f, indent=1)
        f.write("\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    for n in range(1, 6):
        write(f"CT_Aztec_{n}.json", aztec(n))
        write(f"CT_Italy_{n}.json", italy(n))
    write("Survival_1.json", arena())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the mission levels (content/data/levels/*.json) from a few rules, so the layouts
stay consistent and grow in difficulty level by level. Run it again after changing the rules;
the output is deterministic."""
import json
import math
import os
import random

OUT = os.path.join(os.path.dirname(__file__), "..", "content", "data", "levels")


def perimeter(size, height=4.0):
    h = size / 2
    t = 1.0
    return [
        {"type": "wall", "center": [0, height / 2, h + t / 2], "size": [size + 2 * t, height, t], "material": "wall"},
        {"type": "wall", "center": [0, height / 2, -h - t / 2], "size": [size + 2 * t, height, t], "material": "wall"},
        {"type": "wall", "center": [h + t / 2, height / 2, 0], "size": [t, height, size], "material": "wall"},
        {"type": "wall", "center": [-h - t / 2, height / 2, 0], "size": [t, height, size], "material": "wall"},
    ]


def clear_of(p, keep, r):
    return all(math.hypot(p[0] - k[0], p[2] - k[2]) > r for k in keep)


def r1(v):
    return round(v, 1)


def scatter(rng, size, count, keep, material):
    blocks, placed = [], []
    h = size / 2 - 4
    tries = 0
    while len(blocks) < count and tries < 2000:
        tries += 1
        w, d = rng.choice([2, 2.5, 3, 4]), rng.choice([2, 2.5, 3])
        ht = rng.choice([1.2, 1.5, 2, 3])
        c = [r1(rng.uniform(-h, h)), ht / 2, r1(rng.uniform(-h, h))]
        if not clear_of(c, keep, 6) or not clear_of(c, placed, 5):
            continue
        placed.append(c)
        blocks.append({"type": "box", "center": c, "size": [w, ht, d], "yaw": rng.choice([0, 0, 15, 30, 45, 90]),
                       "material": material})
    return blocks, placed


def free_point(rng, size, keep, r=4):
    h = size / 2 - 4
    for _ in range(5000):
        p = [r1(rng.uniform(-h, h)), 0, r1(rng.uniform(-h, h))]
        if clear_of(p, keep, r):
            return p
    raise RuntimeError("no free point")


def platform(size, n):
    # A raised walkway with a ramp up to it: something to climb from level 2 on.
    z = size / 4
    return [
        {"type": "box", "center": [size / 4, 1.0, z], "size": [6, 2, 10], "material": "stone"},
        {"type": "ramp", "center": [size / 4, 1.0, z - 9], "size": [3, 2, 8], "material": "stone"},
    ]


def mission(map_name, n):
    rng = random.Random(f"{map_name}-{n}")
    size = 50 + 12.5 * (n - 1)
    h = size / 2
    start = [0, 0, r1(-h + 4)]
    objective = [r1(rng.uniform(-h / 3, h / 3)), 0, r1(h - 6)]
    keep = [start, objective]
    blocks = [{"type": "floor", "center": [0, -0.1, 0], "size": [size, 0.2, size],
               "material": "sand" if map_name == "CT_Aztec" else "cobble"}]
    blocks += perimeter(size)
    if n >= 2:
        blocks += platform(size, n)
        keep.append([size / 4, 0, size / 4])
        keep.append([size / 4, 0, size / 4 - 9])
    crates, placed = scatter(rng, size, 6 + 3 * n, keep, "crate" if map_name == "CT_Aztec" else "brick")
    blocks += crates
    keep += placed

    level = {"map": map_name, "level": n, "title": f"{'Aztec' if map_name == 'CT_Aztec' else 'Italy'} {n}",
             "blocks": blocks, "playerStart": {"position": start, "yaw": 0}}
    routes, npcs = {}, []
    enemies = 3 + 2 * (n - 1)
    # The soldiers grow sharper level by level: they see and hear farther, hit harder, last
    # longer and run faster.
    level["templates"] = {
        "soldier": {"attackRange": 22 + 4 * n, "listenRange": 18 + 4 * n, "attackDamage": 3 + n,
                    "hitPoints": 70 + 10 * n, "runSpeed": round(3.6 + 0.3 * n, 1), "tauntChance": 0.3 + 0.05 * n},
        "sentry": {"base": "soldier", "standWatch": True, "attackRange": 26 + 4 * n, "listenRange": 18 + 4 * n,
                   "attackDamage": 3 + n, "hitPoints": 70 + 10 * n, "runSpeed": round(3.6 + 0.3 * n, 1)},
    }
    for i in range(enemies):
        p = free_point(rng, size, keep + [start], 8)
        keep.append(p)
        npc = {"name": f"enemy{i + 1}", "template": "soldier", "faction": "enemy", "position": p,
               "yaw": rng.choice([0, 90, 180, 270])}
        kind = i % 4
        if kind == 0:  # a sentry on its post
            npc["template"] = "sentry"
        elif kind == 1:  # walks a beat back and forth
            a = free_point(rng, size, keep, 4)
            b = free_point(rng, size, keep, 4)
            routes[f"route{i + 1}"] = [p, a, b]
            npc["route"] = f"route{i + 1}"
        elif kind == 2:  # goes to one post and stays there
            a = free_point(rng, size, keep, 4)
            routes[f"route{i + 1}"] = [a]
            npc["route"] = f"route{i + 1}"
        else:  # walks its beat once, running, and holds the end
            a = free_point(rng, size, keep, 4)
            routes[f"route{i + 1}"] = [p, a]
            npc["route"] = f"route{i + 1}"
            npc["patrolOnce"] = True
            npc["walkOnPatrol"] = False
        npcs.append(npc)
    if n >= 4:  # reinforcements that turn up in some runs only
        p = free_point(rng, size, keep + [start], 8)
        keep.append(p)
        npcs.append({"name": "reserve1", "template": "sentry", "faction": "enemy", "position": p, "yaw": 180,
                     "randomSpawnChance": 0.5})
    triggers = []
    if n >= 2:  # an ally joins at the start; the use action makes it follow or stay
        ally = [start[0] + 2, 0, start[2] + 1]
        npcs.append({"name": "ally1", "template": "ally", "faction": "ally", "position": ally, "yaw": 0})
        # Once the player has gone a few steps, the ally takes up a position ahead unless it follows.
        triggers.append({"npc": "ally1", "center": [start[0], 1.5, start[2] + 6], "size": [8, 3, 3],
                         "moveTo": free_point(rng, size, keep + [start], 4)[:1] + [0] + [r1(start[2] + 12)],
                         "run": True})
    level["routes"] = routes
    level["npcs"] = npcs
    if map_name == "CT_Aztec":
        level["bomb"] = {"position": objective, "countdown": 120 - 15 * (n - 1)}
    else:
        civ = [{"name": "hostage", "model": "MaleCivilian02", "position": objective, "yaw": 180, "hostage": True},
               # a bystander near the start who follows or stays on the use action
               {"name": "civilian1", "model": "FemaleCivilian03", "position": [start[0] - 3, 0, start[2] + 4],
                "yaw": 90, "hostage": False}]
        if n >= 3:
            civ.append({"name": "civilian2", "model": "FemaleCivilian03",
                        "position": free_point(rng, size, keep, 6), "yaw": 90, "hostage": False})
        level["civilians"] = civ
        level["goal"] = {"center": [r1(-h + 5), 1.5, r1(-h + 5)], "size": [6, 3, 6]}
        # Near the goal the bystander walks over to wait there.
        triggers.append({"npc": "civilian1", "center": [r1(-h + 5), 1.5, r1(-h + 12)], "size": [8, 3, 4],
                         "moveTo": [r1(-h + 8), 0, r1(-h + 8)], "run": False})
    if triggers:
        level["moveTriggers"] = triggers
    return level


def arena():
    size = 60
    blocks = [{"type": "floor", "center": [0, -0.1, 0], "size": [size, 0.2, size], "material": "ground"}]
    blocks += perimeter(size, 5)
    for x in (-12, 12):
        for z in (-12, 12):
            blocks.append({"type": "box", "center": [x, 1.5, z], "size": [4, 3, 4], "material": "concrete"})
    blocks.append({"type": "box", "center": [0, 0.75, 0], "size": [8, 1.5, 2], "material": "crate"})
    spawns = [[x, 0, z] for x, z in ((-26, -26), (0, -26), (26, -26), (26, 0), (26, 26), (0, 26), (-26, 26), (-26, 0))]
    return {"map": "Survival", "level": 1, "title": "Survival arena", "blocks": blocks,
            "playerStart": {"position": [0, 0, -6], "yaw": 0}, "spawnPoints": spawns}


def main():
    os.makedirs(OUT, exist_ok=True)
    for m in ("CT_Aztec", "CT_Italy"):
        for n in range(1, 6):
            with open(os.path.join(OUT, f"{m}_{n}.json"), "w") as f:
                json.dump(mission(m, n), f, indent=1)
                f.write("\n")
    with open(os.path.join(OUT, "Survival_1.json"), "w") as f:
        json.dump(arena(), f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()

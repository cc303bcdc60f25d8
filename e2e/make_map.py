#!/usr/bin/env python3
"""Writes the smallest map both engines load: a BSP of version 47 ("IBSP") in Quake 3's
lump layout, holding one floor brush and the entities a game needs to start and to let a
client join a team.

    make_map.py OUT.bsp

The collision loader refuses a map without shaders, planes, nodes, leafs or models, so
the map has one of each it needs and no more: one shader, the six planes and sides of
the floor brush, one node over an empty and a solid leaf, the world model, and empty
surface and visibility lumps. The file is written beside OUT and renamed into place, so
a failed run never leaves half a map.
"""
import os
import struct
import sys

IDENT = b"IBSP"
VERSION = 47
LUMPS = 17
(ENTITIES, SHADERS, PLANES, NODES, LEAFS, LEAFSURFACES, LEAFBRUSHES, MODELS, BRUSHES,
 BRUSHSIDES, DRAWVERTS, DRAWINDEXES, FOGS, SURFACES, LIGHTMAPS, LIGHTGRID,
 VISIBILITY) = range(LUMPS)

CONTENTS_SOLID = 1
HALF = 512     # the floor is 1024 units square
DEPTH = 64     # and 64 deep, its top at z = 0

# The mod spawns a joining player at a team's spawn point and stops the map when a team
# has none; it also wants one objective per team (spawnflags 1 axis, 2 allies).
ENTITIES_TEXT = """{
"classname" "worldspawn"
"message" "shalvek test floor"
}
{
"classname" "info_player_intermission"
"origin" "0 0 96"
}
{
"classname" "info_player_deathmatch"
"origin" "0 0 40"
}
{
"classname" "team_CTF_redspawn"
"origin" "-256 0 40"
"spawnflags" "3"
}
{
"classname" "team_CTF_bluespawn"
"origin" "256 0 40"
"spawnflags" "3"
}
{
"classname" "team_WOLF_objective"
"origin" "-256 64 40"
"description" "Axis base"
"spawnflags" "1"
}
{
"classname" "team_WOLF_objective"
"origin" "256 64 40"
"description" "Allied base"
"spawnflags" "2"
}
"""


def build():
    lumps = [b""] * LUMPS
    lumps[ENTITIES] = ENTITIES_TEXT.encode("ascii") + b"\0"
    lumps[SHADERS] = struct.pack("<64sii", b"textures/common/caulk", 0, CONTENTS_SOLID)
    # The brush's sides in the order the loader takes its bounds from:
    # -x, +x, -y, +y, -z, +z.
    planes = [(-1, 0, 0, HALF), (1, 0, 0, HALF), (0, -1, 0, HALF), (0, 1, 0, HALF),
              (0, 0, -1, DEPTH), (0, 0, 1, 0)]
    lumps[PLANES] = b"".join(struct.pack("<4f", *p) for p in planes)
    lumps[BRUSHSIDES] = b"".join(struct.pack("<ii", i, 0) for i in range(len(planes)))
    lumps[BRUSHES] = struct.pack("<iii", 0, len(planes), 0)
    # One node on the floor's top: above it the empty leaf 0 (cluster 0), below it the
    # solid leaf 1 holding the brush. Children below zero are -(leaf + 1).
    lumps[NODES] = struct.pack("<3i3i3i", 5, -1, -2, -HALF, -HALF, -DEPTH, HALF, HALF, HALF)
    lumps[LEAFS] = (struct.pack("<2i3i3i4i", 0, 0, -HALF, -HALF, 0, HALF, HALF, HALF,
                                0, 0, 0, 0) +
                    struct.pack("<2i3i3i4i", -1, 0, -HALF, -HALF, -DEPTH, HALF, HALF, 0,
                                0, 0, 0, 1))
    lumps[LEAFBRUSHES] = struct.pack("<i", 0)
    lumps[MODELS] = struct.pack("<6f4i", -HALF, -HALF, -DEPTH, HALF, HALF, HALF, 0, 0, 0, 1)

    header_size = 8 + LUMPS * 8
    offset = header_size
    directory = b""
    body = b""
    for data in lumps:
        directory += struct.pack("<ii", offset if data else 0, len(data))
        pad = (-len(data)) % 4
        body += data + b"\0" * pad
        offset += len(data) + pad
    return IDENT + struct.pack("<i", VERSION) + directory + body


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: make_map.py OUT.bsp\n")
        return 2
    out = argv[1]
    folder = os.path.dirname(out) or "."
    if not os.path.isdir(folder):
        sys.stderr.write(f"make_map.py: {out}: no such folder {folder}\n")
        return 1
    temporary = f"{out}.{os.getpid()}.tmp"
    try:
        with open(temporary, "wb") as f:
            f.write(build())
        os.replace(temporary, out)
    except OSError as e:
        sys.stderr.write(f"make_map.py: {out}: {e.strerror}\n")
        try:
            os.unlink(temporary)
        except OSError:
            pass
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs: realistic user-infos and the attacks the plugin
stops, in the binary form each fuzz target decodes (see the head of event_filter.cpp,
info_strings.cpp, address.cpp, exempt.cpp and server_packet.cpp).

    fuzz/make_seeds.py [OUT]     OUT defaults to fuzz/corpus; writes OUT/event_filter/
                                 seed-*, OUT/info_strings/seed-*, OUT/address/seed-*,
                                 OUT/exempt/seed-* and OUT/server_packet/seed-*, nothing
                                 else.

Every input is built in memory first, so a missing fixture leaves no file written.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")

# --- event_filter: the stream's operations ----------------------------------------------

SETTINGS = ["sk_userinfo", "sk_ws", "sk_teamchanges", "sk_namechanges", "sk_callvote",
            "sk_maxcon", "sv_maxclients", "sk_passwordtries", "sk_passwordwindow",
            "sk_floodburst", "sk_floodwait", "sk_userinfoburst", "sk_userinfowait"]


def text(value):
    """A text: up to 223 bytes inline, longer ones with a 16-bit length."""
    if isinstance(value, str):
        value = value.encode("latin-1")
    if len(value) < 0xE0:
        return bytes([len(value)]) + value
    return b"\xff" + struct.pack("<H", len(value)) + value


def repeat(times, piece):
    return b"\xfd" + bytes([times - 1]) + text(piece)


def setting(name, value):
    index = SETTINGS.index(name)
    if -128 <= value <= 127:
        return bytes([0, index]) + struct.pack("<b", value)
    return bytes([1, index]) + struct.pack("<i", value)


def clock(ms):
    return bytes([2]) + struct.pack("<I", ms & 0xFFFFFFFF)


def wait(ms):
    return bytes([3]) + struct.pack("<H", ms)


def connect(c, userinfo):
    return bytes([11, c]) + text(userinfo)


def connect_raw(c, encoded_text):
    return bytes([11, c]) + encoded_text


def exempt(value, append=False):
    """sk_maxcon_exempt becomes value (or value is appended): a text for no client."""
    return bytes([6 if append else 5, 0xF8]) + text(value)


def change(c, userinfo):
    return bytes([12, c]) + text(userinfo)


def disconnect(c):
    return bytes([9, c])


def command(c, *words):
    return bytes([10, c, len(words)]) + b"".join(text(w) for w in words)


def other_event(event, client):
    return bytes([13]) + struct.pack("<bi", event, client)


def hook(which, cmd):
    return bytes([14, which]) + struct.pack("<i", cmd)


def reattach():
    return bytes([15])


def fixture(name):
    path = os.path.join(FIXTURES, name)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        sys.exit(f"make_seeds: {path}: {e.strerror}")
    if data.endswith(b"\n"):
        data = data[:-1]
    if not data.startswith(b"\\"):
        sys.exit(f"make_seeds: {path}:1: not a user-info (no leading backslash)")
    return data


def with_value(userinfo, key, value):
    """The user-info with key's first pair given a new value in place."""
    parts = userinfo.split(b"\\")
    for i in range(1, len(parts) - 1, 2):
        if parts[i].lower() == key:
            parts[i + 1] = value
            return b"\\".join(parts)
    return userinfo + b"\\" + key + b"\\" + value


def event_seeds():
    et = fixture("userinfo-et260b.txt")
    legacy = fixture("userinfo-etlegacy.txt")
    padded = fixture("userinfo-padded.txt")
    seeds = {}

    # Normal play: three real clients connect, change settings, leave.
    seeds["play"] = (connect(0, et) + connect(1, legacy) + connect(2, padded) +
                     change(0, with_value(et, b"rate", b"90000")) + wait(3000) +
                     command(0, "team", "b") + command(1, "say", "hello there") +
                     command(2, "callvote", "map", "oasis") + disconnect(1) + disconnect(0))
    # A GUID and an address forged after connect, and both removed.
    seeds["userinfo-forged"] = (
        connect(3, et) +
        change(3, with_value(with_value(et, b"cl_guid", b"00000000000000000000000000000000"),
                             b"ip", b"10.9.8.7:27960")) +
        change(3, et.replace(b"\\cl_guid\\", b"\\x_guid\\").replace(b"\\ip\\", b"\\x_ip\\")))
    # Name spam under a limit of 2, across the window and over a clock wrap.
    names = b"".join(change(4, with_value(legacy, b"name", b"spam%d" % i)) + wait(1500)
                     for i in range(6))
    seeds["names-burst"] = (setting("sk_namechanges", 2) + clock(0xFFFFE000) +
                            connect(4, legacy) + change(4, legacy) + names + wait(10001) +
                            change(4, with_value(legacy, b"name", b"late")))
    # Team spam: a burst of four, the window's edge at 10000 and 10001 ms.
    seeds["team-burst"] = (connect(5, et) + b"".join(command(5, "team", "r") for _ in range(4)) +
                           wait(10000) + command(5, "team", "b") + wait(10001) +
                           command(5, "TEAM") + command(5, "teams"))
    # A limit of 128 or more: the counter wraps before it is reached.
    seeds["team-wrap"] = (setting("sk_teamchanges", 127) + setting("sk_teamchanges", 1000) +
                          connect(6, et) + b"".join(command(6, "team") for _ in range(130)))
    # ws in and out of range, odd spellings, long and missing arguments.
    seeds["ws"] = b"".join(command(7, w, a) for w, a in [
        ("ws", "0"), ("ws", "1000"), ("ws", "1001"), ("ws", "-1"), ("WS", "1001"),
        ("ws", "abc"), ("ws", "12abc"), ("ws", "99999999999"), ("ws", " +7"),
        ("ws", "1" * 40), ("ws", "")]) + command(7, "ws") + setting("sk_ws", 0) + command(7, "ws", "1001")
    # callvote with a line feed, a carriage return, and none; turned off.
    seeds["callvote"] = (command(8, "callvote") + command(8, "callvote", "map", "oasis") +
                         command(8, "callvote", "kick", "x\nquit") +
                         command(8, "callvote", "map", "a\rb", "c\nd") +
                         setting("sk_callvote", 0) + command(8, "callvote", "x\n"))
    # One address on many slots: the fourth is refused, localhost never, ':' exempt.
    flood = b"".join(connect(c, b"\\name\\f%d\\ip\\198.51.100.9:%d" % (c, 27960 + c))
                     for c in range(10, 15))
    seeds["flood"] = (flood + b"".join(connect(c, b"\\ip\\localhost") for c in range(15, 20)) +
                      connect(20, b"\\ip\\:27960") + connect(21, b"\\ip\\198.51.100.90:1") +
                      setting("sk_maxcon", -1) + connect(22, b"\\ip\\localhost") +
                      setting("sk_maxcon", 0) + connect(23, b"\\ip\\198.51.100.9"))
    seeds["flood-bounds"] = (setting("sv_maxclients", 0) + flood + setting("sv_maxclients", 100) +
                             flood + setting("sv_maxclients", -5) + connect(63, b"\\ip\\1.2.3.4"))
    # No address, an empty one, and a second forged ip pair.
    seeds["connect-no-ip"] = (connect(24, b"\\name\\x") + connect(24, b"\\ip\\\\name\\x") +
                              connect(24, b"\\ip\\1.2.3.4:5\\ip\\6.7.8.9:10") +
                              connect(24, b"ip\\1.2.3.4") + connect(24, b"\\"))
    # GUIDs and addresses longer than their fields, "LaQ" and its look-alikes.
    seeds["long-fields"] = (
        connect(25, b"\\cl_guid\\" + b"A" * 40 + b"\\ip\\" + b"1" * 30 + b":27960") +
        change(25, b"\\cl_guid\\" + b"A" * 41 + b"\\ip\\" + b"1" * 31 + b"\\name\\n") +
        connect(26, b"\\cl_guid\\LaQ\\ip\\1.2.3.4") + change(26, b"\\cl_guid\\laq\\ip\\1.2.3.4") +
        connect(27, b"\\cl_guid\\" + b"B" * 33 + b"\\ip\\" + b"2" * 22))
    # User-infos at and past 1023 bytes, duplicate keys, stray backslashes.
    seeds["userinfo-long"] = (
        connect(28, padded) + change(28, padded + b"\\cg_pad99\\" + b"y" * 40) +
        connect_raw(29, b"\xfc\x00" + text(padded) + repeat(200, b"\\zz")) +
        change(29, b"\\name\\a\\name\\b\\ip\\1.1.1.1\\ip\\2.2.2.2\\\\\\cl_guid\\\\") +
        setting("sk_namechanges", 1) +
        change(29, b"\\name\\" + b"n" * 1000) + change(29, b"\\name\\m;x\\ip\\\"q"))
    # IPv6 players as the engines write them: one /64 on many slots under a limit of 3,
    # others of the ISP in /64s of their own, a zone, a mapped IPv4 client beside the
    # plain one, a slot recorded by its first change, a forged address put back whole.
    v6 = b"".join(connect(c, b"\\name\\v%d\\ip\\[2001:db8:dead:beef::%x]:%d" % (c, c, 27960 + c))
                  for c in range(32, 37))
    seeds["ipv6"] = (
        setting("sv_maxclients", 64) + v6 + connect(37, b"\\ip\\2001:db8:dead:beef:1:2:3:4") +
        connect(38, b"\\ip\\[2001:db8:1234:5678::1]:27960") +
        connect(39, with_value(legacy, b"ip", b"[2001:db8:1234:5679:9abc:def0:1234:5678]:27960")) +
        connect(40, b"\\ip\\fe80::1%eth0") + connect(41, b"\\ip\\[fe80::2%eth1]:27960") +
        setting("sk_maxcon", 1) + connect(42, b"\\ip\\203.0.113.7:27960") +
        connect(43, b"\\ip\\[::ffff:203.0.113.7]:27961") + disconnect(42) +
        connect(43, b"\\ip\\::ffff:cb00:7107") + change(44, b"\\name\\w\\ip\\[::1]:5") +
        connect(45, b"\\ip\\[::2]:6") + connect(46, b"\\ip\\[2001:db8::1") +
        change(38, b"\\name\\v38\\ip\\[2001:db8:1234:5678::2]:27960") + disconnect(38) +
        connect(38, b"\\ip\\[fe80::1%" + b"z" * 70 + b"]:27960"))
    # Exemptions: a venue's address beyond the limit, a range and a mapped client of it,
    # an exempt address inside a flooding /64, bad entries, the list changed, emptied,
    # filled past 32 entries, and read under sk_maxcon 0 (not at all).
    venue = b"".join(connect(c, b"\\name\\lan%d\\ip\\198.51.100.20:%d" % (c, 27960 + c))
                     for c in range(8))
    flood = b"".join(connect(c, b"\\ip\\[2001:db8:1:2::%x]:1" % c) for c in range(10, 16))
    seeds["exempt"] = (
        setting("sk_maxcon", 3) + exempt("198.51.100.20, 10.0.0.0/33 hello") + venue +
        connect(8, b"\\ip\\203.0.113.66:1") + exempt(" 203.0.113.0/24", append=True) +
        connect(9, b"\\ip\\[::ffff:203.0.113.66]:2") +
        exempt("2001:db8:1:2::a 2001:db8:1:2::/126 ::/0 0.0.0.0/0") + flood +
        exempt("") + connect(16, b"\\ip\\198.51.100.20:1") +
        exempt(" ".join("::%x" % i for i in range(1, 40))) + connect(17, b"\\ip\\[::5]:1") +
        setting("sk_maxcon", 0) + exempt("x" * 300) + connect(18, b"\\ip\\1.2.3.4") +
        setting("sk_maxcon", -1) + connect(19, b"\\ip\\1.2.3.4"))
    # Chat and votes past the budget, refilled, over a clock gone back and wrapped; the
    # budget changed live.
    chat = b"".join(command(47, w, "spam") for w in ("say", "vsay", "SAY_TEAMNL", "vote", "say",
                                                    "tell", "follow", "ready"))
    seeds["chat-flood"] = (connect(47, et) + chat + wait(999) + chat + wait(1) + chat +
                           clock(500) + chat + clock(0xFFFFFF00) + chat + wait(2000) + chat +
                           setting("sk_floodburst", 1) + chat + setting("sk_floodwait", 0) +
                           chat + setting("sk_floodwait", 0x7FFFFFFF) + chat +
                           setting("sk_floodburst", 0) + chat)
    # rconAuth and ref guesses from one address over two slots and a reconnect, referee
    # commands, line breaks in ref, then more addresses than the table holds.
    guesses = b"".join(command(c, w, "guess") for c in (48, 49) for w in ("rconAuth", "ref"))
    many = b"".join(connect(50 + c % 10, b"\ip\10.%d.%d.1:27960" % (c // 200, c % 200)) +
                    command(50 + c % 10, "rconAuth", "x%d" % c) for c in range(140))
    seeds["password-guess"] = (
        connect(48, et) + connect(49, with_value(et, b"cl_guid", b"B" * 32)) + guesses +
        disconnect(48) + connect(48, et) + guesses + command(48, "ref", "map", "oasis") +
        command(48, "ref", "shuffleteamsxp") + command(48, "ref", "m\nquit") +
        command(48, "rconAuth") + command(48, "rconAuth", "") + wait(60000) +
        setting("sk_passwordwindow", 1) + guesses + setting("sk_passwordtries", 1000) +
        guesses + setting("sk_passwordwindow", -1) + clock(0) + guesses + many + guesses)
    # User-info changes past the budget, forged ones among them, and imws at its edges.
    changes = b"".join(change(57, with_value(legacy, b"rate", b"%d" % r)) for r in range(8))
    seeds["userinfo-flood"] = (
        connect(57, legacy) + changes + change(57, with_value(legacy, b"ip", b"1.2.3.4:5")) +
        wait(1000) + changes + clock(3) + changes + setting("sk_userinfoburst", 1) + changes +
        setting("sk_userinfowait", -7) + changes + b"".join(
            command(57, "imws", a) for a in ("0", "63", "64", "-1", "99999999999", "x")))
    # Settings at their extremes; every guard off; then every event again.
    extremes = b"".join(setting(name, v) for name in SETTINGS for v in (0x7FFFFFFF, -0x80000000))
    seeds["settings"] = (extremes + connect(30, et) + change(30, legacy) + command(30, "team") +
                         b"".join(setting(name, 0) for name in SETTINGS) +
                         connect(31, b"") + change(31, et) + command(31, "ws", "5000") +
                         disconnect(31))
    # Events the plugin does not guard, client numbers outside 0..63, the pass-only hooks
    # and a second attach with a moved result slot.
    seeds["other-events"] = (other_event(0, 0) + other_event(1, 3) + other_event(3, 3) +
                             other_event(7, 1) + other_event(-1, 0) + other_event(2, 64) +
                             other_event(6, -1) + other_event(4, 0x7FFFFFFF) +
                             hook(0, 2) + hook(1, 22) + hook(2, 23) + reattach() +
                             connect(0, et) + command(0, "team"))
    return seeds


# --- info_strings: string NUL key NUL value ---------------------------------------------

def info_seeds():
    et = fixture("userinfo-et260b.txt")
    padded = fixture("userinfo-padded.txt")
    seeds = {
        "fixture-name": et + b"\0name\0Wolf",
        "fixture-guid": et + b"\0CL_GUID\0" + b"0" * 32,
        "padded-ip": padded + b"\0ip\0203.0.113.1:27960",
        "padded-full": padded + b"\0k\0" + b"v" * (1023 - len(padded) - 3),
        "padded-over": padded + b"\0k\0" + b"v" * (1024 - len(padded) - 3),
        "duplicates": b"\\ip\\1\\IP\\2\\ip\\3\0ip\0four",
        "no-leading": b"name\\a\\rate\\1\0name",
        "unfinished": b"\\name\\a\\tail\0tail\0x",
        "empty-key": b"\\\\v\\k\\\0\0e",
        "empty-value": b"\\name\\\\x\\y\0name\0",
        "refused": b"\\name\\a\0name\0b;c",
        "refused-key": b"\\a\\b\0a\\b\0c",
        "oversize": b"\\k\\" + b"x" * 1100 + b"\\name\\n\0k\0v",
        "lookup-oversize": b"\\a\\" + b"y" * 8200 + b"\\b\\c\0b",
        "guid": b"0123456789ABCDEF0123456789ABCDEF\0x\0y",
    }
    return seeds


# --- address: an ip value ---------------------------------------------------------------

def address_seeds():
    return {
        "ipv4": b"203.0.113.7:27960",
        "ipv4-bare": b"203.0.113.7",
        "localhost": b"localhost",
        "etlegacy": b"[2001:db8:1234:5678:9abc:def0:1234:5678]:27960",
        "short": b"[2a02:8108:1234:5678::1]:27960",
        "quake3e": b"2a02:8108:1234:5678::1",
        "zone": b"fe80::1%eth0",
        "zone-brackets": b"[fe80::1%eth0]:27960",
        "mapped": b"[::ffff:203.0.113.7]:27960",
        "mapped-hex": b"::ffff:cb00:7107",
        "longest": b"[ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255]:65535",
        "unclosed": b"[2001:db8::1",
        "port-without-brackets": b"2001:db8::1:27960",
        "two-colons": b"203.0.113.7:600:7",
        "empty-brackets": b"[]:27960",
        "long-zone": b"[fe80::1%" + b"z" * 70 + b"]:27960",
    }


# --- exempt: the text of sk_maxcon_exempt ------------------------------------------------

def exempt_seeds():
    return {
        "venue": b"198.51.100.20",
        "ranges": b"203.0.113.0/24, 2001:db8:42::/48 10.1.2.3/8",
        "mapped": b"::ffff:203.0.113.0/120 ::ffff:1.2.3.4/64",
        "narrow": b"2001:db8:1:2::5 2001:db8:1:2::/120",
        "widths": b"0.0.0.0/0 ::/0 1.2.3.4/32 ::1/128",
        "bad": b"10.0.0.0/33 300.1.2.3 fe80::/129 hello 10.0.0.0/ fe80::1%eth0 [::1]",
        "full": b" ".join(b"::%x" % i for i in range(1, 40)),
        "longest": b"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128",
        "separators": b",, \t\n10.0.0.1,,\r",
    }


# --- server_packet: a server's messages ---------------------------------------------------
# Plain (odd first byte): the message's bytes before the static Huffman coding, which the
# target applies; a long or short is its little-endian bytes, as the coder sends them.
# Raw (even first byte): a challenge, then datagrams with a 16-bit length each.

SVC_NOP, SVC_GAMESTATE, SVC_CONFIGSTRING, SVC_BASELINE, SVC_COMMAND, SVC_DOWNLOAD, \
    SVC_SNAPSHOT, SVC_EOF = range(1, 9)


def long_(v):
    return struct.pack("<i", v)


def short_(v):
    return struct.pack("<h", v)


def cstr(s):
    return s.encode("latin-1") + b"\0"


def plain(*parts):
    return b"\x01" + long_(0) + b"".join(parts)


def server_command(seq, text):
    return bytes([SVC_COMMAND]) + long_(seq) + cstr(text)


def configstring(index, text):
    return bytes([SVC_CONFIGSTRING]) + short_(index) + cstr(text)


def gamestate(*entries, client=0, feed=12345):
    return (bytes([SVC_GAMESTATE]) + long_(1) + b"".join(entries) + bytes([SVC_EOF]) +
            long_(client) + long_(feed))


def snapshot(time, flags):
    return bytes([SVC_SNAPSHOT]) + long_(time) + bytes([0, flags, 0])


def datagram(seq, payload, fragment=None):
    head = struct.pack("<I", seq | (0x80000000 if fragment else 0))
    if fragment:
        head += struct.pack("<HH", fragment[0], fragment[1])
    body = head + payload
    return struct.pack("<H", len(body)) + body


def packet_seeds():
    serverinfo = "\\sv_hostname\\test\\mapname\\e2etest\\g_gametype\\2"
    systeminfo = "\\sv_serverid\\4242\\sv_pure\\0\\sv_cheats\\0"
    eof = bytes([SVC_EOF])
    return {
        "gamestate": plain(server_command(1, 'print "welcome\\n"'),
                           gamestate(configstring(0, serverinfo), configstring(1, systeminfo),
                                     bytes([SVC_BASELINE, 12, 0x80, 6, 0xff])), eof),
        "commands": plain(server_command(2, 'cs 689 "n\\x\\t\\3"'),
                          server_command(3, 'chat "x: ^2hello" 0 0'),
                          server_command(4, 'disconnect "player kicked"'), eof),
        "snapshot": plain(bytes([SVC_NOP]), snapshot(5000, 0), b"\x00" * 40),
        "bcs": plain(server_command(5, 'bcs0 700 "abc'), server_command(6, 'bcs1 700 "def'),
                     server_command(7, 'bcs2 700 "ghi'), eof),
        "bad-index": plain(gamestate(configstring(1024, "x")), eof),
        "download": plain(bytes([SVC_DOWNLOAD]) + short_(0) + eof),
        "fragments": b"\x00" + long_(-123456) +
                     datagram(3, b"\x11" * 1300, (0, 1300)) +
                     datagram(3, b"\x22" * 20, (1300, 20)) +
                     datagram(3, b"\x33" * 20, (1300, 20)) + datagram(2, b"\x44" * 9),
        "sequenced": b"\x00" + long_(77) + datagram(1, b"\x05" * 30) +
                     datagram(2, b"\x06" * 12) + datagram(0x7fffffff, b""),
        "connectionless": b"\x00" + long_(0) + datagram(0xffffffff, b"print\n[err_dialog]x\n"),
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus")
    if len(sys.argv) > 2:
        sys.exit("usage: make_seeds.py [OUT]")
    built = {"event_filter": event_seeds(), "info_strings": info_seeds(),
             "address": address_seeds(), "exempt": exempt_seeds(),
             "server_packet": packet_seeds()}
    for target, seeds in built.items():
        folder = os.path.join(out, target)
        for name, data in seeds.items():
            path = os.path.join(folder, "seed-" + name)
            # Each file appears whole or not at all.
            try:
                os.makedirs(folder, exist_ok=True)
                with open(path + ".part", "wb") as f:
                    f.write(data)
                os.replace(path + ".part", path)
            except OSError as e:
                sys.exit(f"make_seeds: {e.filename or path}: {e.strerror}")
        print(f"make_seeds: {len(seeds)} inputs in {folder}")


if __name__ == "__main__":
    main()

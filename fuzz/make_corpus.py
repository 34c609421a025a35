#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

Run from anywhere: python3 fuzz/make_corpus.py. The output is the same on
every run, and the files are checked in beside this script.
"""
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

CSI = b"\x1b["
SS3 = b"\x1bO"


def key_decoder():
    """Mode byte (bit 0 UTF-8, escape delay from the rest), then chunks:
    control byte (length - 1 | pause << 4) and the bytes."""

    def stream(mode, *chunks):
        out = bytes([mode])
        for pause, data in chunks:
            for i in range(0, len(data), 16):
                part = data[i:i + 16]
                out += bytes([(len(part) - 1) | (pause << 4)]) + part
                pause = 0
        return out

    utf8, plain = 1 + 2 * 49, 2 * 49  # 50 ms
    return {
        "xterm_function_keys": stream(utf8, (0, SS3 + b"P" + SS3 + b"Q" + CSI + b"15~" + CSI + b"24~")),
        "modified_keys": stream(utf8, (0, CSI + b"1;2P" + CSI + b"1;5D" + CSI + b"5;5~" + CSI + b"1;3H")),
        "linux_console": stream(plain, (0, CSI + b"[A" + CSI + b"[E" + CSI + b"1~" + CSI + b"4~")),
        "st_and_konsole": stream(utf8, (0, CSI + b"4h" + CSI + b"P" + SS3 + b"2S" + SS3 + b"5P" + SS3 + b"17S")),
        "rxvt": stream(plain, (0, CSI + b"11~" + CSI + b"2$" + CSI + b"5^" + SS3 + b"a" + CSI + b"c")),
        "cursor_keys_split": stream(utf8, (0, b"\x1b"), (2, b"[A"), (0, b"\x1b[1;"), (1, b"5C")),
        "lone_escape": stream(utf8, (0, b"\x1b"), (15, b"x"), (0, b"\x1b\x1b"), (15, b"\x1bO")),
        "alt_letters": stream(plain, (0, b"\x1bq\x1bZ\x1b1\x1b=")),
        "doorway": stream(plain, (0, b"\x00\x3b\x00\x48\x00\x85\x00")),
        "enter_and_backspace": stream(utf8, (0, b"ab\r\ncd\n\x7f\x08\r"), (15, b"\n")),
        "ctrl_c": stream(utf8, (0, b"12\x03\x1b\x03")),
        "utf8_text": stream(utf8, (0, "Grüße ½ ░▒▓".encode()), (0, b"\xc3"), (3, b"\xa9")),
        "cp437_bytes": stream(plain, (0, bytes(range(0x80, 0x100)))),
        "mouse_and_garbage": stream(utf8, (0, CSI + b"M !!" + CSI + b"?1;2;3$x" + CSI + b"<0;1;1M")),
        "overlong": stream(utf8, (0, CSI + b"1" * 40 + b"~abc")),
        "keypad": stream(utf8, (0, SS3 + b"M" + SS3 + b"p" + SS3 + b"y" + CSI + b"Z")),
        "bracketed_paste": stream(utf8, (0, CSI + b"200~Sword\tN\xc3\xa9\r\nDQ" + CSI + b"201~q")),
        "paste_split_markers": stream(plain, (0, b"\x1b[20"), (1, b"0~a\x1b[20"), (1, b"1x\x1b"), (2, b"[201~\x82")),
    }


def utf8_input():
    """Mode byte (bit 0: keep Escape, bit 1: byte by byte), then the text."""
    cp = lambda *points: b"".join(struct.pack("<I", p) for p in points)
    return {
        "ascii": b"\x00Hello, sysop!",
        "accents_whole": b"\x00" + "Ça été déjà vu".encode(),
        "accents_bytewise": b"\x02" + "Ça été déjà vu".encode(),
        "box_drawing": b"\x01" + "╔═╗║╚╝░▒▓█".encode(),
        "glyphs_of_controls": b"\x00" + "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂".encode(),
        "alt_with_accent": b"\x01\x1b" + "é".encode() + b"\x1b\xc3",
        "escape_sequences": b"\x01\x1bOM\x1b[A\x1b\x1b",
        "broken_utf8": b"\x00\xc3\xc3\xa9\xe2\x82\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf\xff",
        "code_points": cp(0x263A, 0x0D, 0x1B, 0x7F, 0x2302, 0x00A0, 0xFFFD, 0x110000, 0xFFFFFFFF, 0x00C7),
        "no_break_space": b"\x00\xc2\xa0\xe2\x88\x99\xc2\xb7",
    }


def integer_line():
    return {
        "plain": b"12",
        "and_more": b"12 and more",
        "hex": b"$1F",
        "hex_lower_negative": b"-$ff",
        "min": b"-32768",
        "int32_min": b"-2147483648",
        "int32_overflow": b"2147483648",
        "hex_pattern": b"$FFFFFFFF",
        "letters": b"abc",
        "sign_only": b"+",
        "dollar_only": b"$",
        "blank_lines_first": b"   \r\t\r  +7 x",
        "backspace_edit": b"19\x08\x7f42",
        "escape_stripped": b"99\x1b5",
        "leading_blanks_past_limit": b" " * 130 + b"5\r8",
        "only_blanks": b"   \r  ",
        "cp437_digits": b"\xb3 3",
    }


def name_record(name, size=21):
    data = bytes([len(name)]) + name.encode("cp437")
    return (data + bytes(size - len(data)))[:size]


WEAPONS = ["Rubber Chicken", "Flatulance Gun", "Vomit Squirter", "Snot Gun", "Butt Kicker",
           "Colostomy Bag", "C++ Manual", "Smelly Sneaker", "Amiga Keyboard"]
ARMOUR = ["Plastic Raincoat", "Ribbed Condom", "Anti-Glare Visor", "Insect Repellant", "Bra & Panty Set",
          "Tan Safari Suit", "Jocks and Boots", "Floral Pyjamas", "Flaired Pants"]
ROULETTE = [800, 1200, 5, 12, 12, 6, 25]


def data_files():
    """Byte 0: which files exist (1 Weapons, 2 Armour, 4 Russian); bytes 1-4:
    sizes of Weapons.Dat and Armour.Dat; then the three files."""

    def split(present, weapons, armour, russian):
        return bytes([present]) + struct.pack("<HH", len(weapons), len(armour)) + weapons + armour + russian

    w = b"".join(name_record(n) for n in WEAPONS)
    a = b"".join(name_record(n) for n in ARMOUR)
    r = b"".join(struct.pack("<h", v) for v in ROULETTE)
    long_name = bytes([25]) + b"ABCDEFGHIJKLMNOPQRST"
    return {
        "defaults": split(7, w, a, r),
        "none_exist": split(0, b"", b"", b""),
        "weapons_missing": split(6, b"", a, r),
        "five_weapons": split(7, w[:5 * 21], a, r),
        "twelve_armours": split(7, w, a + a[:3 * 21], r),
        "eight_armours": split(7, w, a[:8 * 21], r),
        "three_multipliers": split(7, w, a, r[:6]),
        "length_byte_25": split(7, long_name + w[21:], a, r),
        "partial_record": split(7, w + b"\x03ab", a, r + b"\x01"),
        "empty_files": split(7, b"", b"", b""),
        "negative_multipliers": split(7, w, a, struct.pack("<7h", -1, -32768, 32767, 0, 1, -2, 3)),
        "too_many_records": split(7, w + w[:42], a + a, r + r),
    }


def uninstall():
    reg = b"C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\nYrkhaven\r\n"
    other = b"C:\\LORD\\IGM\\OTHER\\OTHER.EXE * C:\\LORD\\\r\nOther Module\r\n"
    long_line = b"X" * 300 + b"Yrk.EXE" + b"Y" * 100 + b"\r\nname\r\n"
    # A CR LF split across the 4096-byte read-ahead of the text layer.
    straddle = b"A" * 4095 + b"\r\nYrk.EXE\r\nYrkhaven\r\nafter\r\n"
    big = (other * 60 + reg + b"\r\n" * 3 + other * 60 + b"Z" * 1000 + b"\n" + reg) * 2
    return {
        "registered": other + reg,
        "crlf_only": b"first\r\nsecond\r\n",
        "lf_only": b"first\nC:\\YRK\\Yrk.EXE * C:\\LORD\\\nYrkhaven\nlast\n",
        "stray_cr": b"one\rtwo\r\r\nthree\n\r",
        "ctrl_z_end": other + reg + b"\x1a" + reg,
        "last_line_no_end": other + b"C:\\YRK\\Yrk.EXE * C:\\",
        "registration_last": other + b"C:\\LORD\\IGM\\YRK\\Yrk.EXE * C:\\LORD\\\r\n",
        "two_registrations": other + reg + reg + other,
        "other_case": b"C:\\YRK\\YRK.EXE * C:\\LORD\\\r\nYrkhaven\r\n",
        "empty": b"",
        "empty_lines": b"\r\n\r\n\n\r\nx\r\n\r\n",
        "long_line": long_line,
        "chunk_straddle": straddle,
        "big": big,
    }


def player(real, handle, flags=0, gems=0, gold=0):
    """One old 93-byte record."""
    rec = name_record(real, 51) + name_record(handle, 21)
    rec += struct.pack("<H", 0x1234) + bytes([flags & 1, flags >> 1 & 1])
    rec += struct.pack("<hh", 10, 3) + bytes([1, 0, 1, 0, 1])
    rec += struct.pack("<ii", gems, gold)
    assert len(rec) == 93
    return rec


def new_record(old):
    return old + bytes(7)


def converter():
    one = player("Seth Able", "Seth", 1, 12, 5000)
    two = player("Violet", "Vi", 2, -1, 2 ** 31 - 1)
    junk = bytes([0xFF] * 51) + bytes([0x40] * 42)
    hundred_old = b"".join(player("Player %d" % i, "P%d" % i, i % 4, i, i * 100) for i in range(100))
    return {
        "one_record": one,
        "two_records": one + two,
        "long_length_bytes": junk,
        "partial_record": one + two[:50],
        "empty": b"",
        "new_layout": new_record(one) + new_record(two),
        "new_layout_three": b"".join(new_record(player("N%d" % i, "H%d" % i)) for i in range(3)),
        "hundred_old_9300": hundred_old,
        "ninety_three_new_9300": b"".join(new_record(player("Q%d" % i, "q")) for i in range(93)),
        "boolean_bytes": player("B", "b")[:74] + bytes([7, 200]) + player("B", "b")[76:],
    }


def settings_import():
    """A settings document (and, read as bytes, nine names of 21 bytes)."""
    export = (
        "# The Yrkhaven module's settings\n\n[weapons]\n1 = \"Rubber Chicken\"\n2 = \"\\u0000\u263a\u2190\u2302\"\n"
        "3 = \"`2Red `0Green\"\n4 = \"say \\\"hi\\\" \\\\ bye\"\n\n[armour]\n1 = \"\u00e9\u00df\u2591\u2588\"\n"
        "\n[roulette]\n1 = 800  # Experience\n2 = -32768\n7 = 32767\n"
    )
    return {
        "export": export.encode(),
        "partial": b"[roulette]\n3 = 0x7fff\n",
        "dotted_keys": b"weapons.1 = 'Sword'\narmour = { 9 = \"Kilt\" }\n",
        "problems": "[swords]\n[weapons]\n10 = 'x'\n1 = 5\n2 = \"\u20ac\"\n3 = 'Twenty-one characters'\n"
                    "[roulette]\n1 = 1.5\n2 = 40000\n".encode(),
        "syntax": b"[weapons\n1 = \"x",
        "duplicate": b"[weapons]\n1 = 'a'\n1 = 'b'\n",
        "bom_crlf": b"\xef\xbb\xbf[armour]\r\n1 = \"Kilt\"\r\n",
        "names_as_bytes": b"".join((bytes([n]) + bytes([n * 29 % 256]) * n).ljust(21, b"\x00") for n in range(1, 10)),
    }


TARGETS = {
    "key_decoder": key_decoder,
    "utf8_input": utf8_input,
    "integer_line": integer_line,
    "data_files": data_files,
    "settings_import": settings_import,
    "uninstall": uninstall,
    "converter": converter,
}


def main():
    for target, make in TARGETS.items():
        folder = CORPUS / target
        # Found crashes are kept by hand beside the seeds; only seeds are rewritten.
        if folder.exists():
            for old in folder.iterdir():
                if not old.name.startswith("crash-"):
                    old.unlink()
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in make().items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()

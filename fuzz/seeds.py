#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed-*.

The seeds are kept in the repository; run this again after a change of an input format.
Inputs the fuzzers found (crash-*, and what they add to their scratch folders) are left
alone.

The connection targets (fuzz_client, fuzz_server) read a mode byte and then chunks: a
control byte (connection in the low two bits; high bit: the chunk arrives
2^((control >> 3) & 15) times), a length byte and that many bytes (see fuzz/chunks.h).
"""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE.parent / "tests" / "core" / "data"


def msg(tag, *fields):
    out = tag.encode()
    for f in fields:
        out += b"|" + (f if isinstance(f, bytes) else str(f).encode())
    return out + b"|" + tag.encode() + b"einde"


def chunks(data, connection=0, size=255):
    """data as arrivals of at most size bytes on one connection."""
    out = b""
    for at in range(0, len(data), size):
        piece = data[at:at + size]
        out += bytes([connection, len(piece)]) + piece
    if not data:
        out += bytes([connection, 0])
    return out


def run(byte, power, rest=b"", connection=0):
    """byte arriving 2^power times, then rest, in one arrival."""
    data = bytes([byte]) + rest
    assert len(data) <= 255 and 0 <= power <= 15
    return bytes([0x80 | (power << 3) | connection, len(data)]) + data


def clip(size, seed):
    """Clip bytes: every byte value, and texts that look like the protocol."""
    b = bytearray((i * 7 + seed) % 256 for i in range(size))
    for at, text in ((10, b"klse"), (40, b"|"), (60, b"klseclos|klsecloseinde"),
                     (100, b"klsechat|x|klsechateinde")):
        if at + len(text) <= size:
            b[at:at + len(text)] = text
    return bytes(b)


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data)


def entry(answer, clock, qpoints, total, name, correct, country=None):
    parts = [answer, clock, qpoints, total, name, correct] + ([] if country is None else [country])
    return "_".join(str(p) for p in parts)


def client():
    session = (DATA / "clientsession.bin").read_bytes()
    write("fuzz_client", "session", b"\0" + chunks(session))
    # The same session in small and uneven arrivals.
    write("fuzz_client", "session-split", b"\0" + chunks(session[:600], size=7))

    start = msg("klsestar", 0, 20)  # clips of 50000 bytes
    keuz = msg("klsekeuz", "Abba - Waterloo", "Queen - Bohemian Rhapsody",
               "Björk - Jóga".encode(), "AC/DC - T.N.T.", 4, 2)
    # 50000 bytes: runs of 32768 and 16384 bytes, then 848 bytes that look like the protocol.
    song = (chunks(msg("klseopen")) + run(0, 15) + run(0xff, 14) + chunks(clip(848, 3)) +
            chunks(msg("klseclos")))
    write("fuzz_client", "music-known-length",
          b"\0" + chunks(start + msg("klseregi", "anna_b", 1, 31) + keuz) + song)
    write("fuzz_client", "music-unknown-length",
          b"\0" + chunks(keuz + msg("klseopen") + clip(700, 5) + msg("klsechat", "<Zoë> te laat".encode()) +
                         msg("klseclos")))
    write("fuzz_client", "music-results",
          b"\0" + chunks(msg("klseantw", entry(3, 7, 0, 7, "Host", 3, 31),
                              entry(1, 0, 0, 0, "anna_b", 3, 1), entry(0, 0, 0, 0, "", 3, 0),
                              entry(2, 5, 5, 9, "a_b_c", 3, 7), entry(0, 0, 0, 0, "", 3, 0), "") +
                         msg("klseeind", entry(0, 0, 0, 7, "Host", 3), entry(0, 0, 12, 19, "anna_b", 3),
                             entry(0, 0, 0, 0, "", 3), entry(0, 0, 0, -32768, "x", 3),
                             entry(0, 0, 0, 32767, "y", 3), "")))
    trivia = msg("klsetriv", 812, "wat is de hoofdstad van frankrijk?", 1, "******", "jan", 3, "",
                 "nobody", 100, "**r**s")
    write("fuzz_client", "trivia",
          b"\0" + chunks(trivia + msg("klsecha2", "anna_b found the answer (+12)") +
                         msg("klseant2", entry(0, 0, 0, 7, "Host", 3, 31),
                             entry(0, 0, 12, 19, "anna_b", 3, 1), entry(0, 0, 0, 0, "", 3, 0),
                             entry(0, 0, 0, 0, "", 3, 0), entry(0, 0, 0, 0, "", 3, 0), "") +
                         msg("klsecha4", "") + msg("klsecha3", "The answer was: 'parijs'")))
    write("fuzz_client", "trivia-comma",
          b"\0" + chunks(msg("klsetriv", 9, "noem een band", 15, "15 answers!", "a|b", 1, "",
                             "zoë".encode(), "9,51", "")))
    write("fuzz_client", "chat-escapes",
          b"\0" + chunks(msg("klsechat", b"a \\\\' b \\' c \\\\\\' d") + msg("klsechat", "x|y") +
                         b"klsezzzz|q|klsezzzzeinde" + msg("klsestop", "")))
    write("fuzz_client", "kick", b"\0" + chunks(msg("klsechat", "bye") + msg("klsekik1") +
                                                msg("klsechat", "not shown")))
    # A message that never ends: the framer's bound.
    write("fuzz_client", "endless", b"\0" + chunks(b"klsechat|") + run(ord("x"), 15) + run(ord("x"), 15))
    write("fuzz_client", "register-range",
          b"\0" + chunks(msg("klseregi", "ann", 4, 32767) + msg("klseregi", "bob", 5, 1) +
                         msg("klseregi", "cy", -1, -40000) + msg("klseregi", "dee", "01", "x")))
    write("fuzz_client", "start-times",
          b"\0" + chunks(msg("klsestar", 165, 1) + msg("klsestar", 166, 1) + msg("klsestar", -1, 2) +
                         msg("klsestar", "10.5", 3) + msg("klsestar", "9999999999", 4)))
    write("fuzz_client", "extra-fields",
          b"\0" + chunks(msg("klsekeuz", "a", "b", "c", "d", 1, 2, "extra", "more") +
                         msg("klseantw", "1_2_3_4_n_a_m_e_5_6", "", "_", "1_2_3_4__5_6", "x", "", "z")))
    write("fuzz_client", "clip-unended",
          b"\0" + chunks(msg("klseclos") + msg("klseopen") + b"half a clip" + msg("klseopen") +
                         b"another" + msg("klsestop", "")))
    write("fuzz_client", "tag-split", b"\0" + chunks(b"kls", size=3) + chunks(b"echat|he", size=2) +
          chunks(b"llo|klsechat") + chunks(b"eind") + chunks(b"e") + chunks(b"klse"))
    write("fuzz_client", "latin1", b"\0" + chunks(msg("klsechat", b"Zo\xeb caf\xe9") +
                                                 msg("klsecha2", b"\xff\xfe\x00")))
    write("fuzz_client", "flood", b"\0" + run(ord("g"), 15, b"arbage!") + run(ord("g"), 15) +
          chunks(msg("klsechat", "ok")))


def server():
    session = (DATA / "serversession.bin").read_bytes()
    MUSIC, TRIVIA, REGISTERED, HOSTANSWERED = 0, 1, 2, 4
    for mode, name in ((MUSIC, "music"), (TRIVIA | REGISTERED, "trivia")):
        write("fuzz_server", "session-" + name, bytes([mode]) + chunks(session))
    answers = b"".join(chunks(msg("klclantw", a, s), connection=k)
                       for k, (a, s) in enumerate(((2, 7), (1, 3), (4, 12), (2, -5))))
    write("fuzz_server", "music-answers", bytes([MUSIC | REGISTERED | HOSTANSWERED]) + answers)
    write("fuzz_server", "music-twice", bytes([MUSIC | REGISTERED]) +
          chunks(msg("klclantw", 2, 7) + msg("klclantw", 3, 9) + msg("klclantw", 5, 1) +
                 msg("klclantw", "x", 1)))
    lines = [("ac/dc", "7.5"), ("AC-DC", "7,5"), ("blink 182", "3"), ("the fifth dimension", "1e1"),
             ("Sigur Ros", "-2"), ("twenty-one pilots", "nan"), ("21 pilots", ""),
             ("is it abba or ac/dc?", "4")]
    for mode, name in ((TRIVIA | REGISTERED | (1 << 3), "trivia-3s"),
                       (TRIVIA | REGISTERED | (3 << 3), "trivia-late")):
        write("fuzz_server", name, bytes([mode]) + b"".join(
            chunks(msg("klcltriv", t.encode(), s), connection=i % 4) for i, (t, s) in enumerate(lines)))
    write("fuzz_server", "trivia-chat", bytes([TRIVIA | REGISTERED]) +
          chunks(msg("klclchat", "<p1> is it blink-182?") + msg("klclchat", "<p1> no idea")))
    write("fuzz_server", "register", bytes([TRIVIA]) +
          chunks(msg("klcluser", "anna_b", 31), 0) + chunks(msg("klcluser", "", 3), 1) +
          chunks(msg("klcluser", "z" * 200, 99999), 2) + chunks(msg("klcltriv", "ac/dc", "9"), 0))
    # One message split over arrivals, the connections taking turns.
    a, b = msg("klclchat", "<p1> hallo"), msg("klcltriv", "sigur rós".encode(), "8.25")
    write("fuzz_server", "interleaved", bytes([TRIVIA | REGISTERED]) +
          chunks(a[:5], 0) + chunks(b[:11], 1) + chunks(a[5:], 0) + chunks(b[11:], 1))
    write("fuzz_server", "unregistered", bytes([TRIVIA]) +
          chunks(msg("klcltriv", "ac/dc", "5") + msg("klclantw", 1, 1), 1))
    write("fuzz_server", "answer-numbers", bytes([MUSIC | REGISTERED]) +
          chunks(msg("klclantw", 1, 2147483647), 0) + chunks(msg("klclantw", 4, -2147483648), 1) +
          chunks(msg("klclantw", "04", "9999999999"), 2) + chunks(msg("klclantw", "-1", "3"), 3))
    write("fuzz_server", "trivia-fields", bytes([TRIVIA | REGISTERED]) +
          chunks(msg("klcltriv", "a", "b", "c")) + chunks(msg("klcltriv", "x" * 240, "1,5e-3"), 1) +
          chunks(msg("klcltriv", b"sigur r\xf3s", "9,99"), 2) + chunks(b"klcltriv|ac\\/dc|", 3) +
          chunks(b"7|klcltriveinde", 3))
    write("fuzz_server", "long-chat", bytes([MUSIC | REGISTERED]) +
          chunks(b"klclchat|" + "é'\\".encode() * 60) + chunks("ü".encode() * 120) +
          chunks(b"|klclchateinde") + chunks(b"klc", 1))
    JOINING = 32
    write("fuzz_server", "joining", bytes([MUSIC | JOINING]) +
          chunks(msg("klcluser", "anna_b", 31), 0) + chunks(msg("klclantw", 2, 7), 0) +
          chunks(msg("klcluser", "bob", 1), 1) + chunks(msg("klclchat", "<bob> hoi"), 1))
    # A player whose connection died at its end connects anew with its name.
    write("fuzz_server", "joining-again", bytes([TRIVIA | JOINING]) +
          chunks(msg("klcluser", "anna_b", 31), 0) + chunks(msg("klcluser", "anna_b", 31), 2) +
          chunks(msg("klcltriv", "ac/dc", "6"), 2) + chunks(msg("klcltriv", "abba", "6"), 0) +
          chunks(msg("klcluser", "anna_b", 12), 3))
    write("fuzz_server", "endless", bytes([MUSIC]) + chunks(b"klclchat|") + run(ord("y"), 15) + run(ord("y"), 15))
    write("fuzz_server", "flood", bytes([MUSIC]) + run(ord("n"), 15, b"o protocol", 3) + run(ord("n"), 15, b"", 3) +
          chunks(msg("klclchat", "still here"), 3))


def playlist():
    lf = ("#EXTM3U\n#EXTINF:123,Abba - Waterloo\nmusic/song1.mp3\n"
          "#EXTINF:200,Song Two\nMUSIC FOLDER\\song two.mp3\n"
          "C:\\sub\\deeper\\x.mp3\n\n#EXTINF:-1,bare\n..\\a.mp3\n")
    write("fuzz_playlist", "lf", lf.encode())
    write("fuzz_playlist", "crlf", lf.replace("\n", "\r\n").encode())
    write("fuzz_playlist", "utf8-bom",
          b"\xef\xbb\xbf" + "#EXTM3U\r\n#EXTINF:1,Björk - Jóga\r\nBjörk - Jóga.mp3\r\n".encode())
    write("fuzz_playlist", "cp1252",
          b"#EXTM3U\r\n#EXTINF:1,Bj\xf6rk \x96 J\xf3ga \x80\x81\x9f\r\nBj\xf6rk - J\xf3ga.mp3\r\n"
          b"\\\\server\\share\\a.mp3\r\n")
    write("fuzz_playlist", "bare-paths", b"#EXTM3U\na.mp3\n/music/song1.mp3\nD:a.mp3\n\\a.mp3\n")
    write("fuzz_playlist", "no-extension", b"#EXTM3U\n#EXTINF:1,x\nmusic/song1.mp3\nnoextension\n")
    write("fuzz_playlist", "not-m3u", b"[playlist]\nFile1=a.mp3\nTitle1=a\n")
    write("fuzz_playlist", "two-lines", b"#EXTM3U\r\na.mp3")
    write("fuzz_playlist", "extinf-forms", b"#EXTM3U\n#EXTINF\n#EXTINF:10\n#EXTINF:,\na.mp3\n"
                                           b"#EXTINF:1,x,y\n#EXTINF:2,z\nmusic/song1.mp3\n")
    write("fuzz_playlist", "header-forms", b"#EXTM3U \r\na.mp3\r\nb.mp3\r\n")
    write("fuzz_playlist", "nul-bytes", b"#EXTM3U\n#EXTINF:1,a\x00b\na\x00.mp3\n\x00\n")
    write("fuzz_playlist", "roots", b"#EXTM3U\r\n\\music\\song1.mp3\r\nC:music\\song1.mp3\r\n"
                                    b"/\r\n\\\r\nC:\r\n\\\\\r\n")
    write("fuzz_playlist", "cases", b"#EXTM3U\nMUSIC\\SONG1.MP3\nmusic folder\\SONG TWO.mp3\n"
                                    b"Sub\\Deeper\\X.mp3\nbj\xc3\xb6rk - j\xc3\xb3ga.mp3\n")
    write("fuzz_playlist", "dots", b"#EXTM3U\n.\\..\\.\\music\\..\\music\\song1.mp3\n"
                                   b"C:\\..\\..\\a.mp3\nsub\\\\deeper\\\\x.mp3\n")


def id3():
    def v1(title=b"Waterloo", artist=b"Abba", album=b"", year=b"1974", comment=b"", genre=13):
        pad = lambda b, n: b[:n] + b" " * (n - len(b[:n]))
        return b"TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) + \
            pad(comment, 30) + bytes([genre])

    def syncsafe(n):
        return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])

    def v2(size, flags=0, version=3):
        return b"ID3" + bytes([version, 0, flags]) + syncsafe(size)

    audio = bytes((i * 13) % 256 for i in range(300))
    write("fuzz_id3", "v1-only", v1())
    write("fuzz_id3", "v1-latin1", audio[:40] + v1(b"J\xf3ga  ", b"  Bj\xf6rk", b"\0\0", b"19", b"x" * 40, 255))
    write("fuzz_id3", "v2-and-v1", v2(20) + b"\0" * 20 + audio + v1())
    write("fuzz_id3", "v2-chained", v2(5) + b"x" * 5 + v2(0) + v2(3, 0x10, 4) + b"abc" + b"3DI" + b"\0" * 7 + audio)
    write("fuzz_id3", "v2-invalid", b"ID3\xff\0\0\0\0\0\x10" + audio)
    write("fuzz_id3", "v2-large", v2((1 << 28) - 1) + audio[:50])
    write("fuzz_id3", "v2-footer-only", v2(0, 0x10) + b"3DI" + b"\0" * 7 + v1(genre=0))
    write("fuzz_id3", "v2-high-bits", b"ID3\x03\x00\x00\x80\x00\x00\x00" + audio[:20])
    write("fuzz_id3", "v1-exact", v1(b"x" * 30, b"y" * 30, b"z" * 30, b"2024", b"c" * 30, 254))
    write("fuzz_id3", "v1-spaces", b" " * 10 + v1(b"   ", b" a b ", b"", b"    ", b" ", 1))
    write("fuzz_id3", "short", b"TAG")
    write("fuzz_id3", "empty", b"")


def inifile():
    def seed(name, key, value, text):
        write("fuzz_inifile", name, bytes([key]) + value + b"\0" + text)

    controls = (b"[controls]\r\ndevice=keyboard\r\nbutton1=a\r\nbutton2=s\r\nbutton3=d\r\n"
                b"button4=f\r\n\r\n[user]\r\nusername=anna_b\r\n")
    seed("crlf", 1, b"q", controls)
    seed("lf", 0, b"joystick", controls.replace(b"\r\n", b"\n"))
    seed("cr", 5, b"Zo\xc3\xab", controls.replace(b"\r\n", b"\r"))
    seed("capitals", 2, b"7", b"[CONTROLS]\r\nBUTTON2=x\r\n")
    seed("blank-after-header", 0, b"keyboard", b"[controls] \r\ndevice=joystick\r\n")
    seed("bracket-value", 3, b"e", b"[controls]\r\nbutton1=[\r\nbutton3=d\r\n")
    seed("blank-lines", 4, b"g", b"\r\n\r\n\r\n[controls]\r\n\r\n\r\n\r\nbutton4=h\r\n\r\n\r\n\r\n")
    seed("no-section", 5, b"ann", b"username=bob\r\n")
    seed("twice", 1, b"1", b"[controls]\r\ndevice=keyboard\r\n[controls]\r\nbutton1=2\r\n")
    seed("latin1", 5, b"J\xf3", b"[user]\r\nusername=J\xf6rg\r\n")
    seed("folding", 1, b"k", "[CONTROLſ]\r\nBUTTON1=x\r\n".encode())
    seed("control-start", 1, b"n", b"\x01[controls]\r\nbutton1=o\r\n\t")
    seed("header-only", 0, b"keyboard", b"[controls]")
    seed("value-spaces", 5, b"  anna b  ", b"[user]\r\nusername=x\r\n[controls]\r\n")
    seed("key-prefix", 1, b"z", b"[controls]\r\nbutton10=a\r\nbutton1 =b\r\nbutton1=c\r\n")
    seed("utf8-names", 1, "é".encode(), "[contrôls]\r\n[controls]\r\nbutton1=ß\r\n".encode())
    seed("invalid-utf8", 2, b"\xc0\x80", b"[contr\xc3ls]\r\n[controls]\r\nbutton2=\xff\r\n")
    seed("no-line-end", 4, b"m", b"[controls]\r\nbutton4=x")
    write("fuzz_inifile", "empty-file", b"\x05just a value")


if __name__ == "__main__":
    client()
    server()
    playlist()
    id3()
    inifile()

#!/usr/bin/python3
# Rich tags for the cross-format preservation test, made and read by mutagen.
#
#   rich.py make KIND OUT FRONT.jpg BACK.png   tags the untagged file OUT
#   rich.py dump FILE                          prints every tag item as JSON
#   rich.py pictures FILE                      the pictures' bytes (hex) in the
#                                              file's order, as a JSON list
#   rich.py untagged FILE                      md5 of the bytes outside the
#                                              APEv2 and ID3v1 tags at the end
#
# KIND: id3v23, id3v24, v1ape (mp3 with ID3v1 and APEv2), wav, flac, ogg,
# m4a, wma, mpc, ape, opus, oga (FLAC in Ogg), wv, aiff, m4b. The dump names each item "tag:key" and gives its
# meaning (texts, descriptions, languages, picture type and bytes' md5),
# never its text encoding or padding, so two dumps are equal exactly when a
# reader sees the same tags.
import base64
import hashlib
import json
import struct
import sys

import mutagen
from mutagen import aiff, apev2, asf, flac, id3, mp4, oggflac, oggopus, oggvorbis, wave

TITLE = "Заголовок 題名"
ARTISTS = ["Артист", "アーティスト"]
ALBUM = "Альбом アルバム"
GENRES = ["Rock", "Jazz"]
LYRICS = "一行目\nВторая строка"
COMPOSER = "Композитор"
ALBUM_ARTIST = "Альбомный артист"


def md5(data):
    return hashlib.md5(bytes(data)).hexdigest()


# --- making ---------------------------------------------------------------

def id3_frames(front, back, version):
    enc = 3 if version == 4 else 1
    frames = [
        id3.TIT2(encoding=enc, text=TITLE),
        id3.TPE1(encoding=enc, text=ARTISTS),
        id3.TALB(encoding=enc, text=ALBUM),
        id3.TPE2(encoding=enc, text=ALBUM_ARTIST),
        id3.TCON(encoding=enc, text=GENRES),
        id3.TRCK(encoding=enc, text="3/12"),
        id3.TPOS(encoding=enc, text="1/2"),
        id3.TDRC(encoding=enc, text="1999-05-01"),
        id3.TCOM(encoding=enc, text=COMPOSER),
        id3.TBPM(encoding=enc, text="120"),
        id3.COMM(encoding=enc, lang="eng", desc="", text="plain comment"),
        id3.COMM(encoding=enc, lang="deu", desc="Notiz", text="Kommentar mit Beschreibung"),
        id3.USLT(encoding=enc, lang="jpn", desc="歌詞", text=LYRICS),
        id3.TXXX(encoding=enc, desc="CUSTOM", text=["one", "two"]),
        id3.TXXX(encoding=enc, desc="MusicBrainz Album Id", text="0f2c8a4e-1111-2222-3333-444455556666"),
        id3.WXXX(encoding=enc, desc="", url="https://example.org/song"),
        id3.WOAR(url="https://example.org/artist"),
        id3.POPM(email="rater@example.org", rating=196, count=3),
        id3.PRIV(owner="example.org", data=b"\x01\x02\x03"),
        id3.APIC(encoding=enc, mime="image/jpeg", type=3, desc="Front", data=front),
        id3.APIC(encoding=enc, mime="image/png", type=4, desc="Back", data=back),
    ]
    if version == 4:
        frames += [id3.TDRL(encoding=enc, text="2000-01-02"), id3.TSOP(encoding=enc, text="Artist, The")]
    return frames


def make_id3(path, front, back, version):
    tags = id3.ID3()
    for frame in id3_frames(front, back, version):
        tags.add(frame)
    tags.save(path, v1=0, v2_version=version)


def ape_items(tag, front, back):
    tag["Title"] = TITLE
    tag["Artist"] = ARTISTS
    tag["Album"] = ALBUM
    tag["Album Artist"] = ALBUM_ARTIST
    tag["Genre"] = GENRES
    tag["Track"] = "3/12"
    tag["Disc"] = "1/2"
    tag["Year"] = "1999-05-01"
    tag["Comment"] = "Kommentar"
    tag["Lyrics"] = LYRICS
    tag["Composer"] = COMPOSER
    tag["CUSTOM"] = ["one", "two"]
    tag["Cover Art (Front)"] = apev2.APEValue(b"front.jpg\x00" + front, apev2.BINARY)
    tag["Cover Art (Back)"] = apev2.APEValue(b"back.png\x00" + back, apev2.BINARY)


def id3v1_block():
    def field(text, size):
        return text.encode("latin-1").ljust(size, b"\x00")
    return (b"TAG" + field("V1 Title", 30) + field("V1 Artist", 30) + field("V1 Album", 30)
            + field("1999", 4) + field("v1 comment", 28) + b"\x00" + bytes([3]) + bytes([17]))


# The usual layout: audio, the APEv2 tag, the ID3v1 tag last.
def make_v1ape(path, front, back):
    tag = apev2.APEv2()
    ape_items(tag, front, back)
    tag.save(path)
    with open(path, "ab") as f:
        f.write(id3v1_block())


def vorbis_items(tags):
    tags["TITLE"] = TITLE
    tags["ARTIST"] = ARTISTS
    tags["ALBUM"] = ALBUM
    tags["ALBUMARTIST"] = ALBUM_ARTIST
    tags["GENRE"] = GENRES
    tags["TRACKNUMBER"] = "3"
    tags["TRACKTOTAL"] = "12"
    tags["DISCNUMBER"] = "1"
    tags["DISCTOTAL"] = "2"
    tags["DATE"] = "1999-05-01"
    tags["COMMENT"] = "Kommentar"
    tags["DESCRIPTION"] = "Beschreibung"
    tags["LYRICS"] = LYRICS
    tags["COMPOSER"] = COMPOSER
    tags["CUSTOM"] = ["one", "two"]


def flac_picture(data, kind, mime, desc):
    picture = flac.Picture()
    picture.type = kind
    picture.mime = mime
    picture.desc = desc
    picture.data = data
    return picture


def make_flac(path, front, back):
    f = flac.FLAC(path)
    if f.tags is None:
        f.add_tags()
    vorbis_items(f.tags)
    f.add_picture(flac_picture(front, 3, "image/jpeg", "Front"))
    f.add_picture(flac_picture(back, 4, "image/png", "Back"))
    f.save()


def make_ogg(path, front, back):
    f = oggvorbis.OggVorbis(path)
    vorbis_items(f.tags)
    f.tags["METADATA_BLOCK_PICTURE"] = [
        base64.b64encode(flac_picture(front, 3, "image/jpeg", "Front").write()).decode("ascii"),
        base64.b64encode(flac_picture(back, 4, "image/png", "Back").write()).decode("ascii"),
    ]
    f.save()


def make_opus(path, front, back):
    f = oggopus.OggOpus(path)
    vorbis_items(f.tags)
    f.tags["METADATA_BLOCK_PICTURE"] = [
        base64.b64encode(flac_picture(front, 3, "image/jpeg", "Front").write()).decode("ascii"),
        base64.b64encode(flac_picture(back, 4, "image/png", "Back").write()).decode("ascii"),
    ]
    f.save()


def make_m4a(path, front, back):
    f = mp4.MP4(path)
    if f.tags is None:
        f.add_tags()
    t = f.tags
    t["\xa9nam"] = TITLE
    t["\xa9ART"] = ARTISTS
    t["\xa9alb"] = ALBUM
    t["aART"] = ALBUM_ARTIST
    t["\xa9gen"] = GENRES
    t["trkn"] = [(3, 12)]
    t["disk"] = [(1, 2)]
    t["\xa9day"] = "1999-05-01"
    t["\xa9cmt"] = "Kommentar"
    t["\xa9lyr"] = LYRICS
    t["\xa9wrt"] = COMPOSER
    t["tmpo"] = [120]
    t["----:com.apple.iTunes:CUSTOM"] = [mp4.MP4FreeForm(b"one"), mp4.MP4FreeForm(b"two")]
    t["covr"] = [mp4.MP4Cover(front, mp4.MP4Cover.FORMAT_JPEG), mp4.MP4Cover(back, mp4.MP4Cover.FORMAT_PNG)]
    f.save()


def wm_picture(data, kind, mime, desc):
    text = lambda s: s.encode("utf-16-le") + b"\x00\x00"
    return asf.ASFByteArrayAttribute(bytes([kind]) + struct.pack("<I", len(data)) + text(mime) + text(desc) + data)


def make_wma(path, front, back):
    f = asf.ASF(path)
    t = f.tags
    t["Title"] = TITLE
    t["Author"] = ARTISTS
    t["WM/AlbumTitle"] = ALBUM
    t["WM/AlbumArtist"] = ALBUM_ARTIST
    t["WM/Genre"] = GENRES
    t["WM/TrackNumber"] = "3"
    t["WM/PartOfSet"] = "1/2"
    t["WM/Year"] = "1999"
    t["Description"] = "Kommentar"
    t["WM/Lyrics"] = LYRICS
    t["WM/Composer"] = COMPOSER
    t["CUSTOM"] = ["one", "two"]
    t["WM/Picture"] = [wm_picture(front, 3, "image/jpeg", "Front"), wm_picture(back, 4, "image/png", "Back")]
    f.save()


def make_ape_tagged(path, front, back):
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    ape_items(f.tags, front, back)
    f.save()


def make(kind, path, front_path, back_path):
    front = open(front_path, "rb").read()
    back = open(back_path, "rb").read()
    if kind == "id3v23":
        make_id3(path, front, back, 3)
    elif kind == "id3v24":
        make_id3(path, front, back, 4)
    elif kind == "v1ape":
        make_v1ape(path, front, back)
    elif kind == "wav":
        f = wave.WAVE(path)
        f.add_tags()
        for frame in id3_frames(front, back, 3):
            f.tags.add(frame)
        f.save(v2_version=3)
    elif kind == "flac":
        make_flac(path, front, back)
    elif kind == "ogg":
        make_ogg(path, front, back)
    elif kind == "m4a":
        make_m4a(path, front, back)
    elif kind == "wma":
        make_wma(path, front, back)
    elif kind in ("mpc", "ape", "wv"):
        make_ape_tagged(path, front, back)
    elif kind == "opus":
        make_opus(path, front, back)
    elif kind == "oga":
        f = oggflac.OggFLAC(path)
        vorbis_items(f.tags)
        f.save()
    elif kind == "aiff":
        f = aiff.AIFF(path)
        f.add_tags()
        for frame in id3_frames(front, back, 3):
            f.tags.add(frame)
        f.save(v2_version=3)
    elif kind == "m4b":
        make_m4a(path, front, back)
    else:
        raise SystemExit("unknown kind " + kind)


# --- dumping --------------------------------------------------------------

def dump_id3(tags, out):
    out["id3:version"] = "2.%d" % tags.version[1]
    for frame in tags.values():
        key = "id3:" + frame.HashKey
        if isinstance(frame, id3.APIC):
            out[key] = [int(frame.type), frame.mime, frame.desc, md5(frame.data)]
        elif isinstance(frame, (id3.PRIV, id3.GEOB, id3.UFID)):
            out[key] = [getattr(frame, "owner", ""), md5(getattr(frame, "data", b""))]
        else:
            out[key] = frame._pprint()


def dump_ape(tags, out):
    for key, value in tags.items():
        name = "ape:" + key.lower()
        if value.kind == apev2.BINARY:
            out[name] = md5(value.value)
        else:
            out[name] = list(value)


def dump_vorbis(tags, out):
    out["vorbis:vendor"] = tags.vendor
    for key, value in tags:
        if key.upper() == "METADATA_BLOCK_PICTURE":
            value = md5(value.encode("ascii"))
        out.setdefault("vorbis:" + key.upper(), []).append(value)


def dump_mp4(tags, out):
    for key, values in tags.items():
        name = "mp4:" + key
        if key == "covr":
            out[name] = [[int(c.imageformat), md5(c)] for c in values]
        elif key.startswith("----"):
            out[name] = [bytes(v).decode("utf-8", "replace") for v in values]
        else:
            out[name] = [str(v) for v in values]


def dump_asf(tags, out):
    for key, values in tags.items():
        name = "asf:" + key
        if key == "WM/Picture" or any(isinstance(v, asf.ASFByteArrayAttribute) for v in values):
            out[name] = [md5(v.value) for v in values]
        else:
            out[name] = [str(v.value) for v in values]


def dump_mp3_tail(path, out):
    data = open(path, "rb").read()
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        v1 = data[-128:]
        text = lambda b: b.split(b"\x00")[0].decode("latin-1").rstrip(" ")
        out["id3v1:title"] = text(v1[3:33])
        out["id3v1:artist"] = text(v1[33:63])
        out["id3v1:album"] = text(v1[63:93])
        out["id3v1:year"] = text(v1[93:97])
        out["id3v1:comment"] = text(v1[97:125] if v1[125] == 0 else v1[97:127])
        out["id3v1:track"] = v1[126] if v1[125] == 0 else 0
        out["id3v1:genre"] = v1[127]
        data = data[:-128]
    if b"LYRICS200" in data[-300:] or b"LYRICSEND" in data[-300:]:
        out["lyrics3:present"] = True
    try:
        dump_ape(apev2.APEv2(path), out)
    except apev2.APENoHeaderError:
        pass


def dump(path):
    out = {}
    lower = path.lower()
    if lower.endswith(".mp3"):
        try:
            dump_id3(id3.ID3(path, load_v1=False), out)
        except id3.ID3NoHeaderError:
            pass
        dump_mp3_tail(path, out)
    elif lower.endswith(".wav"):
        f = wave.WAVE(path)
        if f.tags is not None:
            dump_id3(f.tags, out)
    elif lower.endswith(".flac"):
        f = flac.FLAC(path)
        if f.tags is not None:
            dump_vorbis(f.tags, out)
        out["flac:pictures"] = [[p.type, p.mime, p.desc, md5(p.data)] for p in f.pictures]
        # Padding may change; every other block must stay.
        out["flac:blocks"] = sorted(b.code for b in f.metadata_blocks if b.code != 1)
    elif lower.endswith(".ogg"):
        dump_vorbis(oggvorbis.OggVorbis(path).tags, out)
    elif lower.endswith(".opus"):
        dump_vorbis(oggopus.OggOpus(path).tags, out)
    elif lower.endswith(".oga"):
        dump_vorbis(oggflac.OggFLAC(path).tags, out)
    elif lower.endswith((".aif", ".aiff", ".aifc")):
        f = aiff.AIFF(path)
        if f.tags is not None:
            dump_id3(f.tags, out)
    elif lower.endswith((".m4a", ".m4b")):
        f = mp4.MP4(path)
        if f.tags is not None:
            dump_mp4(f.tags, out)
    elif lower.endswith(".wma"):
        dump_asf(asf.ASF(path).tags, out)
    else:
        f = mutagen.File(path)
        if f is not None and f.tags is not None:
            dump_ape(f.tags, out)
    print(json.dumps(out, ensure_ascii=False, sort_keys=True))


def wm_picture_data(value):
    # Type, data size, then MIME type and description as UTF-16 ending in a
    # double NUL on an even offset, then the data.
    at = 5
    for _ in range(2):
        while value[at:at + 2] != b"\x00\x00":
            at += 2
        at += 2
    return value[at:]


def pictures(path):
    f = mutagen.File(path)
    tags = f.tags
    if isinstance(tags, id3.ID3):
        found = [p.data for p in tags.getall("APIC")]
    elif isinstance(f, mp4.MP4):
        found = [bytes(c) for c in tags.get("covr", [])]
    elif isinstance(f, asf.ASF):
        found = [wm_picture_data(bytes(v.value)) for v in tags.get("WM/Picture", [])]
    elif isinstance(f, flac.FLAC):
        found = [p.data for p in f.pictures]
    else:
        found = []
    print(json.dumps([bytes(p).hex() for p in found]))


# For audio no decoder here reads (Monkey's Audio made byte by byte): the
# bytes in front of the tags at the file's end stand for it.
def untagged(path):
    data = open(path, "rb").read()
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        data = data[:-128]
    if data[-32:-24] == b"APETAGEX":
        size, flags = struct.unpack("<I4xI", data[-20:-8])
        data = data[:-(size + (32 if flags & 0x80000000 else 0))]
    print(md5(data))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(*sys.argv[2:6])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "pictures":
        pictures(sys.argv[2])
    elif sys.argv[1] == "untagged":
        untagged(sys.argv[2])
    else:
        raise SystemExit(__doc__)

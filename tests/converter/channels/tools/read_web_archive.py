#!/usr/bin/env python3
"""Reads a web archive (or any handheld database) from its layout alone and
prints what it holds as JSON. Written from the layout tables, apart from the
converter's own readers, and strict: an inconsistency is an error.

  read_web_archive.py FILE            the archive's header, documents and links
  read_web_archive.py --pdb FILE      the container only (name, type, records)
"""
import json
import struct
import sys

KIND_NAMES = {2: "vIMG", 3: "HypH", 4: "ImMH", 8: "NVid"}


def cstring(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("latin-1"), end + 1


def read_pdb(raw):
    if len(raw) < 78:
        raise ValueError("shorter than a database header")
    name = raw[0:32].split(b"\0")[0].decode("latin-1")
    app_info_offset, = struct.unpack(">I", raw[52:56])
    type_, creator = raw[60:64].decode("latin-1"), raw[64:68].decode("latin-1")
    count, = struct.unpack(">H", raw[76:78])
    offsets = [struct.unpack(">I", raw[78 + 8 * i:82 + 8 * i])[0] for i in range(count)]
    ends = offsets[1:] + [len(raw)]
    if any(b < a for a, b in zip(offsets, ends)):
        raise ValueError("record offsets go down")
    records = [raw[a:b] for a, b in zip(offsets, ends)]
    app_info = raw[app_info_offset:offsets[0] if offsets else len(raw)] if app_info_offset else None
    return {"name": name, "type": type_, "creator": creator, "records": records, "appinfo": app_info}


def links_of(kind, records):
    """Links of a document's records: hypertext links, or image-map areas
    followed by the image URL."""
    first = records[0]
    if first[0] != 0:
        raise ValueError("record 0 does not start with 0")
    block = first[2:]
    links = []
    if len(block) >= 2:
        n, = struct.unpack(">H", block[0:2])
        pos = 2 + n * (6 if kind == "HypH" else 8)
        for _ in range(n):
            text, pos = cstring(block, pos)
            links.append(text)
    if kind == "ImMH":
        links.append(cstring(records[1], 0)[0])
    return links


def check_hypertext_sections(first):
    """The sections of a hypertext's record 0 ([0, k], then the link block):
    link section (count, entries, URLs, base, title, pad to an even length),
    anchor section (count, offsets, names, pad), control section (count,
    entries, data entries). Each 16-bit field lies on an even offset of the
    record, and the sections end with the record; one that would begin
    where the record ends is absent."""
    pos = 2

    def u16(what):
        nonlocal pos
        if pos % 2:
            raise ValueError("%s at odd offset %d" % (what, pos))
        if pos + 2 > len(first):
            raise ValueError("%s past the record" % what)
        value, = struct.unpack(">H", first[pos:pos + 2])
        pos += 2
        return value

    def strings(count, what):
        nonlocal pos
        for _ in range(count):
            pos = cstring(first, pos)[1]

    def pad(since, what):
        nonlocal pos
        if (pos - since) % 2:
            if first[pos:pos + 1] != b"\0":
                raise ValueError("no pad byte after %s" % what)
            pos += 1

    n = u16("link count")
    pos += 6 * n
    strings(n + 2, "link URLs, base and title")
    pad(2, "the link section")
    if pos == len(first):
        return
    m = u16("anchor count")
    pos += 4 * m
    names = pos
    strings(m, "anchor names")
    pad(names, "the anchor names")
    if pos == len(first):
        return
    k = u16("control count")
    pos += 12 * k
    for _ in range(k):
        size = u16("form data entry size")
        if size < 2:
            raise ValueError("form data entry of %d bytes" % size)
        pos += size - 2
    if pos != len(first):
        raise ValueError("sections end at %d in a record of %d bytes" % (pos, len(first)))


def read_archive(raw):
    pdb = read_pdb(raw)
    if pdb["type"] != "WebA" or pdb["creator"] != "View":
        raise ValueError("not a web archive")
    records = pdb["records"]
    header = records[0]
    if header[0:4] != b"\0\0\0\0":
        raise ValueError("header does not start with 4 zero bytes")
    counts = list(struct.unpack(">4I", header[4:20]))
    start, end = cstring(header, 20)
    if end != len(header):
        raise ValueError("bytes after the start link")
    prefix = "weba://" + pdb["name"] + "?"
    documents = []
    g = 1
    while g < len(records):
        directory = records[g]
        kind_code, count = struct.unpack(">HH", directory[0:4])
        link, end = cstring(directory, 4)
        if end != len(directory) or link != prefix + str(g):
            raise ValueError("directory record %d links to %r" % (g, link))
        kind = KIND_NAMES[kind_code]
        body = records[g + 1:g + 1 + count]
        if len(body) != count:
            raise ValueError("directory record %d announces too many records" % g)
        doc = {"g": g, "kind": kind, "records": [r.hex() for r in body]}
        if kind in ("HypH", "ImMH"):
            doc["links"] = links_of(kind, body)
        if kind == "HypH" and len(body[0]) > 2:
            check_hypertext_sections(body[0])
        documents.append(doc)
        g += 1 + count
    by_kind = [sum(d["kind"] == k for d in documents) for k in ("HypH", "ImMH", "vIMG", "NVid")]
    if by_kind != counts:
        raise ValueError("counts %r, documents %r" % (counts, by_kind))
    directories = {d["g"] for d in documents}
    for d in documents:
        for link in d.get("links", []):
            if link.startswith("weba://") and (not link.startswith(prefix) or int(link[len(prefix):]) not in directories):
                raise ValueError("archive link %r leads nowhere" % link)
    if start and (not start.startswith(prefix) or int(start[len(prefix):]) not in directories):
        raise ValueError("start link %r leads nowhere" % start)
    return {"name": pdb["name"], "counts": counts, "start": start or None, "documents": documents,
            "record_count": len(records), "header_size": len(header)}


def main():
    args = sys.argv[1:]
    container_only = args and args[0] == "--pdb"
    path = args[-1]
    with open(path, "rb") as f:
        raw = f.read()
    if container_only:
        pdb = read_pdb(raw)
        out = {k: v for k, v in pdb.items() if k not in ("records", "appinfo")}
        out["records"] = [r.hex() for r in pdb["records"]]
        out["appinfo"] = pdb["appinfo"].hex() if pdb["appinfo"] is not None else None
        print(json.dumps(out))
    else:
        print(json.dumps(read_archive(raw)))


if __name__ == "__main__":
    main()

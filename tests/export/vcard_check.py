#!/usr/bin/python3
# Reads every .vcf file below a folder with python3-vobject and prints a JSON report: for each
# file (path relative to the folder) its cards' fields, and the physical lines longer than 75
# octets. Used by the contact export tests as a reader independent of the program's own.
import base64
import json
import os
import sys

import vobject


def values(card, name):
    return [c for c in card.contents.get(name, [])]


def types(prop):
    out = []
    for t in prop.params.get("TYPE", []):
        out.extend(x.lower() for x in t.split(","))
    return sorted(out)


def card_report(card):
    n = card.n.value if "n" in card.contents else None
    report = {
        "fn": card.fn.value if "fn" in card.contents else None,
        "n": [n.family, n.given, n.additional, n.prefix, n.suffix] if n else None,
        "nickname": card.nickname.value if "nickname" in card.contents else None,
        "org": list(card.org.value) if "org" in card.contents else None,
        "title": card.title.value if "title" in card.contents else None,
        "emails": [e.value for e in values(card, "email")],
        "tels": [[t.value, types(t)] for t in values(card, "tel")],
        "urls": [[u.value, types(u)] for u in values(card, "url")],
        "adrs": [{"street": a.value.street, "city": a.value.city, "region": a.value.region,
                  "code": a.value.code, "country": a.value.country, "types": types(a)}
                 for a in values(card, "adr")],
        "bday": card.bday.value if "bday" in card.contents else None,
        "anniversary": card.contents["x-anniversary"][0].value if "x-anniversary" in card.contents else None,
        "note": card.note.value if "note" in card.contents else None,
        "categories": list(card.categories.value) if "categories" in card.contents else None,
        "photo": None,
        "names": sorted(card.contents.keys()),
    }
    if "photo" in card.contents:
        p = card.photo.value
        report["photo"] = base64.b64encode(p if isinstance(p, bytes) else p.encode("latin-1")).decode()
    return report


def main():
    root = sys.argv[1]
    out = {}
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                raw = f.read()
            text = raw.decode("utf-8")
            cards = [card_report(c) for c in vobject.readComponents(text)]
            long_lines = [l for l in raw.split(b"\r\n") if len(l) > 75]
            out[os.path.relpath(path, root)] = {"cards": cards, "long_lines": len(long_lines),
                                                "bare_lf": raw.replace(b"\r\n", b"").count(b"\n")}
    json.dump(out, sys.stdout, sort_keys=True)


if __name__ == "__main__":
    main()

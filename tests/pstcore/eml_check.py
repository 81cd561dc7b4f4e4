#!/usr/bin/python3
"""Independent check of assembled RFC 822 text.

Usage: eml_check.py EXPECTED.json

EXPECTED.json lists messages: {"file": path of the .eml, "strict": bool, "message": M} where M is
{"subject": str, "from": str|null, "to": [addr], "to_count": n, "cc": [addr], "cc_count": n,
 "attachments": null | [{"filename": str|null, "type": str, "b64": str} | {"embedded": M}],
 "content": {"type": str, "b64": str (PKCS #7 only)} (signed and PKCS #7 messages only)}
(attachments null for signed and PKCS #7 messages, whose content is written as stored).
Attachments are listed in the order the text holds them (inline images of the HTML body first).

Each file is parsed with Python's own email package (policy default) and compared: subject,
sender and recipient addresses, the parts and the decoded bytes of every attachment, recursing
into embedded messages. Strict messages must parse without any defect. Prints one line per
failure and exits 1 when there was any.
"""
import base64
import email
import email.policy
import json
import sys

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def addresses(msg, field):
    header = msg[field]
    if header is None:
        return []
    return list(header.addresses)


def leaves(part):
    """The leaf parts in text order; an embedded message is one leaf."""
    if part.get_content_type() == "message/rfc822":
        yield part
    elif part.is_multipart():
        for p in part.iter_parts():
            yield from leaves(p)
    else:
        yield part


def defects_of(msg):
    found = list(msg.defects)
    for name, value in msg.items():
        found.extend(getattr(value, "defects", []))
    for p in msg.iter_parts() if msg.is_multipart() else []:
        if p.get_content_type() != "message/rfc822":
            found.extend(defects_of(p))
    return found


def check(where, msg, want, strict):
    subject = msg["subject"]
    if (subject or "") != want["subject"]:
        fail(where, f"subject {subject!r} != {want['subject']!r}")
    if want.get("from") is not None:
        got = [a.addr_spec for a in addresses(msg, "from")]
        if got != [want["from"]]:
            fail(where, f"from {got!r} != {[want['from']]!r}")
    for field in ("to", "cc"):
        got = addresses(msg, field)
        if len(got) != want[field + "_count"]:
            fail(where, f"{field} has {len(got)} addresses, want {want[field + '_count']}")
        specs = [a.addr_spec for a in got]
        for addr in want[field]:
            if addr not in specs:
                fail(where, f"{field} lacks {addr!r} (has {specs!r})")
    if strict:
        d = defects_of(msg)
        if d:
            fail(where, f"defects {d!r}")

    if want["attachments"] is None:  # signed or PKCS #7 content: stored as it came
        check_content(where, msg, want.get("content"))
        return
    parts = list(leaves(msg))
    if not parts:
        fail(where, "no parts")
        return
    body, rest = parts[0], parts[1:]
    if body.get_content_maintype() != "text":
        fail(where, f"first part is {body.get_content_type()}, not text")
    else:
        try:
            body.get_content()
        except Exception as e:  # noqa: BLE001 - any decoding error is a failure
            fail(where, f"body does not decode: {e}")
    atts = want["attachments"]
    if len(rest) != len(atts):
        fail(where, f"{len(rest)} attachment parts, want {len(atts)}")
        return
    for i, (part, a) in enumerate(zip(rest, atts)):
        w = f"{where} part {i + 2}"
        if "embedded" in a:
            if part.get_content_type() != "message/rfc822":
                fail(w, f"type {part.get_content_type()} is not message/rfc822")
                continue
            inner = part.get_content()
            check(w, inner, a["embedded"], strict)
            continue
        if part.get_content_type() != a["type"].lower():
            fail(w, f"type {part.get_content_type()} != {a['type']}")
        if a.get("filename") is not None and part.get_filename() != a["filename"]:
            fail(w, f"filename {part.get_filename()!r} != {a['filename']!r}")
        data = part.get_payload(decode=True)
        if data != base64.b64decode(a["b64"]):
            fail(w, f"decoded bytes differ ({len(data or b'')} bytes)")


def check_content(where, msg, want):
    """Signed content is a multipart/signed entity of the signed part and the signature; PKCS #7
    content is one part whose decoded bytes are the stored blob."""
    if want is None:
        return
    if msg.get_content_type() != want["type"]:
        fail(where, f"content type {msg.get_content_type()} != {want['type']}")
        return
    if want["type"] == "multipart/signed":
        parts = msg.get_payload() if msg.is_multipart() else []
        types = [p.get_content_type() for p in parts]
        if len(parts) != 2 or not types[1].endswith("pkcs7-signature"):
            fail(where, f"signed parts {types!r}")
    elif "b64" in want and msg.get_payload(decode=True) != base64.b64decode(want["b64"]):
        fail(where, "content bytes differ from the stored blob")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        expected = json.load(f)
    for entry in expected["messages"]:
        with open(entry["file"], "rb") as f:
            msg = email.message_from_binary_file(f, policy=email.policy.default)
        check(entry["file"], msg, entry["message"], entry.get("strict", False))
    for line in failures:
        print(line)
    print(f"{len(expected['messages'])} messages checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

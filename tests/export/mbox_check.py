#!/usr/bin/python3
"""Reads back the mbox files of an export, as independent readers see them.

    mbox_check.py ROOT [--mutt] [--pst FILE --pstdump PSTDUMP]

Prints one JSON object:
  "files":  {relative path: {"count": n, "mutt": n (with --mutt), "messages": [...]}}, each message
            {"from": the separator line without "From ", "subject": decoded, "nid": int or null,
             "type": content type, "body": text of the first text part (decoded),
             "sender", "to": the From and To headers (decoded),
             "date": the Date header as email.utils parses it (ISO 8601; null when it cannot),
             "attachments": [sha256 of each attachment's decoded bytes],
             "charset": the charset parameter of that text part (lower case) or null,
             "parts": [{"type", "within": [content types of the multiparts around it, outermost
                        first], "filename": decoded, "name": Content-Type's name decoded, "content_id", "cte", "defects": [names],
                        "registry_filename": Content-Disposition's filename as the header registry
                        (policy default) decodes it, "disposition_defects": [names of the defects the
                        header registry finds in Content-Disposition],
                        "fields": [field names of each block, for message/delivery-status and
                        message/disposition-notification],
                        "message": {"subject", "type", "body", "parts"} of the message a
                        message/rfc822 part carries}] for every leaf part,
             "matches_pstdump": true/false (with --pst)}
  "stray":  names of files below ROOT that are no .mbox file (left-over temporary files)
Python's mailbox.mbox does not undo mboxrd quoting: a body line "From x" reads ">From x".
"""
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import mailbox


def decoded(value):
    if value is None:
        return None
    return str(email.header.make_header(email.header.decode_header(str(value))))


def attachment_hashes(msg):
    out = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_filename() is None and part.get_content_disposition() != "attachment":
            continue
        payload = part.get_payload(decode=True) or b""
        out.append(hashlib.sha256(payload).hexdigest())
    return out


def content_type_name(part):
    """The name parameter of Content-Type as a mail reader decodes it (encoded words too)."""
    raw = part.get("Content-Type")
    if raw is None:
        return None
    header = email.policy.default.header_fetch_parse("Content-Type", str(raw))
    return header.params.get("name")


def registry_header(part, field):
    """The header `field` of part as the header registry (policy default) parses it, or None."""
    raw = part.get(field)
    if raw is None:
        return None
    return email.policy.default.header_fetch_parse(field, str(raw))


def leaf_parts(part, within=()):
    if part.is_multipart() and part.get_content_maintype() == "multipart":
        out = []
        for sub in part.get_payload():
            out += leaf_parts(sub, within + (part.get_content_type(),))
        return out
    entry = {
        "type": part.get_content_type(),
        "within": list(within),
        "filename": part.get_filename(),
        "name": content_type_name(part),
        "content_id": part.get("Content-ID"),
        "cte": part.get("Content-Transfer-Encoding"),
        "defects": [type(d).__name__ for d in part.defects],
    }
    disposition = registry_header(part, "Content-Disposition")
    entry["registry_filename"] = disposition.params.get("filename") if disposition is not None else None
    entry["disposition_defects"] = [type(d).__name__ for d in disposition.defects] if disposition is not None else []
    if part.get_content_type() == "message/rfc822":
        carried = part.get_payload()
        inner = carried[0] if isinstance(carried, list) and carried else None
        entry["message"] = None if inner is None else {
            "subject": decoded(inner["Subject"]),
            "type": inner.get_content_type(),
            "body": first_text(inner),
            "parts": leaf_parts(inner),
        }
    if part.get_content_type() in ("message/delivery-status", "message/disposition-notification"):
        blocks = part.get_payload()
        entry["fields"] = [list(b.keys()) for b in blocks] if isinstance(blocks, list) else None
        entry["defects"] += [type(d).__name__ for b in (blocks if isinstance(blocks, list) else [])
                             for d in b.defects]
    return [entry]


def parsed_date(msg):
    value = msg.get("Date")
    if value is None:
        return None
    try:
        return email.utils.parsedate_to_datetime(str(value)).isoformat()
    except (TypeError, ValueError):
        return None


# Labels of the WHATWG Encoding Standard that mail readers know and Python's codecs lack, or read
# with fewer characters than the standard gives them (its EUC-KR is windows-949).
WHATWG_LABELS = {"windows-874": "cp874", "euc-kr": "cp949"}


def first_text_part(msg):
    for part in msg.walk():
        if part.get_content_maintype() == "text" and part.get_filename() is None:
            return part
    return None


def first_text(msg):
    part = first_text_part(msg)
    if part is None:
        return ""
    payload = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "utf-8"
    return payload.decode(WHATWG_LABELS.get(charset, charset), "replace")


def nid_of(msg):
    value = msg.get("X-DirEderore-NID")
    try:
        return int(str(value), 16) if value else None
    except ValueError:
        return None


def mutt_count(path):
    """The number of messages mutt finds in `path`, counted by piping each one to a command."""
    if os.path.getsize(path) == 0:
        return 0  # nothing to find; mutt would wait at its index
    with tempfile.TemporaryDirectory() as home:
        counter = os.path.join(home, "count")
        open(counter, "w").close()
        os.mkdir(os.path.join(home, "Mail"))  # else mutt asks whether to make it, eating the keys below
        push = "<tag-pattern>~A<enter><tag-prefix><pipe-entry>cat > /dev/null; echo x >> %s<enter><exit>" % counter
        args = ["mutt", "-n", "-F", "/dev/null", "-R", "-f", path,
                "-e", "set pipe_split=yes pipe_decode=no wait_key=no",
                "-e", "push '%s'" % push]
        env = dict(os.environ, HOME=home, TERM="xterm", LANG="C.UTF-8")
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvpe("mutt", args, env)
            finally:
                os._exit(127)
        # Where mutt finds no message to tag, it beeps and drops the rest of the pushed keys: it
        # is then stopped after a while, and the count stays what it piped by then.
        deadline = time.time() + 20
        status = None
        while True:
            if time.time() > deadline:
                os.kill(pid, 9)
                _, status = os.waitpid(pid, 0)
                break
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                try:
                    if not os.read(fd, 65536):
                        break
                except OSError:
                    break
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            status = None
        if status is None:
            _, status = os.waitpid(pid, 0)
        os.close(fd)
        with open(counter) as f:
            return sum(1 for line in f if line.strip() == "x")


def pstdump_hashes(pstdump, pst, nid, cache):
    if nid not in cache:
        text = subprocess.run([pstdump, "--eml", str(nid), pst], capture_output=True, check=True).stdout
        cache[nid] = attachment_hashes(email.message_from_bytes(text, policy=email.policy.compat32))
    return cache[nid]


def main():
    args = sys.argv[1:]
    root = args[0]
    use_mutt = "--mutt" in args
    pst = args[args.index("--pst") + 1] if "--pst" in args else None
    pstdump = args[args.index("--pstdump") + 1] if "--pstdump" in args else None
    report = {"files": {}, "stray": []}
    cache = {}
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if not name.endswith(".mbox") or os.path.islink(path):
                report["stray"].append(rel)
                continue
            box = mailbox.mbox(path, create=False)
            messages = []
            for msg in box:
                text_part = first_text_part(msg)
                entry = {
                    "from": msg.get_from(),
                    "subject": decoded(msg["Subject"]),
                    "sender": decoded(msg["From"]),
                    "to": decoded(msg["To"]),
                    "headers": sorted(set(k.lower() for k in msg.keys())),
                    "nid": nid_of(msg),
                    "type": msg.get_content_type(),
                    "body": first_text(msg),
                    "charset": text_part.get_content_charset() if text_part is not None else None,
                    "date": parsed_date(msg),
                    "attachments": attachment_hashes(msg),
                    "parts": leaf_parts(msg),
                }
                if pst and entry["nid"] is not None:
                    entry["matches_pstdump"] = entry["attachments"] == pstdump_hashes(pstdump, pst, entry["nid"], cache)
                messages.append(entry)
            box.close()
            result = {"count": len(messages), "messages": messages}
            if use_mutt:
                result["mutt"] = mutt_count(path)
            report["files"][rel] = result
    json.dump(report, sys.stdout)


if __name__ == "__main__":
    main()

"""Reads a file of JSON texts, one per line, with the standard json module and prints what it
read: for each line one row per member (or one row with an empty key for a value that is no
object), as key<TAB>kind<TAB>payload, and an empty row after each line.
kinds: s = text (payload: UTF-8 bytes in hex), i = integer, f = float (repr), b = 0/1, n = null,
j = object or array (payload: json.dumps, compact, ASCII)."""
import json
import sys


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def row(key, value):
    if isinstance(value, bool):
        return key, "b", "1" if value else "0"
    if value is None:
        return key, "n", ""
    if isinstance(value, int):
        return key, "i", str(value)
    if isinstance(value, float):
        return key, "f", repr(value)
    if isinstance(value, str):
        return key, "s", value.encode("utf-8").hex()
    return key, "j", json.dumps(value, separators=(",", ":"), ensure_ascii=True)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line:
                continue
            value = json.loads(line, object_pairs_hook=lambda pairs: dict(pairs), parse_constant=refuse_constant)
            rows = [row(k, v) for k, v in value.items()] if isinstance(value, dict) else [row("", value)]
            for r in rows:
                print("\t".join(r))
            print()


main()

"""Reads an NGP file with the standard json module (rejecting NaN and duplicate-free order kept)
and prints what the tests compare: the top-level keys in file order, the constants, per list its
length and ids, the calibration texts in UTF-8 hex and per measurement its vT and value count."""
import json
import sys


def refuse(name):
    raise ValueError("not JSON: " + name)


raw = open(sys.argv[1], "rb").read()
print("ascii", int(all(b < 128 for b in raw)))
print("layout", int(raw.startswith(b"{\r\n\"file_content\"") and raw.endswith(b"\r\n]\r\n}") and b"\n" not in raw.replace(b"\r\n", b"")))
doc = json.loads(raw.decode("ascii"), object_pairs_hook=lambda pairs: pairs, parse_constant=refuse)
top = dict(doc)
print("keys", ",".join(k for k, _ in doc))
print("file_content", top["file_content"])
print("file_version", top["file_version"])
print("date", top["date"] if isinstance(top["date"], int) else "not-an-integer")
print("system", ",".join(k for k, _ in top["system"]))
for name in ("sets", "sensors", "units", "quantities", "measurements"):
    items = [dict(i) for i in top[name]]
    print(name, len(items), ",".join(str(i.get("id")) for i in items))
for i, text in enumerate(top["ncf_files"]):
    print("ncf", i, text.encode("utf-8").hex())
for i, m in enumerate(top["measurements"]):
    m = dict(m)
    data = [dict(d) for d in m["data"]]
    print("measurement", i, m["vT"], len(data), ",".join("%s/%s" % (d.get("s"), d.get("q")) for d in data))
for q in top["quantities"]:
    q = dict(q)
    print("quantity", q["id"], q["measureLabel"].encode("utf-8").hex(), q.get("sensor_id"), q.get("unit_id"))

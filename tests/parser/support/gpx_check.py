"""Checks a GPX file against the structure of the GPX 1.1 schema that our track uses (root gpx
in the 1.1 namespace with version and creator, one trk with one trkseg, track points with decimal
lat in [-90, 90] and lon in [-180, 180), children ele then time, xsd:dateTime times) and prints
each point as "lat lon ele time" ("-" for no elevation). Exits 1 with the reason on a fault."""
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.topografix.com/GPX/1/1}"
DECIMAL = re.compile(r"^-?\d+(\.\d+)?$")
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")


def fail(why):
    print("FAULT", why)
    sys.exit(1)


root = ET.parse(sys.argv[1]).getroot()
if root.tag != NS + "gpx" or root.get("version") != "1.1" or not root.get("creator"):
    fail("root")
if [c.tag for c in root] != [NS + "trk"]:
    fail("gpx children")
trk = root[0]
if [c.tag for c in trk] != [NS + "trkseg"]:
    fail("trk children")
for p in trk[0]:
    if p.tag != NS + "trkpt" or set(p.keys()) != {"lat", "lon"}:
        fail("trkpt")
    lat, lon = p.get("lat"), p.get("lon")
    if not DECIMAL.match(lat) or not DECIMAL.match(lon) or not -90 <= float(lat) <= 90 or not -180 <= float(lon) < 180:
        fail("position " + lat + " " + lon)
    tags = [c.tag for c in p]
    if tags not in ([NS + "time"], [NS + "ele", NS + "time"]):
        fail("trkpt children")
    ele = p.find(NS + "ele")
    if ele is not None and not DECIMAL.match(ele.text):
        fail("ele " + ele.text)
    time = p.find(NS + "time").text
    if not TIME.match(time):
        fail("time " + time)
    print(lat, lon, ele.text if ele is not None else "-", time)

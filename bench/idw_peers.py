#!/usr/bin/python3
"""Sets the inverse-distance benchmark's survey rows beside scipy and GDAL, interleaved.

    /usr/bin/python3 bench/idw_peers.py build/bench/idw_interpolation_bench

In each round it runs the benchmark once (the 12 strongest samples within 1,000 m and every
sample at power 2, on 1 and 8 threads; the benchmark writes its 5,370 samples to a temporary
file), then the peers on the same samples and the same 500 x 500 grid of cell centres:
scipy.spatial.cKDTree (build, query of the 12 nearest within 1,000 m, weights 1/d^2) with 1
and 8 workers, and gdal_grid invdist (power 2, no smoothing, every sample) with one thread and
with all CPUs (its whole run: start, reading the samples, the grid, the GeoTIFF; GDAL computes
this case in single precision). It prints the min and median of the rounds and the product's ratio to each peer
(peer time / product time: above 1 the product is faster).
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.spatial import cKDTree

SIDE = 10000.0
CELLS = 500


def grid():
    centres = (np.arange(CELLS) + 0.5) * (SIDE / CELLS)
    gx, gy = np.meshgrid(centres, centres)
    return np.column_stack([gx.ravel(), gy.ravel()])


def scipy_nearest(xyz, queries, workers):
    start = time.perf_counter()
    tree = cKDTree(xyz[:, :2])
    d, i = tree.query(queries, k=12, distance_upper_bound=1000.0, workers=workers)
    valid = np.isfinite(d)
    with np.errstate(divide="ignore"):
        w = np.where(valid, 1.0 / np.where(valid, d, 1.0) ** 2, 0.0)
    z = np.where(valid, xyz[np.minimum(i, len(xyz) - 1), 2], 0.0)
    sw = w.sum(axis=1)
    with np.errstate(invalid="ignore", divide="ignore"):
        est = (w * z).sum(axis=1) / sw
    elapsed = time.perf_counter() - start
    return elapsed * 1000.0, est


VRT = """<OGRVRTDataSource>
  <OGRVRTLayer name="samples">
    <SrcDataSource>{csv}</SrcDataSource>
    <GeometryType>wkbPoint</GeometryType>
    <GeometryField encoding="PointFromColumns" x="X" y="Y" z="Z"/>
  </OGRVRTLayer>
</OGRVRTDataSource>
"""


def gdal_every_sample(samples_csv, out_dir, threads):
    out = os.path.join(out_dir, "grid.tif")
    layer = os.path.join(out_dir, "samples.vrt")
    with open(layer, "w") as f:
        f.write(VRT.format(csv=samples_csv))
    command = ["gdal_grid", "-q", "--config", "GDAL_NUM_THREADS", threads, "-zfield", "Z",
               "-a", "invdist:power=2.0:smoothing=0.0",
               "-txe", "0", str(SIDE), "-tye", "0", str(SIDE), "-outsize", str(CELLS), str(CELLS),
               "-ot", "Float64", "-of", "GTiff", layer, out]
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True)
    return (time.perf_counter() - start) * 1000.0


def run_bench(binary, samples_csv):
    env = dict(os.environ, VELKOR_IDW_SAMPLES=samples_csv)
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_min_time=0.01",
         "--benchmark_filter=BM_IdwSurvey(Nearest|EverySample)/"],
        env=env, check=True, capture_output=True, text=True).stdout
    return {b["run_name"].replace("/real_time", ""): b["real_time"] for b in json.loads(out)["benchmarks"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the idw_interpolation_bench program")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    times = {}

    def note(name, ms):
        times.setdefault(name, []).append(ms)

    queries = grid()
    with tempfile.TemporaryDirectory() as tmp:
        samples_csv = os.path.join(tmp, "samples.csv")
        for _ in range(args.rounds):
            for name, ms in run_bench(args.bench, samples_csv).items():
                note(name, ms)
            xyz = np.loadtxt(samples_csv, delimiter=",", skiprows=1)
            for workers in (1, 8):
                note(f"scipy cKDTree, 12 nearest within 1000 m, {workers} workers",
                     scipy_nearest(xyz, queries, workers)[0])
            note("gdal_grid invdist power 2, one thread", gdal_every_sample(samples_csv, tmp, "1"))
            note("gdal_grid invdist power 2, all CPUs", gdal_every_sample(samples_csv, tmp, "ALL_CPUS"))

    print(f"load average {os.getloadavg()[0]:.1f}; {args.rounds} rounds, min / median ms")
    for name, values in times.items():
        print(f"  {name}: {min(values):.0f} / {statistics.median(values):.0f}")
    pairs = [("BM_IdwSurveyNearest/1", "scipy cKDTree, 12 nearest within 1000 m, 1 workers"),
             ("BM_IdwSurveyNearest/8", "scipy cKDTree, 12 nearest within 1000 m, 8 workers"),
             ("BM_IdwSurveyEverySample/1", "gdal_grid invdist power 2, one thread"),
             ("BM_IdwSurveyEverySample/8", "gdal_grid invdist power 2, all CPUs")]
    for product, peer in pairs:
        if product in times and peer in times:
            ratio = statistics.median(times[peer]) / statistics.median(times[product])
            best = min(times[peer]) / min(times[product])
            print(f"  {product} against {peer}: {ratio:.2f}x (medians), {best:.2f}x (mins)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

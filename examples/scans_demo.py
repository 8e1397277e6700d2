"""What difrak_scans is for, on the samples of examples/data: every file read with its scans and
metadata, the silicon pattern drawn on 2θ with its Kα1/Kα2 doublets and on Q, the map drawn as
an image, exports for GSAS-II and TOPAS read back, a DataFrame and a Parquet table, and the
difrak command on the samples.

Writes examples/scans_demo.png, examples/map.png and examples/samples.png."""

from __future__ import annotations

import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

import difrak_scans

HERE = Path(__file__).resolve().parent
DATA = HERE / "data"
# Silicon's strongest reflections at Cu Kα1 (hkl, 2θ): where make_samples.py puts them.
REFLECTIONS = {"111": 28.442, "220": 47.302, "311": 56.122, "400": 69.129, "331": 76.375, "422": 88.029}


def read_all() -> None:
    print("== every sample, read by contents")
    for m in difrak_scans.read_many(DATA):
        print(f"{Path(m.source or '').name:20} {m!r}")
        for scan in m.scans[:2]:
            print(f"{'':20}   {scan!r}")
        if len(m) > 2:
            print(f"{'':20}   ... {len(m) - 2} more scans")
        for line in m.warnings():
            print(f"{'':20}   warning: {line}")
    print()


def draw_pattern() -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    m = difrak_scans.read(DATA / "sample.xye")
    scan = m[0]
    figure, (whole, doublet, on_q) = plt.subplots(3, 1, figsize=(9, 10), layout="constrained")
    whole.plot(scan.x, scan.y, lw=0.7, color="tab:blue")
    for hkl, angle in REFLECTIONS.items():
        top = float(scan.between(angle - 0.3, angle + 0.3).y.max())
        whole.annotate(hkl, (angle, top), xytext=(0, 4), textcoords="offset points", ha="center", fontsize=8)
    whole.set_xlabel("2θ (°)")
    whole.set_ylabel("intensity (counts)")
    whole.set_title(f"silicon powder, Cu Kα (λ = {scan.meta['wavelength']} Å): {m.format} sample", fontsize=10)
    whole.margins(x=0)

    # The 422 doublet: Kα1 and Kα2 (half as strong) apart by 2 tan θ Δλ/λ.
    part = scan.between(87.4, 88.9)
    doublet.errorbar(part.x, part.y, yerr=part.e, fmt="o", ms=2.5, lw=0.6, color="tab:blue", label="counts ± √counts")
    ka2 = np.degrees(2 * np.arcsin(1.544426 / 1.540598 * np.sin(np.radians(REFLECTIONS["422"] / 2))))
    for angle, name in ((REFLECTIONS["422"], "Kα1"), (ka2, "Kα2")):
        doublet.axvline(angle, color="tab:red", lw=0.8, ls="--")
        doublet.annotate(name, (angle, 0.95), xycoords=("data", "axes fraction"), ha="center", fontsize=8)
    doublet.set_xlabel("2θ (°)")
    doublet.set_ylabel("intensity (counts)")
    doublet.set_title("Si 422: the Kα1/Kα2 doublet", fontsize=10)
    doublet.legend(fontsize=8, loc="upper left", frameon=False)

    q = scan.to("q")
    on_q.plot(q.x, q.y, lw=0.7, color="tab:green")
    on_q.set_xlabel("Q (Å⁻¹)")
    on_q.set_ylabel("intensity (counts)")
    on_q.set_title("the same scan on Q = 4π sin θ / λ", fontsize=10)
    on_q.margins(x=0)
    out = HERE / "scans_demo.png"
    figure.savefig(out, dpi=110)
    plt.close(figure)
    print(f"wrote {out.relative_to(HERE.parent)}")


def draw_map() -> None:
    m = difrak_scans.read(DATA / "sample_map.xrdml")
    figure = difrak_scans.plot(m)  # as `difrak plot` draws it: ω against 2θ, log colours
    out = HERE / "map.png"
    figure.savefig(out, dpi=110)
    print(f"wrote {out.relative_to(HERE.parent)} ({len(m)} scans of {len(m[0])} points, ω against 2θ)")


def export_and_read_back() -> None:
    print("\n== exports for refinement programs, read back")
    m = difrak_scans.read(DATA / "sample_bruker.raw")
    with tempfile.TemporaryDirectory() as folder:
        for name, format in (("si.fxye", "fxye"), ("si_topas.xye", "topas"), ("si.xys", "xys")):
            path = Path(folder) / name
            difrak_scans.write(path, m, format=format, esd="sqrt")
            again = difrak_scans.read(path)
            same = np.array_equal(again[0].y, m[0].y) and np.allclose(again[0].x, m[0].x, rtol=0, atol=1e-9)
            print(f"{format:6} {name:14} {path.stat().st_size:>8,} bytes, read back as {again.format}:"
                  f" {'the same points' if same else 'DIFFERENT points'}")


def tables() -> None:
    print("\n== tables")
    try:
        import pandas  # noqa: F401
    except ImportError:
        print("pandas is not installed: no DataFrame")
        return
    m = difrak_scans.read(DATA / "sample_map.xrdml")
    frame = m.to_pandas()
    print(f"sample_map.xrdml as one long DataFrame, {len(frame):,} rows:")
    print(frame.head(3).to_string())
    try:
        import pyarrow.parquet as pq
    except ImportError:
        print("pyarrow is not installed: no Parquet")
        return
    with tempfile.TemporaryDirectory() as folder:
        points, meta = difrak_scans.to_arrow(difrak_scans.read_many(DATA))
        pq.write_table(points, Path(folder) / "samples.parquet")
        pq.write_table(meta, Path(folder) / "samples_meta.parquet")
        print(f"\nevery sample as Parquet: {points.num_rows:,} points, {meta.num_rows:,} metadata values")
        print(pq.read_schema(Path(folder) / "samples.parquet").to_string(show_schema_metadata=False))
        rows = pq.read_table(Path(folder) / "samples_meta.parquet").to_pandas()
        print(rows[rows["key"] == "wavelength"][["file", "scan", "number"]].head(4).to_string())


def the_command() -> None:
    print("\n== the difrak command on the samples")
    difrak = [sys.executable, "-m", "difrak_scans"]
    with tempfile.TemporaryDirectory() as folder:
        for arguments in (
            ["info", str(DATA / "sample.xrdml")],
            ["convert", str(DATA), "--to", "xye", "--axis", "q", "-o", folder],
            ["plot", str(DATA / "sample.xy"), str(DATA / "sample_map.xrdml"), "--force",
             "-o", str(HERE / "samples.png")],
        ):
            print("$ difrak " + " ".join(Path(a).name if a.startswith("/") else a for a in arguments))
            run = subprocess.run(difrak + arguments, capture_output=True, text=True)
            print((run.stdout + run.stderr).rstrip() or f"(status {run.returncode})")
        written = sorted(p.name for p in Path(folder).iterdir())
        print(f"converted to Q: {len(written)} files, {', '.join(written[:4])} ...")


def main() -> None:
    read_all()
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("matplotlib is not installed: no pictures")
    else:
        draw_pattern()
        draw_map()
    export_and_read_back()
    tables()
    the_command()


if __name__ == "__main__":
    main()

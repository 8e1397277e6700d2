"""difrak_scans on the sample files: what each holds, and one scan drawn on its own axis."""

from __future__ import annotations

from pathlib import Path

import difrak_scans

HERE = Path(__file__).resolve().parent
DATA = HERE / "data"


def main() -> None:
    for path in sorted(DATA.iterdir()):
        try:
            m = difrak_scans.read(path)
        except (OSError, ValueError) as error:
            print(f"{path.name:24} {type(error).__name__}: {error}")
            continue
        print(f"{path.name:24} {m!r}")
        for scan in m:
            print(f"{'':24}   {scan!r}")
        for key, value in m.meta.items():
            print(f"{'':24}   {key}: {value}")

    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no picture")
        return
    m = difrak_scans.read(DATA / "sample.xrdml")
    scan = m[0]
    figure, axes = plt.subplots(figsize=(7, 4))
    axes.plot(scan.x, scan.y, lw=0.8)
    axes.set_xlabel(f"{scan.axis or 'x'} ({scan.unit})" if scan.unit else scan.axis or "x")
    axes.set_ylabel("intensity (counts)")
    title = m.meta.get("sample", "sample.xrdml")
    axes.set_title(f"{title}: {m.format}, λ = {m.meta.get('wavelength', '?')} Å")
    figure.tight_layout()
    out = HERE / "scans_demo.png"
    figure.savefig(out, dpi=120)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()

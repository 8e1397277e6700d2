"""Loads every sample file in examples/data with difrak, prints what each holds, and draws the
powder samples as one waterfall into examples/demo.png when matplotlib is installed (the map's
file is read too: difrak takes its first scan)."""

from __future__ import annotations

from pathlib import Path

import difrak

HERE = Path(__file__).resolve().parent
DATA = HERE / "data"
FIGURE = HERE / "demo.png"


def describe(name: str, pattern: difrak.Pattern) -> None:
    x, y, e = pattern.x, pattern.y, pattern.e  # each access builds a new list: keep them
    print(name)
    print(f"  {'points':<10}{len(x)}")
    if x:
        print(f"  {'x range':<10}{min(x):.4f} .. {max(x):.4f}")
        print(f"  {'y range':<10}{min(y):.4f} .. {max(y):.4f}")
    print(f"  {'e':<10}{'present' if e is not None else 'absent'}")
    print()


# The format each sample file is written in, as the legend names it.
FORMATS = {
    "sample.xy": "xy (two columns)",
    "sample.xye": "xye (with uncertainties)",
    "sample.csv": "CSV",
    "sample_gsas.raw": "GSAS raw",
    "sample_bruker.raw": "Bruker RAW (binary)",
    "sample.xrdml": "XRDML (XML)",
    "sample.rasx": "RASX (ZIP archive)",
}


def format_of(name: str) -> str:
    return FORMATS.get(name, name)


def plot(patterns: dict[str, difrak.Pattern]) -> None:
    """One axes, the samples stacked as a waterfall in the order of FORMATS, bottom to top."""
    try:
        import matplotlib
    except ImportError:
        print("matplotlib is not installed: no figure written")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    order = [name for name in FORMATS if name in patterns]
    data = {name: (patterns[name].x, patterns[name].y, patterns[name].e) for name in order}
    # Each curve sits above the previous one by a third of the tallest curve's height, so peaks
    # of neighbours overlap a little but never hide each other's background.
    tallest = max((max(y) - min(y) for _, y, _ in data.values() if y), default=1.0)
    offset = round(tallest / 3, -1) or 1.0

    figure, ax = plt.subplots(figsize=(10, 6.5))
    colours = plt.get_cmap("tab10").colors
    floor = min((min(y) for _, y, _ in data.values() if y), default=0.0) - offset
    for level, name in enumerate(order):
        x, y, e = data[name]
        shift = level * offset
        colour = colours[level % len(colours)]
        shifted = [v + shift for v in y]
        # Lower curves are drawn in front, each over a white fill that hides the curves behind
        # it: the peaks of one sample cover the background of the next, as in a waterfall.
        front = 2.0 * (len(order) - level)
        ax.fill_between(x, floor, shifted, color="white", linewidth=0, zorder=front - 1)
        if e is not None:
            ax.fill_between(x, [v - s for v, s in zip(shifted, e)], [v + s for v, s in zip(shifted, e)],
                            color=colour, alpha=0.3, linewidth=0, zorder=front - 0.5)
        ax.plot(x, shifted, linewidth=0.8, color=colour, zorder=front, label=f"{format_of(name)}: {name}")
    if data:
        ax.set_xlim(min(min(x) for x, _, _ in data.values() if x), max(max(x) for x, _, _ in data.values() if x))
        ax.set_ylim(bottom=floor + 0.6 * offset)
    ax.set_xlabel("2θ (°)")
    ax.set_ylabel("intensity (counts)")
    ax.set_title(f"Silicon powder, Cu Kα1/Kα2, written in {len(order)} formats and read back with difrak\n"
                 f"(each curve offset by {offset:g} counts from the one below)", fontsize=10)
    # The legend lists the curves top to bottom, as they are stacked.
    handles, labels = ax.get_legend_handles_labels()
    ax.legend(handles[::-1], labels[::-1], title="format: file", fontsize=8, title_fontsize=8,
              loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
    figure.tight_layout()
    figure.savefig(FIGURE, dpi=120)
    plt.close(figure)
    print(f"wrote {FIGURE.relative_to(HERE.parent)}")


def main() -> None:
    patterns = {}
    for path in sorted(p for p in DATA.iterdir() if p.is_file()):
        try:
            pattern = difrak.read(str(path))
        except (OSError, ValueError) as error:
            print(f"{path.name}\n  could not be read: {error}\n")
            continue
        describe(path.name, pattern)
        patterns[path.name] = pattern
    if patterns:
        plot(patterns)


if __name__ == "__main__":
    main()

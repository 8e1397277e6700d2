"""Loads every sample file in examples/data with difrak, prints what each holds, and plots them
all into examples/demo.png when matplotlib is installed."""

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


def plot(patterns: dict[str, difrak.Pattern]) -> None:
    try:
        import matplotlib
    except ImportError:
        print("matplotlib is not installed: no figure written")
        return
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(len(patterns), 1, figsize=(8, 2.2 * len(patterns)),
                                sharex=True, squeeze=False)
    for ax, (name, pattern) in zip(axes[:, 0], patterns.items()):
        e = pattern.e
        if e is None:
            ax.plot(pattern.x, pattern.y, linewidth=0.8)
        else:
            ax.errorbar(pattern.x, pattern.y, yerr=e, linewidth=0.8, elinewidth=0.4)
        ax.set_title(name, fontsize=9, loc="left")
        ax.set_ylabel("intensity")
    axes[-1, 0].set_xlabel("x (2-theta or Q)")
    figure.tight_layout()
    figure.savefig(FIGURE, dpi=100)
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

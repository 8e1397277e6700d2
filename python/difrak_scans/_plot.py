"""Figures of measurements with matplotlib: one panel per axis and unit (2θ, Q and TOF never
share an x axis), maps as images, labels in the field's notation."""

from __future__ import annotations

import os
from collections.abc import Iterable, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Final, Literal, Union

import numpy as np

from ._labels import axis_label, intensity_label
from ._maps import Map, as_map

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

    from ._model import Measurement, Scan

# Scans that share their positions but have no stepped axis are drawn as an image over their
# numbers from this many on; fewer are drawn as lines (six GSAS banks of one time map).
MAP_MIN_UNSTEPPED: Final = 10
# A panel with more lines than this has no legend; its lines are coloured along a colour map.
LEGEND_MAX: Final = 12
PANEL_HEIGHT: Final = 3.4
Offset = Union[float, Literal["auto"], None]


@dataclass
class Curve:
    name: str
    scan: Scan
    y_unit: object  # the scan's y_unit, else its file's (column files state it once)


@dataclass
class Panel:
    axis: str | None
    unit: str | None
    curves: list[Curve] = field(default_factory=list)


@dataclass
class Image:
    name: str
    measurement: Measurement
    map: Map


def layout(items: Sequence[tuple[str, Measurement]]) -> tuple[list[Panel], list[Image]]:
    """The line panels (one per axis and unit, in order of first appearance) and the maps."""
    panels: dict[tuple[str | None, str | None], Panel] = {}
    images: list[Image] = []
    for name, m in items:
        found = as_map(m)
        if found is not None and (found.step_axis != "scan" or len(m) >= MAP_MIN_UNSTEPPED):
            images.append(Image(name, m, found))
            continue
        for index, scan in enumerate(m):
            key = (scan.axis, scan.unit)
            panel = panels.setdefault(key, Panel(scan.axis, scan.unit))
            y_unit = scan.meta.get("y_unit", m.meta.get("y_unit"))
            panel.curves.append(Curve(name if len(m) == 1 else f"{name} [{index}]", scan, y_unit))
    return list(panels.values()), images


def figure(
    items: Sequence[tuple[str, Measurement]],
    *,
    offset: Offset = None,
    log: bool = False,
    xlim: tuple[float, float] | None = None,
) -> Figure:
    """A figure of the measurements (display name, measurement): a panel per axis and unit for
    lines, one per map. ``offset`` stacks the lines of a panel (a waterfall): by that many
    intensity units, a factor on a log scale, or ``"auto"``. ``log`` puts line intensities on a
    log scale (maps always use one). ``xlim`` limits every panel's x axis."""
    from matplotlib.figure import Figure

    panels, images = layout(items)
    count = max(len(panels) + len(images), 1)
    fig = Figure(figsize=(9.5, 0.6 + PANEL_HEIGHT * count), layout="constrained")
    axes_list = fig.subplots(count, 1, squeeze=False)[:, 0]
    for axes, panel in zip(axes_list, panels):
        _draw_lines(axes, panel, offset, log)
    for axes, image in zip(axes_list[len(panels):], images):
        _draw_map(fig, axes, image)
    if not panels and not images:
        axes_list[0].text(0.5, 0.5, "nothing to draw", ha="center", va="center", transform=axes_list[0].transAxes)
    if xlim is not None:
        for axes in axes_list:
            axes.set_xlim(*xlim)
    return fig


def _offset_step(panel: Panel, offset: Offset, log: bool) -> float:
    if offset is None:
        return 1.0 if log else 0.0
    if offset != "auto":
        return float(offset)
    if log:
        return 10.0
    spans = [float(np.ptp(c.scan.y)) for c in panel.curves if len(c.scan)]
    return max(spans, default=1.0) / 3 or 1.0


def _draw_lines(axes: Axes, panel: Panel, offset: Offset, log: bool) -> None:
    import matplotlib

    step = _offset_step(panel, offset, log)
    many = len(panel.curves) > LEGEND_MAX
    colours = matplotlib.colormaps["viridis"](np.linspace(0, 0.9, len(panel.curves))) if many else None
    for level, curve in enumerate(panel.curves):
        y = np.asarray(curve.scan.y, dtype=np.float64)
        if log:
            y = np.where(y > 0, y, np.nan) * step**level
        else:
            y = y + step * level
        colour = colours[level] if colours is not None else None
        axes.plot(curve.scan.x, y, lw=0.8, color=colour, label=curve.name)
    if log:
        axes.set_yscale("log")
    axes.set_xlabel(axis_label(panel.axis, panel.unit))
    ylabel = intensity_label({c.y_unit for c in panel.curves})
    if offset is not None and len(panel.curves) > 1:
        ylabel += f", each ×{step:g} the one below" if log else f", each +{step:g} above the one below"
    axes.set_ylabel(ylabel)
    if many:
        axes.set_title(f"{len(panel.curves)} scans, first to last from dark to light", fontsize="small")
    elif panel.curves:
        axes.legend(fontsize="small", frameon=False)
    axes.margins(x=0)


def _draw_map(fig: Figure, axes: Axes, image: Image) -> None:
    import matplotlib
    from matplotlib.colors import LogNorm

    found = image.map
    y = np.where(found.y > 0, found.y, np.nan)
    positive = y[np.isfinite(y)]
    cmap = matplotlib.colormaps["viridis"].with_extremes(bad=matplotlib.colormaps["viridis"](0.0))
    norm = LogNorm(vmin=float(positive.min()), vmax=float(positive.max())) if positive.size else None
    mesh = axes.pcolormesh(found.x, found.steps, y, shading="nearest", cmap=cmap, norm=norm, rasterized=True)
    first = image.measurement[0]
    axes.set_xlabel(axis_label(first.axis, first.unit))
    axes.set_ylabel(axis_label(found.step_axis, found.step_unit))
    axes.set_title(f"{image.name}: {len(image.measurement)} scans", fontsize="small")
    bar = fig.colorbar(mesh, ax=axes)
    m = image.measurement
    bar.set_label(intensity_label({s.meta.get("y_unit", m.meta.get("y_unit")) for s in m}) + ", log scale")


def plot(
    measurements: Measurement | Iterable[Measurement],
    *,
    offset: Offset = None,
    log: bool = False,
    xlim: tuple[float, float] | None = None,
) -> Figure:
    """A matplotlib figure of one or more measurements, as ``difrak plot`` draws it: a panel per
    axis and unit for the lines (2θ, Q and TOF never share an x axis), one image per map (scans
    that share their positions, over the axis stepped between them), labels in the field's
    notation (``2θ (°)``, ``Q (Å⁻¹)``, ``intensity (counts/s)``). ``offset`` stacks each
    panel's lines (a waterfall) by that many intensity units, by that factor with ``log``, or
    by a fitting step with ``"auto"``; ``log`` puts line intensities on a log scale (maps always
    use one); ``xlim`` limits every x axis. Lines are named by their measurement's ``source``.
    Save it with ``figure.savefig(path)``. Needs matplotlib."""
    from ._model import Measurement

    listed = [measurements] if isinstance(measurements, Measurement) else list(measurements)
    items = [(os.path.basename(m.source) if m.source else f"measurement {i}", m) for i, m in enumerate(listed)]
    return figure(items, offset=offset, log=log, xlim=xlim)


def image_formats() -> dict[str, str]:
    """The image formats matplotlib writes: extension -> description."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    formats: dict[str, str] = FigureCanvasAgg(Figure()).get_supported_filetypes()
    return formats

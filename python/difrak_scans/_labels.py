"""Axes and intensities in the notation of the field, for plots: ``2θ (°)``, ``Q (Å⁻¹)``,
``d (Å)``, ``TOF (µs)``, ``intensity (counts/s)``."""

from __future__ import annotations

from typing import Any, Final

_SYMBOLS: Final = {
    "2theta": "2θ", "omega": "ω", "theta": "θ", "chi": "χ", "phi": "φ", "psi": "ψ", "q": "Q",
    "d": "d", "tof": "TOF", "energy": "E", "x": "x", "y": "y", "z": "z", "time": "t",
    "temperature": "T", "scan": "scan",
}  # fmt: skip
_UNITS: Final = {
    "deg": "°", "rad": "rad", "1/A": "Å⁻¹", "1/nm": "nm⁻¹", "A": "Å", "nm": "nm", "mm": "mm",
    "us": "µs", "ms": "ms", "s": "s", "K": "K", "keV": "keV", "eV": "eV",
}  # fmt: skip
_Y_UNITS: Final = {"counts": "counts", "cps": "counts/s"}


def symbol(axis: str | None) -> str:
    """The axis's symbol (``2θ``, ``Q``...); ``x`` where the axis is unknown."""
    if axis is None:
        return "x"
    return _SYMBOLS.get(axis, axis)


def axis_label(axis: str | None, unit: str | None) -> str:
    """``2θ (°)``, ``Q (Å⁻¹)``; the symbol alone where the unit is unknown."""
    if unit is None:
        return symbol(axis)
    return f"{symbol(axis)} ({_UNITS.get(unit, unit)})"


def intensity_label(y_units: set[Any]) -> str:
    """``intensity (counts)`` or ``intensity (counts/s)`` when the scans agree on their
    ``y_unit``; ``intensity`` otherwise."""
    if len(y_units) == 1:
        (unit,) = y_units
        if unit in _Y_UNITS:
            return f"intensity ({_Y_UNITS[unit]})"
    return "intensity"

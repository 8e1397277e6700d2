"""The ``difrak`` command: information on, conversion and plots of batches of diffraction files.

    difrak info FILE... [--json]
    difrak convert FILE... --to xy|xye|csv|fxye|gsa|topas|xys|pdcif|parquet [-o FILE|DIR|-]
                   [--axis 2theta|q|d] [--per-second] [--esd sqrt] [--force]
    difrak plot FILE... -o out.png [--axis 2theta|q|d] [--per-second] [--offset [STEP]] [--log]
                [--xlim LO HI]

Every command takes ``--format NAME`` (read every file as that format instead of detecting it),
``--jobs N`` (files read in parallel), ``--strict`` (a truncated or aborted scan fails its file;
without it, a warning line) and ``--skip-unknown`` (files named on the command line that no
reader claims are listed apart instead of failing).

FILE is a file, a folder or a glob pattern. Folders (and the folders a pattern matches) are walked
for the files some reader claims by their contents or names, also inside gzip, bz2 and xz
streams; the others are passed over and counted (``--skip-unknown`` lists them). A folder with
none says so and the status is 1.

``convert`` writes each scan to a file of its own in the formats that hold one scan (numbered
``.scanN`` where a file has several), and each input to one file in fxye, gsa and pdcif (a bank
or data block per scan); see ``difrak_scans.write``. Output names keep the inputs' paths below
the folder they have in common, so that no two outputs of a batch share a name. ``-o FILE`` (a
name with an extension) names the output of one input, ``-o -`` writes one text output to
standard output; ``-o DIR`` (an existing folder, a name ending with ``/`` or without an
extension), or several inputs, write into a folder. Parquet is two tables: ``NAME.parquet`` (file, scan,
axis, unit, x, y, e, wavelength) and ``NAME_meta.parquet`` (file, scan, key, value, number).

A file that fails does not stop the batch: it is listed at the end with its error and the exit
status is 1. Usage errors exit with 2, success with 0.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import sys
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Literal, TextIO

import numpy as np

from . import _native, _writers
from ._finding import claimed, expand, has_magic
from ._model import Measurement, Scan
from ._reading import FORMATS, read_many

# Batches at least this long get a progress bar when standard error is a terminal.
PROGRESS_MIN_FILES = 20
COMMON_KEYS = (
    "wavelength", "wavelength_ka2", "ka2_ka1_ratio", "wavelength_kb", "anode", "sample",
    "operator", "comment", "instrument", "started", "voltage_kv", "current_ma",
)  # fmt: skip
AXES = ("2theta", "q", "d")


class UsageError(Exception):
    """A mistake in the command line, found after parsing: exit status 2."""


@dataclass
class Input:
    path: Path
    # The path below the folder the batch's inputs have in common, which outputs keep.
    relative: Path


@dataclass
class Batch:
    failures: list[tuple[Path, str]] = field(default_factory=list)
    # Files no reader claims: passed over in folders, and named ones with --skip-unknown.
    unknown: list[Path] = field(default_factory=list)
    # Folders and patterns that gave no file to read.
    empty: list[str] = field(default_factory=list)

    def fail(self, path: Path, error: BaseException | str) -> None:
        text = error if isinstance(error, str) else f"{type(error).__name__}: {error}"
        self.failures.append((path, text))

    def finish(self, total: int, err: TextIO, list_unknown: bool) -> int:
        if self.unknown:
            files = "file" if len(self.unknown) == 1 else "files"
            if list_unknown:
                print(f"difrak: {len(self.unknown)} {files} no reader claims, not read:", file=err)
                for path in self.unknown:
                    print(f"  {path}", file=err)
            else:
                print(f"difrak: {len(self.unknown)} {files} no reader claims passed over"
                      " (--skip-unknown lists them)", file=err)
        for where in self.empty:
            print(f"difrak: {where}: no file that a reader claims", file=err)
        if self.failures:
            print(f"difrak: {len(self.failures)} of {total} files failed:", file=err)
            for path, text in self.failures:
                print(f"  {path}: {text}", file=err)
        return 1 if self.failures or self.empty else 0


# ---- inputs --------------------------------------------------------------------------------------


def _pattern_root(pattern: str) -> Path:
    """The folder a glob pattern's matches lie below: its leading parts without wildcards."""
    parts: list[str] = []
    for part in Path(pattern).parts:
        if has_magic(part):
            break
        parts.append(part)
    return Path(*parts) if parts else Path(".")


def collect(args: argparse.Namespace, batch: Batch) -> list[Input]:
    """The files to read, in order, each once; their relative paths are taken below the folder
    that the folders, patterns and files' folders named have in common."""
    found: list[tuple[Path, Path]] = []  # (file, the folder it was found in or named from)
    for argument in args.files:
        path = Path(argument)
        if path.is_dir() or has_magic(argument):
            taken, passed = expand(argument, every_file=args.format is not None)
            batch.unknown += passed
            if not taken:
                batch.empty.append(argument)
            anchor = path if path.is_dir() else _pattern_root(argument)
            found += [(file, anchor) for file in taken]
        elif args.skip_unknown and args.format is None and path.is_file() and not claimed(path):
            batch.unknown.append(path)
        else:
            # Missing files are kept: reading them reports the error in the batch.
            found.append((path, path.parent))
    if not found:
        return []
    common = Path(os.path.commonpath([os.path.abspath(anchor) for _, anchor in found]))
    inputs: list[Input] = []
    seen: set[str] = set()
    for file, _ in found:
        absolute = os.path.abspath(file)
        if absolute in seen:
            continue
        seen.add(absolute)
        inputs.append(Input(file, Path(os.path.relpath(absolute, common))))
    return inputs


def measurements(
    args: argparse.Namespace, inputs: list[Input], err: TextIO, batch: Batch
) -> Iterator[tuple[Input, Measurement]]:
    """The inputs that read, in order, with --axis and --per-second applied; failures go to the
    batch, and each incomplete scan prints a warning line (a failure with --strict)."""
    results = read_many([item.path for item in inputs], format=args.format, threads=args.jobs,
                        return_exceptions=True)
    bar = None
    if len(inputs) >= PROGRESS_MIN_FILES and err.isatty():
        from tqdm import tqdm

        bar = tqdm(total=len(inputs), file=err, unit="file")
    try:
        for item, result in zip(inputs, results):
            if bar is not None:
                bar.update()
            if isinstance(result, Exception):
                batch.fail(item.path, _for_the_command(result))
                continue
            warnings = result.warnings()
            if warnings and args.strict:
                batch.fail(item.path, "; ".join(warnings) + " (--strict)")
                continue
            for line in warnings:
                print(f"{item.path}: {line}", file=err)
            try:
                yield item, transformed(result, args)
            except ValueError as error:
                batch.fail(item.path, error)
    finally:
        if bar is not None:
            bar.close()


def _for_the_command(error: Exception) -> str:
    """The error's text, where it tells the caller to name the format in the command's words."""
    return f"{type(error).__name__}: {error}".replace("name it with format=", "name it with --format NAME")


def transformed(m: Measurement, args: argparse.Namespace) -> Measurement:
    """The measurement in counts per second (--per-second) and on another axis (--axis)."""
    per_second = getattr(args, "per_second", False)
    axis = getattr(args, "axis", None)
    if not per_second and axis is None:
        return m

    def convert(scan: Scan) -> Scan:
        if per_second:
            scan = scan.per_second()
        if axis is not None:
            scan = scan.to(axis)
        return scan

    return Measurement(m.format, m.meta, [convert(scan) for scan in m], source=m.source)


# ---- values as text and JSON ---------------------------------------------------------------------


def plain(value: Any) -> Any:
    """A metadata value as JSON can hold it: arrays as lists, NaN and infinities as None."""
    if isinstance(value, np.ndarray):
        return [plain(v) for v in value.tolist()]
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def meta_line(key: str, value: Any, indent: str = "  ") -> str:
    """``key: value`` for the terminal; the later lines of a value of several lines indented."""
    first, *rest = _writers.value_lines(value)
    return "\n".join([f"{indent}{key}: {first}"] + [f"{indent}    {line}" for line in rest])


def summary(item: Input, m: Measurement) -> dict[str, Any]:
    return {
        "file": str(item.path),
        "format": m.format,
        "warnings": m.warnings(),
        "meta": {key: plain(value) for key, value in m.meta.items()},
        "scans": [
            {
                "axis": scan.axis,
                "unit": scan.unit,
                "points": len(scan),
                "x_first": plain(float(scan.x[0])) if len(scan) else None,
                "x_last": plain(float(scan.x[-1])) if len(scan) else None,
                "has_e": scan.e is not None,
                "meta": {key: plain(value) for key, value in scan.meta.items()},
            }
            for scan in m
        ],
    }


# ---- info ----------------------------------------------------------------------------------------


def info(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    batch = Batch()
    inputs = collect(args, batch)
    for item, m in measurements(args, inputs, err, batch):
        if args.json:
            print(json.dumps(summary(item, m), allow_nan=False), file=out)
            continue
        print(f"{item.path}  {m.format}, {len(m)} scan{'s' if len(m) != 1 else ''}", file=out)
        shown = m.scans if len(m) <= args.max_scans else m.scans[: args.max_scans]
        print(f"  {'scan':>5}  {'axis':<14} {'unit':<6} {'points':>8}  x range", file=out)
        for index, scan in enumerate(shown):
            span = f"{float(scan.x[0]):g} .. {float(scan.x[-1]):g}" if len(scan) else "-"
            print(
                f"  {index:>5}  {scan.axis or '-':<14} {scan.unit or '-':<6} {len(scan):>8}  {span}",
                file=out,
            )
        if len(shown) < len(m):
            print(f"  ... {len(m) - len(shown)} more scans", file=out)
        for key in COMMON_KEYS:
            if key in m.meta:
                print(meta_line(key, m.meta[key]), file=out)
    return batch.finish(len(inputs), err, args.skip_unknown)


# ---- convert -------------------------------------------------------------------------------------


def write_new(path: Path, content: str | bytes, force: bool) -> None:
    if path.exists() and not force:
        raise FileExistsError(f"{path} exists; use --force to overwrite it")
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, str):
        path.write_text(content, encoding="utf-8")
    else:
        path.write_bytes(content)


def _names_a_folder(text: str) -> bool:
    """Whether -o names a folder: one that exists, a name that ends with a slash, or a name
    without an extension; ``result.xye`` names a file."""
    return text.endswith(("/", os.sep)) or Path(text).is_dir() or not Path(text).suffix


def outputs_of(m: Measurement, to: str, esd: Literal["sqrt"] | None, name: str) -> list[tuple[str, bytes]]:
    """What one input becomes: (suffix after its output name, contents) per file."""
    writer = _writers.WRITERS[to]
    if writer.several or len(m) == 1:
        # A measurement of one scan is written with its file's metadata.
        return [(writer.extension, _writers.encoded(m, to, esd=esd, name=name))]
    return [
        (f".scan{index}{writer.extension}",
         _writers.encoded(Measurement(m.format, m.meta, [scan]), to, esd=esd, name=f"{name}.scan{index}"))
        for index, scan in enumerate(m)
    ]  # fmt: skip


def convert_text(args: argparse.Namespace, inputs: list[Input], batch: Batch, out: TextIO, err: TextIO) -> None:
    output = args.output
    to_stdout = output == "-"
    # One input and -o naming a file (result.xye): -o is the output's own name.
    to_file = not to_stdout and len(inputs) == 1 and not _names_a_folder(output)
    if to_stdout and len(inputs) > 1:
        raise UsageError(f"-o - writes one output, and {len(inputs)} files are given")
    if not to_stdout and not to_file and len(inputs) > 1 and Path(output).is_file():
        raise UsageError(f"-o {output} is a file; several inputs need a folder")
    folder = Path("." if to_stdout else output)
    written: dict[Path, Path] = {}  # output -> the input it came from, in this batch
    for item, m in measurements(args, inputs, err, batch):
        try:
            if to_file:
                target = Path(output)
                contents = outputs_of(m, args.to, args.esd, target.stem)
                # Several scans into a one-scan format: the name's stem gets each scan's number.
                paths = [target] if len(contents) == 1 else [
                    target.with_name(f"{target.stem}{suffix}") for suffix, _ in contents]
            else:
                base = folder / item.relative
                contents = outputs_of(m, args.to, args.esd, base.name)
                paths = [base.with_name(base.name + suffix) for suffix, _ in contents]
            if to_stdout:
                if len(contents) > 1:
                    raise UsageError(
                        f"-o - writes one output, and {item.path} has {len(m)} scans that {args.to}"
                        " writes one to a file: give -o a folder, or use fxye, gsa or pdcif")
                out.write(contents[0][1].decode("utf-8"))
                out.flush()
                continue
            for path in paths:
                if path in written:
                    raise FileExistsError(f"{path} is written from {written[path]} in this batch already")
            for path, (_, content) in zip(paths, contents):
                write_new(path, content, args.force)
                written[path] = item.path
        except (OSError, ValueError) as error:
            batch.fail(item.path, error)


def convert_parquet(args: argparse.Namespace, inputs: list[Input], batch: Batch, err: TextIO) -> None:
    import pyarrow.parquet as pq

    from ._tables import meta_path, to_arrow

    if args.output == "-":
        raise UsageError("Parquet is binary and goes to a file: -o NAME.parquet")
    target = Path(args.output)
    if not target.suffix == ".parquet":
        target = target / "scans.parquet"
    meta_target = Path(meta_path(str(target)))
    for path in (target, meta_target):
        if path.exists() and not args.force:
            raise UsageError(f"{path} exists; use --force to overwrite it")
    points, meta = to_arrow(
        Measurement(m.format, m.meta, m.scans, source=str(item.path))
        for item, m in measurements(args, inputs, err, batch)
    )
    try:
        target.parent.mkdir(parents=True, exist_ok=True)
        pq.write_table(points, target)
        pq.write_table(meta, meta_target)
    except OSError as error:
        raise UsageError(f"cannot write {target}: {error}") from None


def convert(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    if args.to == "parquet":
        require("pyarrow", "writing Parquet", "parquet")
    batch = Batch()
    inputs = collect(args, batch)
    if inputs:
        if args.to == "parquet":
            convert_parquet(args, inputs, batch, err)
        else:
            convert_text(args, inputs, batch, out, err)
    return batch.finish(len(inputs), err, args.skip_unknown)


# ---- plot ----------------------------------------------------------------------------------------


def plot(args: argparse.Namespace, out: TextIO, err: TextIO) -> int:
    require("matplotlib", "plotting", "plot")
    from . import _plot

    image = Path(args.output)
    formats = _plot.image_formats()
    extension = image.suffix.lower().lstrip(".")
    if extension not in formats:
        named = f"the format .{extension}" if extension else "a name without an extension"
        raise UsageError(f"cannot write {named} ({image}); matplotlib writes {', '.join(sorted(formats))}")
    if image.exists() and not args.force:
        raise UsageError(f"{image} exists; use --force to overwrite it")
    batch = Batch()
    inputs = collect(args, batch)
    several = len(inputs) > 1
    items = [(str(item.relative) if several else item.path.name, m)
             for item, m in measurements(args, inputs, err, batch)]
    figure = _plot.figure(items, offset=args.offset, log=args.log, xlim=args.xlim)
    try:
        image.parent.mkdir(parents=True, exist_ok=True)
        figure.savefig(image, dpi=120)
    except OSError as error:
        raise UsageError(f"cannot write {image}: {error}") from None
    return batch.finish(len(inputs), err, args.skip_unknown)


# ---- the command line ----------------------------------------------------------------------------


class MissingExtra(Exception):
    pass


def require(module: str, purpose: str, extra: str) -> None:
    try:
        __import__(module)
    except ImportError:
        raise MissingExtra(
            f"{purpose} needs {module}, which is not installed: pip install 'difrak[{extra}]'"
        ) from None


def positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def offset(text: str) -> float | str:
    if text == "auto":
        return text
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"is a number or 'auto', not {text!r}") from None
    if not math.isfinite(value) or value < 0:
        raise argparse.ArgumentTypeError("must be a number, 0 or more")
    return value


def parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(
        prog="difrak", description="Read batches of powder diffraction files."
    )
    top.add_argument("--version", action="version", version=f"%(prog)s {_native.__version__}")
    commands = top.add_subparsers(dest="command", required=True)

    def command(name: str, help: str, run: Callable[[argparse.Namespace, TextIO, TextIO], int]) -> argparse.ArgumentParser:
        sub = commands.add_parser(name, help=help, description=help)
        sub.add_argument("files", nargs="+", metavar="FILE", help="files, folders to walk, or glob patterns")
        sub.add_argument("--jobs", "-j", type=positive, default=1, help="files read in parallel")
        sub.add_argument("--format", "-f", choices=FORMATS, metavar="NAME",
                         help=f"read every file as this format: {', '.join(FORMATS)}")
        sub.add_argument("--strict", action="store_true", help="a truncated or aborted scan fails its file")
        sub.add_argument("--skip-unknown", action="store_true",
                         help="list files no reader claims apart instead of failing them")
        sub.set_defaults(run=run)
        return sub

    def axes(sub: argparse.ArgumentParser) -> None:
        sub.add_argument("--axis", choices=AXES, help="convert the scans to this axis (q in 1/Å, d in Å)")
        sub.add_argument("--per-second", action="store_true", help="counts per second, from each scan's time per step")

    info_parser = command("info", "the format, scans and common metadata of each file", info)
    info_parser.add_argument("--json", action="store_true", help="one JSON object per file")
    info_parser.add_argument("--max-scans", type=positive, default=20, help="scans listed per file")

    convert_parser = command("convert", "write each scan as text, or all of them as Parquet tables", convert)
    convert_parser.add_argument("--to", required=True, choices=(*_writers.WRITERS, "parquet"))
    convert_parser.add_argument(
        "--esd", choices=("sqrt",), help="uncertainties of counts where a file has none (fxye and gsa need them)")
    convert_parser.add_argument(
        "--output", "-o", default=".",
        help="a folder (default: .), the output file of one input, or - for standard output")
    convert_parser.add_argument("--force", action="store_true", help="overwrite existing files")
    axes(convert_parser)

    plot_parser = command("plot", "draw the scans: a panel per axis and unit, maps as images", plot)
    plot_parser.add_argument("--output", "-o", required=True, help="image file, e.g. out.png, out.pdf, out.svg")
    plot_parser.add_argument("--force", action="store_true", help="overwrite an existing image")
    plot_parser.add_argument(
        "--offset", nargs="?", const="auto", type=offset, metavar="STEP",
        help="stack the lines (a waterfall), each STEP above the one below (a factor with --log); auto without STEP")
    plot_parser.add_argument("--log", action="store_true", help="intensities on a log scale")
    plot_parser.add_argument("--xlim", nargs=2, type=float, metavar=("LO", "HI"), help="the x range shown")
    axes(plot_parser)
    return top


def main(argv: Sequence[str] | None = None) -> int:
    arguments = parser().parse_args(argv)
    try:
        status: int = arguments.run(arguments, sys.stdout, sys.stderr)
        return status
    except UsageError as error:
        print(f"difrak: {error}", file=sys.stderr)
        return 2
    except MissingExtra as error:
        print(f"difrak: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())

"""NeXus/HDF5 files through difrak_scans.read, checked against h5py's reading of the same files
and against the XRDML file one of them was converted from."""

from __future__ import annotations

import io
import random

import numpy as np
import pytest

import difrak_scans
import generated_files
from difrak_scans import FormatError

h5py = pytest.importorskip("h5py")

XRD_PAN = "nexus/nomad_XRD-918-16_10_NXxrd_pan.hdf5"
AZINT = "nexus/plaid_maxiv_scan-0100_1D_demo_NXazint1d.h5"
PLAIN = "nexus/nomad_XRD-918-16_10_plain_hdf5_no_nxclass.h5"
XRDML = "xrdml/v1.6_readers-xrd_XRD-918-16_10.xrdml"


def test_the_nexus_conversion_holds_the_xrdml_measurement(real_file):
    nexus = difrak_scans.read(real_file(XRD_PAN))
    xrdml = difrak_scans.read(real_file(XRDML))
    (a,), (b,) = nexus.scans, xrdml.scans
    np.testing.assert_array_equal(a.y, b.y)
    # The XRDML states start and end; the converter wrote each position out.
    np.testing.assert_allclose(a.x, b.x, rtol=0, atol=1e-8)
    assert (a.axis, a.unit, a.meta["axis_label"]) == ("2theta", "deg", "two_theta")
    for key in ("wavelength", "wavelength_ka2", "anode", "voltage_kv", "current_ma"):
        assert nexus.meta[key] == pytest.approx(xrdml.meta[key]), key
    assert a.meta["time_per_step"] == pytest.approx(b.meta["time_per_step"])
    assert nexus.meta["nxdata"] == "/entry/experiment_result"  # the default, not q_data


def test_a_temperature_series_agrees_with_h5py(real_file):
    path = real_file(AZINT)
    m = difrak_scans.read(path)
    with h5py.File(path, "r") as f:
        intensities = f["entry/data/I"][()]
        radial = f["entry/data/radial_axis"][()]
        kelvin = f["entry/sample/temperature"][()]
        monitor = f["entry/monitor/data"][()]
        wavelength = f["entry/instrument/monochromator/wavelength"][()]
    assert len(m) == intensities.shape[0] == 100
    for i, scan in enumerate(m):
        np.testing.assert_array_equal(scan.y, intensities[i].astype(np.float64))
        np.testing.assert_array_equal(scan.x, radial)
        assert scan.e is None
        assert (scan.axis, scan.unit, scan.meta["axis_label"]) == ("2theta", "deg", "2theta")
        assert scan.meta["temperature"] == kelvin[i]
        assert scan.meta["monitor"] == monitor[i]
    assert m.meta["wavelength"] == wavelength
    assert m.meta["definition"] == "NXazint1d"
    assert m.meta["started"] == "2023-03-16T10:57:51.523276+01:00"


def test_an_hdf5_file_without_nexus_classes_is_refused(real_file):
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(real_file(PLAIN))
    assert caught.value.format == "nexus"
    assert "an HDF5 file without NeXus classes" in str(caught.value)


def test_every_source_kind_reads_the_same(real_file):
    path = real_file(AZINT)
    data = path.read_bytes()
    with path.open("rb") as file:
        readings = [difrak_scans.read(path), difrak_scans.read(data), difrak_scans.read(memoryview(data)),
                    difrak_scans.read(file)]
    for other in readings[1:]:
        assert other.meta == readings[0].meta
        for a, b in zip(readings[0], other, strict=True):
            np.testing.assert_array_equal(a.y, b.y)
            assert a.meta == b.meta


def test_threads_read_at_once(real_file):
    """Each read shares nothing with the others: read_many reads with the interpreter lock released."""
    data = real_file(XRD_PAN).read_bytes()
    sources = [data, real_file(AZINT)] * 12
    first = [difrak_scans.read(s) for s in sources[:2]]
    for i, m in enumerate(difrak_scans.read_many(sources, threads=4)):
        expected = first[i % 2]
        assert len(m) == len(expected)
        np.testing.assert_array_equal(m[len(m) - 1].y, expected[len(m) - 1].y)


def write(build) -> bytes:
    buffer = io.BytesIO()
    with h5py.File(buffer, "w") as f:
        build(f)
    return buffer.getvalue()


def nxdata(f, signal="I", axes="tth"):
    entry = f.create_group("entry")
    entry.attrs["NX_class"] = "NXentry"
    data = entry.create_group("data")
    data.attrs.update(NX_class="NXdata", signal=signal, axes=axes)
    return data


def test_compressed_and_chunked_datasets_as_h5py_writes_them():
    y = np.arange(3000, dtype=np.int32) % 97

    def build(f):
        data = nxdata(f)
        data.create_dataset("I", data=y, chunks=(256,), compression="gzip", shuffle=True)
        data.create_dataset("tth", data=np.linspace(5, 80, y.size), compression="gzip")
        data.create_dataset("I_errors", data=np.sqrt(y + 1.0), chunks=(100,), fletcher32=True)

    (scan,) = difrak_scans.read(write(build))
    np.testing.assert_array_equal(scan.y, y)
    np.testing.assert_array_equal(scan.x, np.linspace(5, 80, y.size))
    np.testing.assert_array_equal(scan.e, np.sqrt(y + 1.0))


STORAGE = {
    "contiguous": {},
    "compact": {"_compact": True},
    "chunked gzip shuffle": {"chunks": True, "compression": "gzip", "shuffle": True},
    "chunked fletcher32, edge chunks": {"chunks": (7,), "fletcher32": True},
    "one unlimited dimension": {"chunks": (64,), "maxshape": (None,)},
    "chunked, never written": {"chunks": (64,), "_unwritten": True},
}


def create(group, name, values, storage):
    options = {k: v for k, v in storage.items() if not k.startswith("_")}
    if storage.get("_compact"):
        space = h5py.h5s.create_simple(values.shape)
        plist = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        plist.set_layout(h5py.h5d.COMPACT)
        tid = h5py.h5t.py_create(values.dtype)
        h5py.h5d.create(group.id, name.encode(), tid, space, plist).write(h5py.h5s.ALL, h5py.h5s.ALL, values)
    elif storage.get("_unwritten"):
        group.create_dataset(name, shape=values.shape, dtype=values.dtype, fillvalue=values.flat[0], **options)
    else:
        group.create_dataset(name, data=values, **options)


@pytest.mark.parametrize("libver", ["earliest", "latest"])
@pytest.mark.parametrize("storage", list(STORAGE))
@pytest.mark.parametrize("dtype", ["<f8", ">f4", "<i2", ">u4"])
def test_every_layout_and_type_h5py_writes_reads_as_h5py_reads_it(libver, storage, dtype):
    n = 300
    values = (np.arange(n) % 251 + 3).astype(dtype)
    if storage == "chunked, never written":
        values = np.full(n, 42, dtype=dtype)

    def build(f):
        data = nxdata(f)
        create(data, "I", values, STORAGE[storage])
        create(data, "tth", np.linspace(5, 80, n), STORAGE[storage])

    buffer = io.BytesIO()
    with h5py.File(buffer, "w", libver=libver) as f:
        build(f)
    with h5py.File(io.BytesIO(buffer.getvalue()), "r") as f:
        expected_y, expected_x = f["entry/data/I"][()], f["entry/data/tth"][()]
    (scan,) = difrak_scans.read(buffer.getvalue())
    np.testing.assert_array_equal(scan.y, expected_y.astype(np.float64))
    np.testing.assert_array_equal(scan.x, expected_x)


@pytest.mark.parametrize("libver", ["earliest", "latest"])
@pytest.mark.parametrize("track_order", [False, True])
def test_many_links_and_attributes_in_dense_storage(libver, track_order):
    # More than a few links or attributes go into a fractal heap indexed by a B-tree.
    rows = np.arange(12 * 50, dtype=np.float64).reshape(12, 50)

    def build(f):
        entry = f.create_group("entry", track_order=track_order)
        entry.attrs["NX_class"] = "NXentry"
        for i in range(40):
            entry.create_group(f"note{i}", track_order=track_order).attrs["NX_class"] = "NXnote"
        data = entry.create_group("data", track_order=track_order)
        for i in range(30):
            data.attrs[f"extra{i}"] = i
        data.attrs.update(NX_class="NXdata", signal="I", axes=[".", "tth"])
        data.create_dataset("I", data=rows, chunks=(3, 20), maxshape=(None, None), compression="gzip")
        data["tth"] = np.linspace(1, 2, 50)
        data["tth"].attrs["units"] = "deg"

    buffer = io.BytesIO()
    with h5py.File(buffer, "w", libver=libver, track_order=track_order) as f:
        build(f)
    m = difrak_scans.read(buffer.getvalue())
    assert len(m) == 12
    for i, scan in enumerate(m):
        np.testing.assert_array_equal(scan.y, rows[i])
        np.testing.assert_array_equal(scan.x, np.linspace(1, 2, 50))
        assert scan.unit == "deg"


def test_a_filter_the_library_lacks_is_refused_by_name():
    # lzf is h5py's own filter: the HDF5 library alone cannot undo it.
    def build(f):
        data = nxdata(f)
        data.create_dataset("I", data=np.ones(100), compression="lzf")
        data["tth"] = np.arange(100.0)

    with pytest.raises(FormatError, match=r"^nexus: '/entry/data/I' cannot be read: "):
        difrak_scans.read(write(build))


@pytest.mark.parametrize(
    ("contents", "message"),
    [
        (b"\x89HDF\r\n\x1a\n" + bytes(100), "nexus: the superblock is damaged: "),
        (b"not hdf5 at all", "nexus: not an HDF5 file: no HDF5 signature at byte 0 or at a power of two from 512"),
    ],
)
def test_damaged_inputs_are_refused(contents, message):
    with pytest.raises(FormatError) as caught:
        difrak_scans.read(contents, format="nexus")
    assert str(caught.value).startswith(message)


def test_found_by_its_signature_whatever_the_name(tmp_path):
    data = generated_files.nexus(random.Random(5), 30)
    path = tmp_path / "pattern.dat"
    path.write_bytes(data)
    m = difrak_scans.read(path)
    assert m.format == "nexus"
    assert m.meta["wavelength"] == 1.5406
    (scan,) = m
    assert scan.meta["y_unit"] == "counts"
    np.testing.assert_array_equal(scan.e, np.sqrt(np.maximum(scan.y, 1)))

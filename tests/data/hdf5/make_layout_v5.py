"""Writes the fixtures of data layout message version 5, which HDF5 2.0 writes for chunked
datasets when a file asks for the latest format. The C library the C++ tests link (1.10) cannot
write them. Written with h5py 3.16.0 (HDF5 2.0.0); run from the repository's .venv:

    .venv/bin/python tests/data/hdf5/make_layout_v5.py

Every dataset holds int32 values arange(n) + base, shaped; the C++ tests (layout_v5_test.cpp)
compute the same values. One dataset per chunk index HDF5 picks:
  single     all in one chunk (single chunk index)
  fixed      fixed dimensions, several chunks, the last partial (fixed array)
  extensible one unlimited dimension (extensible array)
  btree2     two unlimited dimensions (version 2 B-tree)
  fletcher   fixed array with a Fletcher-32 checksum and no compression
  plain      fixed array without filters (its elements are addresses only)
layout_v5.h5 has 8-byte offsets and lengths; layout_v5_sizes4.h5 has 4-byte ones, where a
filtered chunk's stored size takes 4 bytes.
"""

import pathlib

import h5py
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent

# name: (shape, chunks, maxshape, filters, base)
DATASETS = {
    "single": ((4, 5), (4, 5), None, dict(compression="gzip", shuffle=True), 0),
    "fixed": ((7, 6), (3, 4), None, dict(compression="gzip", shuffle=True), 1000),
    "extensible": ((9, 5), (2, 5), (None, 5), dict(compression="gzip", shuffle=True), 2000),
    "btree2": ((5, 7), (2, 3), (None, None), dict(compression="gzip", shuffle=True), 3000),
    "fletcher": ((6, 4), (3, 2), None, dict(fletcher32=True), 4000),
    "plain": ((6, 4), (3, 2), None, dict(), 5000),
}


def write(path, sizes):
    fapl = h5py.h5p.create(h5py.h5p.FILE_ACCESS)
    fapl.set_libver_bounds(h5py.h5f.LIBVER_LATEST, h5py.h5f.LIBVER_LATEST)
    fcpl = h5py.h5p.create(h5py.h5p.FILE_CREATE)
    fcpl.set_sizes(sizes, sizes)
    fid = h5py.h5f.create(str(path).encode(), h5py.h5f.ACC_TRUNC, fcpl=fcpl, fapl=fapl)
    with h5py.File(fid) as f:
        for name, (shape, chunks, maxshape, filters, base) in DATASETS.items():
            values = (np.arange(int(np.prod(shape)), dtype="<i4") + base).reshape(shape)
            f.create_dataset(name, data=values, chunks=chunks, maxshape=maxshape, **filters)


if __name__ == "__main__":
    print("h5py", h5py.version.version, "HDF5", h5py.version.hdf5_version)
    write(HERE / "layout_v5.h5", 8)
    write(HERE / "layout_v5_sizes4.h5", 4)

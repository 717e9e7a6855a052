#!/usr/bin/python3
"""The peer of bench_volume_build: NumPy and SciPy doing the volume build's
work on the same volume (made the same way): the rescale into 16-bit
texels, the 65536-bin histogram, each 8-cube block's smallest and largest
texel, and the 3 x 3 x 3 dilation of those tables. Prints the seconds the
work took (the volume's making and the interpreter's start not counted)."""
import sys
import time

import numpy as np
from scipy import ndimage


def make(nx, ny, nz):
    z, y, x = np.meshgrid(np.arange(nz), np.arange(ny), np.arange(nx), indexing="ij")
    return ((x * 7 + y * 13 + z * 29) % 4000).astype(np.uint16)


def main():
    nx, ny, nz = (int(v) for v in sys.argv[1:4])
    slope, intercept, low = 1.0, -1024.0, -1024.0
    stored = make(nx, ny, nz)
    start = time.perf_counter()
    texels = np.clip(stored.astype(np.float32) * slope + intercept - low, 0, 65535).astype(np.uint16)
    histogram = np.bincount(texels.ravel(), minlength=65536)
    bz, by, bx = nz // 8, ny // 8, nx // 8
    blocks = texels[: bz * 8, : by * 8, : bx * 8].reshape(bz, 8, by, 8, bx, 8)
    smallest = blocks.min(axis=(1, 3, 5))
    largest = blocks.max(axis=(1, 3, 5))
    smallest = ndimage.minimum_filter(smallest, size=3, mode="nearest")
    largest = ndimage.maximum_filter(largest, size=3, mode="nearest")
    elapsed = time.perf_counter() - start
    assert histogram.sum() == stored.size and smallest.shape == largest.shape
    print(f"{elapsed:.6f}")


if __name__ == "__main__":
    main()

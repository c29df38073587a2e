"""Kestrel's codec for Python, over libkestrel's C interface (ctypes).

    import kestrel
    packed = kestrel.compress(data)                # the extended variant, as kestrel writes
    data = kestrel.decompress(packed)              # either variant, as kes -d reads

The library is found as KESTREL_LIBRARY names it, else as the system finds
libkestrel.so.0.
"""
import ctypes
import ctypes.util
import os

__all__ = ["compress", "decompress", "KestrelError", "EXTENDED", "DOUBLE", "EITHER",
           "version"]

EXTENDED, DOUBLE, EITHER = 0, 1, 2


def _load():
    name = os.environ.get("KESTREL_LIBRARY") or ctypes.util.find_library("kestrel") \
        or "libkestrel.so.0"
    lib = ctypes.CDLL(name)
    lib.kestrel_compress_bound.argtypes = [ctypes.c_size_t]
    lib.kestrel_compress_bound.restype = ctypes.c_size_t
    lib.kestrel_compress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p,
                                     ctypes.c_size_t, ctypes.c_void_p]
    lib.kestrel_compress.restype = ctypes.c_int64
    lib.kestrel_decompressed_size.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.kestrel_decompressed_size.restype = ctypes.c_int64
    lib.kestrel_decompress.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p,
                                       ctypes.c_size_t, ctypes.c_int,
                                       ctypes.POINTER(ctypes.c_int)]
    lib.kestrel_decompress.restype = ctypes.c_int64
    lib.kestrel_error_name.argtypes = [ctypes.c_int64]
    lib.kestrel_error_name.restype = ctypes.c_char_p
    lib.kestrel_version_string.argtypes = []
    lib.kestrel_version_string.restype = ctypes.c_char_p
    return lib


class _Params(ctypes.Structure):
    _fields_ = [("variant", ctypes.c_int), ("max_order", ctypes.c_uint32),
                ("memory_mib", ctypes.c_uint32), ("progress", ctypes.c_void_p),
                ("progress_user", ctypes.c_void_p)]


_lib = _load()


class KestrelError(Exception):
    """A refusal of the library, with its code and one-line text."""

    def __init__(self, code):
        self.code = code
        super().__init__(_lib.kestrel_error_name(code).decode())


def version():
    return _lib.kestrel_version_string().decode()


def compress(data, variant=EXTENDED, order=256, memory_mib=512):
    """The compressed file of `data` (bytes-like), with kestrel's defaults."""
    data = bytes(data)
    bound = _lib.kestrel_compress_bound(len(data))
    if bound == 0:
        raise KestrelError(-1)
    params = _Params(variant, order, memory_mib, None, None)
    out = ctypes.create_string_buffer(bound)
    size = _lib.kestrel_compress(out, bound, data, len(data), ctypes.byref(params))
    if size < 0:
        raise KestrelError(size)
    return out.raw[:size]


def decompress(file, variant=EITHER):
    """The data a compressed file restores to; `variant` EITHER tries both."""
    file = bytes(file)
    length = _lib.kestrel_decompressed_size(file, len(file))
    if length < 0:
        raise KestrelError(length)
    out = ctypes.create_string_buffer(max(length, 1))
    used = ctypes.c_int(-1)
    size = _lib.kestrel_decompress(out, length, file, len(file), variant, ctypes.byref(used))
    if size < 0:
        raise KestrelError(size)
    return out.raw[:size]

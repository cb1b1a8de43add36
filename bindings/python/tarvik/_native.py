"""The twenty entry points of a tarvik library, declared for ctypes.

Every text goes in as a (length, pointer) pair; on 32-bit Windows the functions are __stdcall,
which ctypes calls through WinDLL."""
import ctypes
import os
import sys

_c_int = ctypes.c_int
_c_char_p = ctypes.c_char_p
_buffer = ctypes.c_char_p  # a writable buffer from ctypes.create_string_buffer

# name: (result type, argument types)
PROTOTYPES = {
    "FP_GETSTATUS": (_c_int, [ctypes.POINTER(ctypes.c_uint32)]),
    "FP_OPENRECEIPT": (_c_int, [_c_int, _c_char_p] * 3),
    "FP_ADDTORECEIPT": (_c_int, [_c_int, _c_char_p] * 6),
    "FP_CLOSERECEIPT": (_c_int, [_c_int, _c_char_p] * 4),
    "FP_CANCELRECEIPT": (_c_int, []),
    "FP_REPORTASK": (None, [_c_int, _c_int, _buffer, ctypes.POINTER(ctypes.c_ubyte)]),
    "FP_DOREPORT": (_c_int, [_c_int, _c_int, _c_char_p, _c_int, _c_char_p]),
    "FP_CLEARDISPLAY": (_c_int, []),
    "FP_SHOWDISPLAY": (_c_int, [_c_int, _c_char_p, _c_int, _c_char_p, _c_int, _c_int]),
    "FP_SHOWCLOCK": (_c_int, []),
    "FP_OPENDRAWER": (_c_int, [_c_int]),
    "FP_DRIVERINFO": (_c_int, [_c_int, _buffer, _c_int, _buffer, _c_int, _buffer]),
    "FP_OPENRECEIPTNUM": (_c_int, [_c_int, _c_char_p]),
    "FP_LOGIN": (_c_int, [_c_int, _c_char_p, _c_int, _c_char_p]),
    "FP_ADDPAYMENT": (_c_int, [_c_int, _c_int, _c_char_p, _c_int, _c_char_p]),
    "FP_ADDPACK": (_c_int, [_c_int, _c_int, _c_int, _c_char_p]),
    "FP_RETURNPACK": (_c_int, [_c_int, _c_int, _c_int, _c_char_p]),
    "FP_CLOSERECEIPTEX": (_c_int, [_c_int, _c_char_p]),
    "FP_RELEASEPORT": (_c_int, []),
    "FP_ERRINFO": (None, [_c_int, _c_int, _buffer]),
}

# Short names for the three libraries, as the platform spells their files.
_LIBRARIES = ("quenda", "marbel", "ostryk")


def _candidates(library):
    """The file names to try for a short library name; a path or file name is taken as it is."""
    if library.lower() not in _LIBRARIES:
        return [library]
    if os.name == "nt":
        return [library.capitalize() + ".dll"]
    if sys.platform == "darwin":
        return ["lib%s.dylib" % library.lower()]
    return ["lib%s.so.1" % library.lower(), "lib%s.so" % library.lower()]


def load(library):
    """Loads a library by short name (quenda, marbel, ostryk), file name or path, and declares
    its twenty functions. Raises OSError when it cannot be loaded."""
    loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL
    errors = []
    for name in _candidates(os.fspath(library)):
        try:
            dll = loader(name)
            break
        except OSError as error:
            errors.append(str(error))
    else:
        raise OSError("cannot load the tarvik library %r: %s" % (library, "; ".join(errors)))
    for name, (restype, argtypes) in PROTOTYPES.items():
        function = getattr(dll, name)
        function.restype = restype
        function.argtypes = argtypes
    return dll

"""Prints the target path a Windows shortcut (.lnk) holds in its link
information: the local base path joined with the common path suffix
(MS-SHLLINK 2.3).

    lnk_target.py <file.lnk>
"""
import struct
import sys

HAS_ID_LIST = 0x1
HAS_LINK_INFO = 0x2
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1


def c_string(data: bytes, offset: int, wide: bool) -> str:
    if wide:
        end = offset
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[offset:end].decode("utf-16-le")
    return data[offset:data.index(b"\0", offset)].decode("cp1252")


def link_target(data: bytes) -> str:
    header_size, = struct.unpack_from("<I", data, 0)
    if header_size != 0x4C:
        raise ValueError("not a shell link")
    flags, = struct.unpack_from("<I", data, 0x14)
    offset = header_size
    if flags & HAS_ID_LIST:
        id_list_size, = struct.unpack_from("<H", data, offset)
        offset += 2 + id_list_size
    if not flags & HAS_LINK_INFO:
        raise ValueError("the shortcut has no link information")
    info = data[offset:]
    _, info_header_size, info_flags, _, base_offset, _, suffix_offset = struct.unpack_from("<7I", info, 0)
    if not info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
        raise ValueError("the shortcut has no local path")
    if info_header_size >= 0x24:
        base_offset_wide, suffix_offset_wide = struct.unpack_from("<2I", info, 0x1C)
        return c_string(info, base_offset_wide, True) + c_string(info, suffix_offset_wide, True)
    return c_string(info, base_offset, False) + c_string(info, suffix_offset, False)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(link_target(f.read()))

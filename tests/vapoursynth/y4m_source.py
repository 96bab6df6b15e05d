"""A VapourSynth clip of the frames of a YUV4MPEG2 file, for the tests and
the benchmark: the frames the kestrova command reads, fed to the plugin.

Each frame gets the _FieldBased property a source filter would give it:
2 for top field first (It), 1 for bottom field first (Ib), 0 for
progressive (Ip), none for an unknown order (I? or no I tag); in a stream of
mixed frames (Im) the frame's own I parameter decides, by its chroma
(third) or else its sampling (second) letter.
"""
import ctypes
import mmap

import vapoursynth as vs

FORMATS = {'422': vs.YUV422P8, '420': vs.YUV420P8, '411': vs.YUV411P8}
FIELD_BASED = {'t': 2, 'b': 1, 'p': 0}


def _frame_field_based(line):
    for token in line.split()[1:]:
        if token.startswith('I'):
            for at in (3, 2):
                if len(token) > at and token[at] in 'pi':
                    return 0 if token[at] == 'p' else 1 if token[1] == 'b' else 2
    return None


def y4m_source(core, path):
    with open(path, 'rb') as file:
        # Private and writable, so that ctypes may point into it; nothing writes.
        data = mmap.mmap(file.fileno(), 0, flags=mmap.MAP_PRIVATE,
                         prot=mmap.PROT_READ | mmap.PROT_WRITE)
    header_end = data.find(b'\n')
    tags = {tag[:1]: tag[1:] for tag in data[:header_end].decode().split()[1:]}
    width, height = int(tags['W']), int(tags['H'])
    rate = tags.get('F', '25:1').split(':')
    interlacing = tags.get('I', '?')
    clip = core.std.BlankClip(format=FORMATS[tags.get('C', '420')[:3]], width=width,
                              height=height, fpsnum=int(rate[0]), fpsden=int(rate[1]))
    planes = [(width, height)] + 2 * [(width >> clip.format.subsampling_w,
                                       height >> clip.format.subsampling_h)]
    frame_bytes = sum(w * h for w, h in planes)

    # Where each frame's planes start, and its _FieldBased.
    frames = []
    at = header_end + 1
    while at < len(data):
        line_end = data.find(b'\n', at)
        line = data[at:line_end].decode()
        field_based = (FIELD_BASED.get(interlacing) if interlacing != 'm'
                       else _frame_field_based(line))
        frames.append((line_end + 1, field_based))
        at = line_end + 1 + frame_bytes
    view = ctypes.c_char.from_buffer(data)  # keeps the mapping for fill()

    def fill(n, f):
        base = ctypes.addressof(view)
        frame = f.copy()
        start, field_based = frames[n]
        for plane, (row_bytes, rows) in enumerate(planes):
            out = ctypes.cast(frame.get_write_ptr(plane), ctypes.c_void_p).value
            stride = frame.get_stride(plane)
            for y in range(rows):
                ctypes.memmove(out + y * stride, base + start + y * row_bytes, row_bytes)
            start += row_bytes * rows
        if field_based is None:
            frame.props.pop('_FieldBased', None)
        else:
            frame.props['_FieldBased'] = field_based
        return frame

    clip = core.std.BlankClip(clip, length=len(frames))
    return core.std.ModifyFrame(clip, clip, fill)

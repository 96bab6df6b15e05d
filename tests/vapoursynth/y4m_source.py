"""A VapourSynth clip of the frames of a YUV4MPEG2 file, for the tests and
the benchmark: the frames the kestrova command reads, fed to the plugin.

Each frame gets the _FieldBased property a source filter would give it:
2 for top field first (It), 1 for bottom field first (Ib), 0 for
progressive (Ip), none for an unknown order (I? or no I tag); in a stream of
mixed frames (Im) the frame's own I parameter decides, by its chroma
(third) or else its sampling (second) letter.

The C tag gives the chroma format and the depth as the command reads them:
420jpeg (and any other 4:2:0 siting), 422, 411 at 8 bits, 420p10, 422p16
and the like at more, in little-endian 16-bit words.

Planes are copied whole with numpy, whatever the frame's strides: a Python
call per row would make the feeding slower than the filter.
"""
import mmap
import re

import numpy
import vapoursynth as vs

SUBSAMPLING = {'422': (1, 0), '420': (1, 1), '411': (2, 0)}
FIELD_BASED = {'t': 2, 'b': 1, 'p': 0}


def _frame_field_based(line):
    for token in line.split()[1:]:
        if token.startswith('I'):
            for at in (3, 2):
                if len(token) > at and token[at] in 'pi':
                    return 0 if token[at] == 'p' else 1 if token[1] == 'b' else 2
    return None


def _format(core, tag):
    match = re.match(r'(\d{3})(?:p(\d+))?', tag)
    subsampling_w, subsampling_h = SUBSAMPLING[match[1]]
    depth = int(match[2] or 8)
    return core.query_video_format(vs.YUV, vs.INTEGER, depth, subsampling_w, subsampling_h)


def y4m_source(core, path):
    with open(path, 'rb') as file:
        data = mmap.mmap(file.fileno(), 0, prot=mmap.PROT_READ)
    header_end = data.find(b'\n')
    tags = {tag[:1]: tag[1:] for tag in data[:header_end].decode().split()[1:]}
    width, height = int(tags['W']), int(tags['H'])
    rate = tags.get('F', '25:1').split(':')
    interlacing = tags.get('I', '?')
    clip = core.std.BlankClip(format=_format(core, tags.get('C', '420')), width=width,
                              height=height, fpsnum=int(rate[0]), fpsden=int(rate[1]))
    shapes = [(height, width)] + 2 * [(height >> clip.format.subsampling_h,
                                       width >> clip.format.subsampling_w)]
    sample = numpy.dtype(numpy.uint8 if clip.format.bits_per_sample == 8 else '<u2')
    counts = [rows * row_samples for rows, row_samples in shapes]

    # Each frame's planes, as views of the file, and its _FieldBased.
    frames = []
    at = header_end + 1
    while at < len(data):
        line_end = data.find(b'\n', at)
        line = data[at:line_end].decode()
        planes = []
        at = line_end + 1
        for shape, count in zip(shapes, counts):
            planes.append(numpy.frombuffer(data, sample, count, at).reshape(shape))
            at += count * sample.itemsize
        field_based = (FIELD_BASED.get(interlacing) if interlacing != 'm'
                       else _frame_field_based(line))
        frames.append((planes, field_based))

    def fill(n, f):
        frame = f.copy()
        planes, field_based = frames[n]
        for plane, source in enumerate(planes):
            numpy.copyto(numpy.asarray(frame[plane]), source)
        if field_based is None:
            frame.props.pop('_FieldBased', None)
        else:
            frame.props['_FieldBased'] = field_based
        return frame

    clip = core.std.BlankClip(clip, length=len(frames))
    return core.std.ModifyFrame(clip, clip, fill)

# The benchmark's script for vspipe: the frames of a y4m file (src=PATH)
# through the plugin (plugin=PATH), on threads=N threads (0: VapourSynth's
# default, all CPUs); filter=0 leaves the plugin out, to time the feeding
# and vspipe's own output alone, and blank=1 replaces the frames with blank
# ones of the same format, size and number, to time vspipe's output alone.
# y4m_source comes from tests/vapoursynth, which must be on PYTHONPATH.
import vapoursynth as vs
from y4m_source import y4m_source

core = vs.core
if int(threads) > 0:
    core.num_threads = int(threads)
clip = y4m_source(core, src)
if globals().get('blank') == '1':
    clip = core.std.BlankClip(clip)
if globals().get('filter') != '0':
    core.std.LoadPlugin(plugin)
    clip = core.kestrova.Kestrova(clip)
clip.set_output()

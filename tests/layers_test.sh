#!/usr/bin/env bash
# The layers' includes point down only: the engine and its kernels know no
# front end, the plugin knows of the host only the plugin interface, the
# media library knows only the conversions, the command knows the media
# library only in its media module (cli/media/module/; not the tuning page
# either), which knows nothing of the command's options, as the run engine
# (cli/run/) does not, and the front ends reach the filter through core/,
# never plugin/ (the command, the GStreamer element, the VapourSynth plugin
# and the OBS filter through core/ alone: not the mark map, the output
# stages or the host either, and the element not the conversions). The
# loader (loader/) knows nothing of the rest; it alone loads libraries, and
# convert/ alone names kinds of chroma.
# Usage: layers_test.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: layers_test.sh SOURCE_DIR}"

# FOLDERS: the folders whose files are checked; then the folders (or files)
# they must not include from.
rules=(
  "core markmap output convert cpu: plugin plugin_api host y4m media cli gst vapoursynth obs"
  "plugin_api: core markmap output convert cpu plugin host y4m media cli gst vapoursynth"
  "plugin: host y4m media cli gst convert vapoursynth"
  "host: core markmap output convert cpu plugin y4m media cli gst vapoursynth"
  "loader: core markmap output convert cpu plugin plugin_api host y4m media cli gst vapoursynth obs"
  "y4m: core markmap output plugin plugin_api host media cli gst vapoursynth"
  "media: core markmap output plugin plugin_api host y4m cli gst vapoursynth"
  "cli gst vapoursynth bench fuzz: plugin"
  "cli: markmap output host plugin_api"
  "cli/*.h cli/*.cpp cli/media/*.h cli/media/*.cpp cli/output cli/preview cli/run cli/tune: media"
  "cli/run cli/media/module: cli/options.h cli/option_table.h"
  "vapoursynth: plugin_api host y4m media cli gst markmap output"
  "gst: markmap output convert cpu plugin_api host y4m media cli vapoursynth"
  "obs: markmap output plugin plugin_api host y4m media cli gst vapoursynth"
)

status=0
for rule in "${rules[@]}"; do
  folders=${rule%%:*} forbidden=${rule#*: }
  pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"(${forbidden// /|})[/\"]"
  # shellcheck disable=SC2086
  if found=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" $folders); then
    echo "includes against the layers (${folders} may not include ${forbidden}):" >&2
    echo "$found" >&2
    status=1
  fi
done

# PATTERN WHAT FOLDER: what only FOLDER's files hold, and the others use.
product=(core markmap output convert cpu plugin plugin_api host loader y4m media cli gst vapoursynth obs)
only_in() {
  if found=$(grep -rnE --include='*.h' --include='*.cpp' "$1" "${product[@]}" | grep -v "^$3/"); then
    echo "$2 outside $3/:" >&2
    echo "$found" >&2
    status=1
  fi
}
# One loader for the host's plugins and the command's media module.
only_in '^[[:space:]]*#[[:space:]]*include[[:space:]]*<dlfcn\.h>' "the dynamic linker" loader
# One vocabulary of chroma: convert::Chroma and convert::ChromaRows.
only_in 'enum( class| struct)?[[:space:]]+[A-Za-z_]*(Chroma|Subsampl)' "an enum of chroma" convert
exit $status

#!/usr/bin/env bash
# Checks that the install lines of the README and docs/ name the packages
# make deb built (here, as any user). Then, as root:
# installs the Debian packages make deb built, as a user would (apt-get
# install ./....deb), and uses them from the system's paths: the command
# from /usr/bin (its version, the sample, a media file through its installed
# media module), the element from GStreamer's own plugin folder, the man
# page through man, the bash completion through bash-completion's loader,
# the OBS filter beside OBS's own plugins.
# Then purges them, and whatever apt brought in for them, and checks that
# nothing of them is left: every file they listed is gone, dpkg knows none of
# them, and /usr, /etc, /opt and dpkg's records hold what they held before.
# The packages go even when a check fails. Needs root; refuses to run where
# one of the packages is installed already, which it would take away.
# usage: package_test.sh DEB_DIR
set -euo pipefail
debs=$(realpath "${1:?usage: package_test.sh DEB_DIR}")

# The install lines of the README and docs/ (sudo apt install
# ./build-deb/NAME_*.deb ...) name packages make deb built: each path one
# file of DEB_DIR.
source_dir=$(dirname "$(realpath "$0")")/..
mapfile -t named < <(grep -h '^ *sudo apt install ' "$source_dir/README.md" "$source_dir"/docs/*.md |
  grep -o '\./build-deb/[^ ]*\.deb' | sort -u)
[[ ${#named[@]} -gt 0 ]] || { echo "the README gives no apt install line" >&2; exit 1; }
for path in "${named[@]}"; do
  matches=$({ compgen -G "$debs/${path#./build-deb/}" || true; } | wc -l)
  if [[ $matches -ne 1 ]]; then
    echo "the docs' apt install names $path, which is $matches files of $debs" >&2
    exit 1
  fi
done
echo "the docs' apt install lines name ${#named[@]} of the packages built: ${named[*]}"

if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing packages needs root"
  exit 77
fi

mapfile -t files < <(find "$debs" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' | sort)
[[ ${#files[@]} -gt 0 ]] || { echo "no packages in $debs: run make deb" >&2; exit 1; }
ours=()
for file in "${files[@]}"; do
  ours+=("$(dpkg-deb -f "$file" Package)")
done
version=$(dpkg-deb -f "$debs"/kestrova_*.deb Version)
# Whether dpkg knows PACKAGE in any state but purged.
known() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Status}' "$1" 2> /dev/null || true)
  [[ -n $state && $state != not-installed ]]
}
for package in "${ours[@]}"; do
  if known "$package"; then
    echo "$package is installed already: this test would replace and purge it" >&2
    exit 1
  fi
done

work=$(mktemp -d)
# The system's files; what other packages install meanwhile is told apart
# by its owner.
snapshot() {
  find /usr /etc /opt /var/lib/dpkg/info -xdev 2> /dev/null | sort
}
snapshot > "$work/files-before"

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"
}
# What the install brings: ours, and the packages apt installs for them
# (and nothing another process installs meanwhile), as apt plans it.
mapfile -t added < <(apt_get install -s "${files[@]}" | sed -n 's/^Inst \([^ ]*\) .*/\1/p')
purged=false
purge() {
  $purged && return
  purged=true
  local present=()
  for package in "${added[@]}"; do
    known "$package" && present+=("$package")
  done
  if [[ ${#present[@]} -gt 0 ]]; then
    apt_get purge "${present[@]}" > "$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; return 1; }
  fi
}
trap 'purge || true; rm -rf "$work"' EXIT

apt_get install "${files[@]}" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
for package in "${ours[@]}"; do
  dpkg -L "$package" >> "$work/listed"
done

status=0
check() {  # WHAT COMMAND...: runs COMMAND, which must succeed
  local what=$1
  shift
  if "$@" > "$work/out" 2>&1; then
    echo "$what"
  else
    echo "$what: failed" >&2
    cat "$work/out" >&2
    status=1
  fi
}
export GST_REGISTRY_1_0=$work/registry.bin  # not the user's
cd "$work"
check "kestrova is /usr/bin/kestrova" test "$(command -v kestrova)" = /usr/bin/kestrova
check "kestrova --version is $version" \
  sh -c "kestrova --version | head -n 1 | grep -qx 'kestrova $version'"
check "kestrova --sample writes the sample" sh -c 'kestrova --sample sample.y4m && test -s sample.y4m'
check "the installed media module writes a media file" \
  sh -c 'kestrova --quiet --codec ffv1 sample.y4m out.mkv && test -s out.mkv'
check "man -w finds /usr/share/man/man1/kestrova.1.gz" \
  test "$(man -w kestrova)" = /usr/share/man/man1/kestrova.1.gz
# The loader returns 124 when it has loaded a completion, to have it tried.
check "bash-completion loads the completion" bash -c \
  'source /usr/share/bash-completion/bash_completion; _completion_loader kestrova;
   complete -p kestrova | grep -q _kestrova'
if [[ " ${ours[*]} " == *" gstreamer1.0-kestrova "* ]]; then
  element=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gstreamer-1.0/libgstkestrova.so
  # GStreamer names its folder as it finds it: through /lib, where /lib is /usr/lib.
  inspected_is_element() {
    local filename
    filename=$(gst-inspect-1.0 kestrova | sed -n 's/^ *Filename  *//p')
    [[ -n $filename && $(realpath "$filename") == "$(realpath "$element")" ]]
  }
  check "gst-inspect-1.0 finds $element" inspected_is_element
fi
if [[ " ${ours[*]} " == *" obs-kestrova "* ]]; then
  # Beside OBS's own plugins, its texts in the folder OBS gives a plugin.
  obs_plugins=$(dirname "$(dpkg -L obs-plugins | grep -m 1 '/obs-plugins/[^/]*\.so$')")
  check "the OBS filter is in $obs_plugins" test -f "$obs_plugins/kestrova-obs.so"
  check "its texts are in /usr/share/obs/obs-plugins/kestrova-obs" \
    test -f /usr/share/obs/obs-plugins/kestrova-obs/locale/en-US.ini
fi
cd /

purge
for package in "${added[@]}"; do
  if known "$package"; then
    echo "dpkg still knows $package after the purge" >&2
    status=1
  fi
done
# Every file the packages listed is gone, and every folder that was not there before.
while IFS= read -r path; do
  [[ $path == /. ]] && continue  # dpkg lists the root first
  if [[ -e $path || -L $path ]] && ! grep -qxF -- "$path" "$work/files-before"; then
    echo "the purge left $path" >&2
    status=1
  fi
done < "$work/listed"
# And nothing else changed but what other packages, installed meanwhile, own.
while IFS= read -r path; do
  if ! dpkg -S "$path" > /dev/null 2>&1; then
    echo "after the purge $path is new" >&2
    status=1
  fi
done < <(comm -13 "$work/files-before" <(snapshot))
while IFS= read -r path; do
  if ! grep -qxF -- "$path" "$work/listed"; then
    echo "after the purge $path is gone" >&2
    status=1
  fi
done < <(comm -23 "$work/files-before" <(snapshot))
((status == 0)) &&
  echo "${added[*]} installed, ran from the system's paths and purged without a trace"
exit $status

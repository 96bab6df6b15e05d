#!/usr/bin/env bash
# Runs the GNU parallel recipes of docs/command.md for real: on three small captures
# made here, first on this machine as written, then over two ssh logins to
# an sshd the test starts on 127.0.0.1 with a host key, a client key and a
# config of its own. The remote recipe runs with the logins, a work folder
# in the test's folder and the build's kestrova by absolute path put in.
#
# Each remote output must hold the local run's frames and audio: their
# decoded frames and timestamps are compared (ffmpeg's framemd5), not their
# bytes, since the Matroska muxer gives every file a random segment UID.
#
# Skipped (status 77) where sshd cannot start: not installed, or no port.
set -euo pipefail
page=$1
build=$2
work=$(mktemp -d)
sshd_pid=
watchdog_pid=
made_privsep_dir=

cleanup() {
  if [[ -n $sshd_pid ]]; then
    kill "$sshd_pid" 2> /dev/null || true
    wait "$sshd_pid" 2> /dev/null || true
  fi
  if [[ -n $watchdog_pid ]]; then kill "$watchdog_pid" 2> /dev/null || true; fi
  if [[ -n $made_privsep_dir ]]; then rmdir /run/sshd 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The indented blocks of the section, each on lines of its own, numbered.
block() {
  awk -v want="$1" '/^## Batches with GNU parallel/ { found = 1; next }
                    found && /^## / { exit }
                    found && /^    / { if (!inside) n++; inside = 1; if (n == want) { sub(/^    /, ""); print }; next }
                    { inside = 0 }' "$page"
}
local_recipe=$(block 1)
remote_recipe=$(block 2)
[[ -n $local_recipe && -n $remote_recipe ]]

sshd=/usr/sbin/sshd
if [[ ! -x $sshd ]]; then
  echo "skipped: $sshd is not installed (Debian's openssh-server)"
  exit 77
fi

cd "$work"
# parallel keeps what it learns of each login under its HOME.
export HOME=$work/home
mkdir -p home ssh local/captures remote/captures
for name in a b c; do
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=128x96:rate=25:duration=0.4 \
    -f lavfi -i sine=frequency=440:duration=0.4 -vf setfield=tff -c:v mpeg2video \
    -flags +ildct+ilme -c:a mp2 -shortest local/captures/$name.ts
  cp local/captures/$name.ts remote/captures/
done

echo "the local recipe, as written:"
echo "$local_recipe"
(cd local && PATH=$build:$PATH bash -c "$local_recipe")

ssh-keygen -q -t ed25519 -N '' -f ssh/host_key
ssh-keygen -q -t ed25519 -N '' -f ssh/client_key
cp ssh/client_key.pub ssh/authorized_keys
# As root, sshd wants the folder its unprivileged child works in, which the
# package's service would have made; one made here goes at the end.
if [[ $(id -u) == 0 && ! -d /run/sshd ]]; then
  mkdir -m 0755 /run/sshd
  made_privsep_dir=yes
fi

# A port picked at random, another where it is taken.
for attempt in $(seq 10); do
  port=$((20000 + RANDOM % 40000))
  cat > ssh/sshd_config << EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/ssh/host_key
PidFile none
AuthorizedKeysFile $work/ssh/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
UsePAM no
StrictModes no
UseDNS no
MaxStartups 64
EOF
  "$sshd" -D -e -f "$work/ssh/sshd_config" > /dev/null 2> ssh/sshd.log < /dev/null &
  sshd_pid=$!
  for _ in $(seq 50); do
    grep -q 'Server listening' ssh/sshd.log && break
    kill -0 "$sshd_pid" 2> /dev/null || break
    sleep 0.1
  done
  grep -q 'Server listening' ssh/sshd.log && break
  wait "$sshd_pid" 2> /dev/null || true
  sshd_pid=
  if ! grep -q 'Address already in use' ssh/sshd.log; then
    cat ssh/sshd.log
    echo "sshd did not start"
    exit 1
  fi
done
if [[ -z $sshd_pid ]]; then
  echo "skipped: sshd found no free port on 127.0.0.1 in 10 tries"
  exit 77
fi
# Should this shell be killed outright, sshd goes with it.
(while kill -0 $$ 2> /dev/null; do sleep 1; done; kill "$sshd_pid") > /dev/null 2>&1 < /dev/null &
watchdog_pid=$!

echo "[127.0.0.1]:$port $(cat ssh/host_key.pub)" > ssh/known_hosts
cat > ssh/config << EOF
Host kestrova-a kestrova-b
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/ssh/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/ssh/known_hosts
  HostKeyAlias [127.0.0.1]:$port
  StrictHostKeyChecking yes
  BatchMode yes
  LogLevel ERROR
EOF
export PARALLEL_SSH="ssh -F $work/ssh/config"
if ! $PARALLEL_SSH kestrova-a true; then
  cat ssh/sshd.log
  echo "the test's login to its sshd failed"
  exit 1
fi

remote_run=$(sed -e "s|-S alice@box1,alice@box2|-S kestrova-a,kestrova-b --joblog $work/jobs.txt|" \
  -e "s|--workdir \.\.\.|--workdir $work/workdir|" \
  -e "s|&& kestrova |\&\& $build/kestrova |" <<< "$remote_recipe")
for put in "-S kestrova-a,kestrova-b" "--workdir $work/workdir" "&& $build/kestrova "; do
  if [[ $remote_run != *"$put"* ]]; then
    echo "the remote recipe of $page has changed: \"$put\" could not be put in"
    exit 1
  fi
done
echo "the remote recipe, with the test's logins, folder and kestrova:"
echo "$remote_run"
(cd remote && bash -c "$remote_run")

cut -f 2 jobs.txt
for login in kestrova-a kestrova-b; do
  if ! cut -f 2 jobs.txt | grep -qx $login; then
    echo "no job ran on $login"
    exit 1
  fi
done
frames() { ffmpeg -nostdin -v error -i "$1" -map 0 -f framemd5 -; }
for name in a b c; do
  [[ -s local/clean/$name.mkv ]]
  if ! cmp <(frames local/clean/$name.mkv) <(frames remote/clean/$name.mkv); then
    echo "$name.mkv filtered over ssh is not the local run's"
    exit 1
  fi
done
if [[ -e workdir ]]; then
  find workdir
  echo "--cleanup left files on the remote side"
  exit 1
fi
echo "three captures filtered over two ssh logins match the local run's frames and audio"

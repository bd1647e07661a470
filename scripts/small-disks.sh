#!/usr/bin/env bash
# Mounts (or unmounts) the two small file systems the image acquisition test writes to:
# <folder>/full, a tmpfs of 8 MB that the test fills, and <folder>/readonly, a tmpfs
# mounted read-only. Mounting needs root; without it the script says so and the test that
# needs the folders fails with its own message.
set -uo pipefail
action=${1:?usage: small-disks.sh mount|unmount <folder>}
folder=${2:?usage: small-disks.sh mount|unmount <folder>}

unmount_all() {
  for name in full readonly; do
    if mountpoint -q "$folder/$name" 2>/dev/null; then umount "$folder/$name"; fi
  done
}

case $action in
mount)
  unmount_all
  mkdir -p "$folder/full" "$folder/readonly"
  if mount -t tmpfs -o size=8m,mode=0777 qlx-full "$folder/full" &&
    mount -t tmpfs -o ro,size=1m qlx-readonly "$folder/readonly"; then
    echo "small disks mounted in $folder"
  else
    echo "small-disks.sh: cannot mount tmpfs in $folder (root needed); the full-disk and read-only folder tests will fail" >&2
    unmount_all
  fi
  ;;
unmount)
  unmount_all
  ;;
*)
  echo "usage: small-disks.sh mount|unmount <folder>" >&2
  exit 2
  ;;
esac
exit 0

#!/bin/sh
# Rebuilds examples/demo.lbr with the mox binary given (default: build/mox),
# from the text members written below. The result is the same byte for byte
# on every run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mox=${1:-$here/../build/mox}
case $mox in /*) ;; *) mox=$PWD/$mox ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > hello.txt <<'TEXT'
Hello from a library member.
Print it with:  mox p examples/demo.lbr hello.txt
TEXT

cat > blocks.txt <<'TEXT'
A library stores every member in whole 128-byte blocks.
The last block of a member is filled up with the byte 1A (hex),
the end-of-text mark, so this member takes two blocks although
its text is a little shorter than 256 bytes.
TEXT

cat > readme <<'TEXT'
Try these on a copy of demo.lbr:
  mox l demo          list the directory
  mox e demo *.txt    extract the text members
  mox d demo hello.txt
  mox r demo          reorganize: reclaim the deleted member's blocks
TEXT

printf '8\n' | "$mox" a demo hello.txt blocks.txt readme
cp demo.lbr "$here/demo.lbr"

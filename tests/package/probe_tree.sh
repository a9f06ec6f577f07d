#!/usr/bin/env bash
# Copies the sources (without build folders) into WORK_DIR/tree and adds
# one private target to its description: private_probe, the threshold mask
# under another name, and toolbox/call_private_probe.m, which calls it.  The route tests
# build from this tree, so that they check where a private target lands and
# that only the toolbox's functions see it.
# Usage: probe_tree.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
tree=$2/tree
rm -rf "$tree"
mkdir -p "$tree"
# Everything but build folders and the repository.
for entry in "$src"/*; do
  if [ -d "$entry" ]; then
    case $(basename "$entry") in build*) continue ;; esac
  fi
  cp -r "$entry" "$tree/"
done
echo "target.private_probe = private plugins/tormissa.cpp gateway core" >>"$tree/sources.mk"
printf '%s\n' '% Calls the private target private_probe, seen from this folder only.' \
  'function m = call_private_probe (x, threshold)' \
  '  m = private_probe (x, threshold);' \
  'end' >"$tree/toolbox/call_private_probe.m"
echo "$tree"

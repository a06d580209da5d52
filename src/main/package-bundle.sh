#!/usr/bin/env bash
# Lays out the relocatable bundle the installer recognises, from a build tree:
#   OUT/Lumenquill/bin/lumenquill              the program
#   OUT/Lumenquill/bundle.json                 what marks the folder as a bundle
#   OUT/Lumenquill/share/lumenquill/resources  site scripts, icons, scenarios
# and OUT/Lumenquill.tar.gz holding that folder. Qt and the other libraries come from the system.
set -euo pipefail
build=$1 out=$2 source=$3
exe="$build/src/main/lumenquill"
[ -x "$exe" ] || { echo "package: no lumenquill program in $build" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
mkdir -p "$out"
staging="$out/.Lumenquill.packaging"
rm -rf "$staging"
mkdir -p "$staging/bin" "$staging/share/lumenquill"
install -m 0755 "$exe" "$staging/bin/lumenquill"
cp -R "$source/resources" "$staging/share/lumenquill/resources"
printf '{"identifier": "com.lumenquill.app", "version": "%s", "executable": "bin/lumenquill"}\n' "${version:-0}" \
  > "$staging/bundle.json"
rm -rf "$out/Lumenquill"
mv "$staging" "$out/Lumenquill"
tar -C "$out" -czf "$out/Lumenquill.tar.gz" Lumenquill
echo "==> $out/Lumenquill and $out/Lumenquill.tar.gz"

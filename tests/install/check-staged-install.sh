#!/usr/bin/env bash
# check-staged-install.sh SOURCE BUILD SCRATCH BINDIR GST_PLUGIN_DIR FFGL_DIR DOCDIR OBS_PLUGIN_DIR
# (OBS_PLUGIN_DIR "-" when the build has no OBS plug-in)
# Installs BUILD with --prefix /opt/vyrfx-test under DESTDIR=SCRATCH/root and checks the tree.
set -euo pipefail
source=$1 build=$2 scratch=$3 bindir=$4 gstdir=$5 ffgldir=$6 docdir=$7 obsdir=$8

fail() {
  echo "staged-install: FAILED: $*"
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/home"
prefix=/opt/vyrfx-test
root=$scratch/root$prefix
DESTDIR=$scratch/root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 \
  || { cat "$scratch/install.log"; fail "cmake --install"; }

# Exactly these files, nothing else: the binaries, the documents, the parameter notes and the
# manuals of docs/.
expected=$( (printf '%s\n' "$bindir/wisptrail-render" "$gstdir/libgstffgl.so" \
  "$ffgldir/VyrFXWisptrail.so" "$docdir/README.md" "$docdir/LICENSE" "$docdir/copyright" \
  "$docdir/changelog.Debian.gz" "$docdir/parameters.txt"
  [ "$obsdir" = - ] || echo "$obsdir/vyrfx-ffgl.so"
  cd "$source/docs" && ls -- *.md | sed "s|^|$docdir/docs/|") | sort)
[[ $expected == */docs/*.md* ]] || fail "no manual in $source/docs"
found=$(cd "$scratch/root" && find . -type f -o -type l | sed "s|^\./${prefix#/}/||" | sort)
[ "$found" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$found") || true)"
[ -x "$root/$bindir/wisptrail-render" ] || fail "wisptrail-render is not executable"
zcat "$root/$docdir/changelog.Debian.gz" | head -n1 | grep -q '^vyrfx-wisptrail (' \
  || fail "the changelog does not start with the package's entry"

clean() {
  env -i PATH=/usr/bin:/bin HOME="$scratch/home" GST_REGISTRY="$scratch/registry.bin" "$@"
}

# The renderer finds the module where the tree put it, not next to itself.
clean "$root/$bindir/wisptrail-render" --list-params >"$scratch/params.txt" 2>&1 \
  || { cat "$scratch/params.txt"; fail "the staged wisptrail-render does not load its module"; }
grep -q '^Vyr FX Wisptrail: [0-9]* parameters' "$scratch/params.txt" \
  || fail "the staged wisptrail-render printed no parameter table"

# The plug-in finds the module in its default folder beside its own, under DESTDIR.
clean GST_PLUGIN_PATH="$root/$gstdir" gst-inspect-1.0 ffgl-vyr-fx-wisptrail \
  >"$scratch/inspect.txt" 2>&1 || { cat "$scratch/inspect.txt"; fail "gst-inspect-1.0"; }
grep -Eq "^ +Ffgl-module +$root/$ffgldir/VyrFXWisptrail\.so\$" "$scratch/inspect.txt" \
  || { cat "$scratch/inspect.txt"; fail "the staged element does not run the staged module"; }

# Without the module, the renderer says where it looked, and the plug-in has no element.
rm "$root/$ffgldir/VyrFXWisptrail.so"
status=0
clean "$root/$bindir/wisptrail-render" --list-params >"$scratch/params.txt" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "wisptrail-render without a module exits with $status, not 2"
grep -qF "neither '$root/$bindir/VyrFXWisptrail.so' nor '$root/$ffgldir/VyrFXWisptrail.so'" \
  "$scratch/params.txt" || { cat "$scratch/params.txt"; fail "the error names other places"; }
if clean GST_PLUGIN_PATH="$root/$gstdir" gst-inspect-1.0 ffgl-vyr-fx-wisptrail >/dev/null 2>&1; then
  fail "the element is still there without its module"
fi

rm -rf "$scratch"
echo "staged-install: OK"

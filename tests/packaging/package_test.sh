#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a temporary
# root and runs what it holds: the command line on a sample search, the
# desktop program headless until its window shows. Every file an installation
# puts down must be in the package, so removing the package leaves nothing.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

# dpkg-shlibdeps worked out the dependencies from the programs' libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = quorva ] || fail "package name"

dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr

# The unpacked command line gives what the build's gives, from a folder without a table.
mkdir -p "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
args=(Mass=447.1501 Tolerance=5 C_max=60 H_max=100 N_max=10 O_max=20 S_max=3 P_max=2
      --slot 13=I,126.904473,1 --format json)
"$root/bin/quorva-cli" "${args[@]}" >"$work/unpacked.json"
"$build/cli/quorva-cli" "${args[@]}" >"$work/built.json"
cmp "$work/unpacked.json" "$work/built.json" || fail "the unpacked quorva-cli answers differently"
grep -q '"hits": "[1-9]' "$work/unpacked.json" || fail "the sample search found nothing"
[ "$("$root/bin/quorva-cli" --version)" = "$("$build/cli/quorva-cli" --version)" ] ||
  fail "quorva-cli --version"

# The unpacked desktop program starts headless, shows its window and closes it
# (QUORVA_CLOSE_AFTER_MS); its settings go to a throwaway home.
[ "$("$root/bin/quorva" --version)" = "$("$build/app/quorva" --version)" ] || fail "quorva --version"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home \
  QT_QPA_PLATFORM=offscreen QUORVA_CLOSE_AFTER_MS=200 timeout 60 "$root/bin/quorva" ||
  fail "the unpacked quorva did not show its window (status $?)"

# Every file of an installation is in the package, and the package holds nothing else.
DESTDIR=$work/staged cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/staged" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$work/installed.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort >"$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" ||
  fail "the installed files (left) and the packaged files (right) differ"
for f in /usr/bin/quorva /usr/bin/quorva-cli /usr/share/quorva/elements.txt \
  /usr/share/applications/example.brindlemark.Quorva.desktop \
  /usr/share/metainfo/example.brindlemark.Quorva.metainfo.xml \
  /usr/share/icons/hicolor/48x48/apps/example.brindlemark.Quorva.png \
  /usr/share/man/man1/quorva-cli.1.gz /usr/share/doc/quorva/copyright; do
  grep -qx "$f" "$work/packaged.txt" || fail "$f is not in the package"
done
echo "package $(basename "$deb") fine: $(wc -l <"$work/packaged.txt") files"

#!/usr/bin/env bash
# Builds the Debian packages from the build folder, unpacks them into a
# temporary root and runs what they hold: the command line on a sample search,
# the desktop program headless until its window shows, and, given a Python,
# the Python module. Every file an installation puts down must be in a
# package, so removing the packages leaves nothing.
# Usage: package_test.sh BUILD_DIR [PYTHON]
set -euo pipefail
build=$(cd "$1" && pwd)
python=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(echo "$work"/out/quorva_*.deb)
[ -f "$deb" ] || fail "no quorva package in: $(ls "$work/out")"

# dpkg-shlibdeps worked out the dependencies from the programs' libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ ", $depends," == *", $lib "* || ", $depends," == *", $lib,"* ]] || fail "Depends lacks $lib"
done

# Help > User guide opens the page through xdg-open.
[[ ", $(dpkg-deb -f "$deb" Recommends)," == *", xdg-utils,"* ]] || fail "Recommends lacks xdg-utils"

for package in "$work"/out/*.deb; do
  dpkg-deb -x "$package" "$work/root"
done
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

# --help names the user guide the package put beside the program.
"$root/bin/quorva-cli" --help | tail -n 1 | grep -qx "The user guide: $root/share/doc/quorva/guide/index.html" ||
  fail "quorva-cli --help does not name the packaged guide"

# The unpacked desktop program starts headless, shows its window and closes it
# (QUORVA_CLOSE_AFTER_MS); its settings go to a throwaway home.
[ "$("$root/bin/quorva" --version)" = "$("$build/app/quorva" --version)" ] || fail "quorva --version"
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home \
  QT_QPA_PLATFORM=offscreen QUORVA_CLOSE_AFTER_MS=200 timeout 60 "$root/bin/quorva" ||
  fail "the unpacked quorva did not show its window (status $?)"

# The Python module, in its own package that depends on the Python it was built for.
if [ -n "$python" ]; then
  pydeb=$(echo "$work"/out/python3-quorva_*.deb)
  [ -f "$pydeb" ] || fail "no python3-quorva package"
  [[ "$(dpkg-deb -f "$pydeb" Depends)" == *"python3 (>= "* ]] || fail "python3-quorva needs python3"
  answer=$(PYTHONPATH=$root/lib/python3/dist-packages "$python" -c \
    'import quorva; print(quorva.__file__.startswith("'"$root"'/"), quorva.search(138.0552).hits)')
  [ "$answer" = "True 7" ] || fail "the unpacked Python module answered: $answer"
fi

# Every file of an installation is in a package, and the packages hold nothing else.
DESTDIR=$work/staged cmake --install "$build" --prefix /usr >/dev/null
(cd "$work/staged" && find . -type f -o -type l | sed 's|^\./|/|' | sort) >"$work/installed.txt"
for package in "$work"/out/*.deb; do
  dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|'
done | sort >"$work/packaged.txt"
diff -u "$work/installed.txt" "$work/packaged.txt" ||
  fail "the installed files (left) and the packaged files (right) differ"
for f in /usr/bin/quorva /usr/bin/quorva-cli /usr/share/quorva/elements.txt /usr/share/quorva/ions.txt \
  /usr/share/applications/example.brindlemark.Quorva.desktop \
  /usr/share/metainfo/example.brindlemark.Quorva.metainfo.xml \
  /usr/share/icons/hicolor/48x48/apps/example.brindlemark.Quorva.png \
  /usr/share/man/man1/quorva-cli.1.gz /usr/share/doc/quorva/copyright \
  /usr/share/doc/quorva/guide/index.html /usr/share/doc/quorva/guide/images/main-window.png; do
  grep -qx "$f" "$work/packaged.txt" || fail "$f is not in the package"
done
echo "packages $(cd "$work/out" && echo *.deb) fine: $(wc -l <"$work/packaged.txt") files"

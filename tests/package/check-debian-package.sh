#!/usr/bin/env bash
# Builds the Debian package from a copy of the tracked sources, the Debian way
# (dpkg-buildpackage), lists what it holds and runs lintian on it.
#   check-debian-package.sh SOURCE_DIR
set -euo pipefail
source=$1

for tool in dpkg-buildpackage dpkg-deb lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

# Every pkg-config module the package's build asks for (the test programs'
# own are not built there) comes from a package in Build-Depends: a clean
# chroot has nothing else. The module's .pc file names the Debian package.
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/p' "$source/debian/control" |
  sed '$d' | sed 's/^Build-Depends://' | tr ',|' '\n\n' | sed 's/(.*)//; s/\[.*\]//; s/ //g' | grep -v '^$')
modules=$(cat "$source"/src/desktop/CMakeLists.txt "$source"/src/core/CMakeLists.txt "$source"/cmake/*.cmake |
  tr '\n' ' ' | grep -o 'pkg_\(check_modules\|get_variable\)([^)]*)' |
  sed 's/^pkg_check_modules(//; s/^pkg_get_variable([A-Z_]* \([^ )]*\).*/\1/; s/)$//' |
  tr ' ' '\n' | grep -v -e '^[A-Z_]*$' -e '^$' | sort -u)
[ -n "$modules" ] || { echo "FAIL: found no pkg-config modules in the build files" >&2; exit 1; }
for module in $modules; do
  pc=$(pkg-config --variable=pcfiledir "$module" 2>/dev/null)/$module.pc
  owner=$(dpkg -S "$(readlink -f "$pc")" 2>/dev/null | head -n 1 | cut -d: -f1) || true
  [ -n "$owner" ] || { echo "FAIL: no installed package provides the pkg-config module $module" >&2; exit 1; }
  grep -qx "$owner" <<<"$build_depends" ||
    { echo "FAIL: Build-Depends lacks $owner (pkg-config module $module)" >&2; exit 1; }
done

scratch=$(mktemp -d /tmp/leafshade-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/leafshade"
# Only what git tracks: a build folder or a stray file must not leak in.
git -C "$source" ls-files -z | (cd "$source" && xargs -0 cp --parents -t "$scratch/leafshade")
# A package version of its own, unlike the project's, so that what the
# version line shows is seen to come from the package.
sed -i '1s/^leafshade (\([^)]*\))/leafshade (\1+pkgcheck1)/' "$scratch/leafshade/debian/changelog"
package_version=$(cd "$scratch/leafshade" && dpkg-parsechangelog -S Version)
[[ $package_version == *+pkgcheck1 ]] || { echo "FAIL: could not give the copy a version: $package_version" >&2; exit 1; }

# Compiled through ccache when it is installed, into the cache the other
# builds use, so that a second run compiles only what changed. The folder is
# new each time, so ccache takes paths relative to it and leaves the working
# folder out of the hash; debhelper gives the build a HOME of its own, so the
# cache and its settings are named outright, where this user's ccache has
# them. CMake takes the launcher from the environment (debian/rules turns off
# only the project's own choice of ccache).
#
# The compiler then sees ../src/... and, for generated files, src/...,
# relative to the build folder, where it would see absolute paths that
# dpkg-buildflags' -ffile-prefix-map turns into ./src/... and
# ./obj-<triplet>/src/...: the two maps spell them the same way, so the
# package comes out byte for byte as an uncached build makes it (__FILE__ in
# the journal's CODE_FILE field, the build ids).
if command -v ccache >/dev/null; then
  CCACHE_DIR=$(ccache --get-config cache_dir)
  config=${CCACHE_CONFIGPATH:-$(ccache --show-stats --verbose | sed -n 's/^Config file: *//p')}
  [ -z "$config" ] || export CCACHE_CONFIGPATH=$config
  export CCACHE_DIR CCACHE_BASEDIR=$scratch/leafshade CCACHE_NOHASHDIR=1
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  build_folder=obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)
  export DEB_CFLAGS_APPEND="-ffile-prefix-map=../=./ -ffile-prefix-map=src/=./$build_folder/src/"
  export DEB_CXXFLAGS_APPEND=$DEB_CFLAGS_APPEND
fi
(cd "$scratch/leafshade" && dpkg-buildpackage -us -uc -b >"$scratch/build.log" 2>&1) || {
  tail -n 60 "$scratch/build.log" >&2
  echo "FAIL: dpkg-buildpackage failed" >&2
  exit 1
}
deb=$(ls "$scratch"/leafshade_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$scratch/contents"

missing=0
for path in /usr/bin/leafshade \
            /usr/libexec/leafshade/leafshade \
            /usr/share/applications/leafshade.desktop \
            /usr/share/metainfo/io.github.leafshade.Leafshade.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/leafshade.svg \
            /usr/share/icons/hicolor/48x48/apps/leafshade.png \
            /usr/share/icons/hicolor/256x256/apps/leafshade.png \
            /usr/share/man/man1/leafshade.1.gz \
            /usr/share/bash-completion/completions/leafshade \
            /usr/share/zsh/site-functions/_leafshade \
            /usr/share/fish/vendor_completions.d/leafshade.fish \
            /usr/share/gnome-shell/extensions/leafshade@leafshade.github.io/metadata.json \
            /usr/share/gnome-shell/extensions/leafshade@leafshade.github.io/extension.js \
            /usr/share/gnome-shell/extensions/leafshade@leafshade.github.io/bridge.js \
            /usr/share/gnome-shell/extensions/leafshade@leafshade.github.io/client-program \
            /usr/share/gnome-shell/extensions/leafshade@leafshade.github.io/icons/leafshade-symbolic.svg \
            /usr/share/doc/leafshade/copyright; do
  grep -qx "$path" "$scratch/contents" || { echo "FAIL: the package lacks $path" >&2; missing=1; }
done
[ $missing -eq 0 ] || exit 1

mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"

# The runtime dependencies are computed from the libraries the programs link
# (dh_shlibdeps), so they follow each release's library versions: every
# library a program in the package needs directly comes from a package that
# Depends names, and debian/control names none of those by hand.
names() { tr ',|' '\n\n' | sed 's/(.*)//; s/\[.*\]//; s/ //g; s/:.*$//' | grep -v '^$' | sort -u; }
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(names <<<"$depends")
by_hand=$(sed -n '/^Package:/,$p' "$source/debian/control" | sed -n '/^Depends:/,/^[A-Z][A-Za-z-]*:/p' |
  sed '$d' | sed 's/^Depends://' | names | grep -v '^\${')
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libraries=$(find "$scratch/unpacked" -type f -exec sh -c 'readelf -h "$1" >/dev/null 2>&1 && readelf -d "$1"' sh {} \; |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
[ -n "$libraries" ] || { echo "FAIL: found no linked libraries in the package" >&2; exit 1; }
for library in $libraries; do
  owners=$(dpkg-query -S "*/$multiarch/$library" 2>/dev/null | cut -d: -f1 | sort -u) || true
  [ -n "$owners" ] || { echo "FAIL: no installed package holds $library, which the package links" >&2; exit 1; }
  grep -qxF -f <(echo "$owners") <<<"$depended" ||
    { echo "FAIL: Depends lacks $(echo $owners) (for $library): $depends" >&2; exit 1; }
  if grep -qxF -f <(echo "$owners") <<<"$by_hand"; then
    echo "FAIL: debian/control names the library package $(echo $owners) by hand; \${shlibs:Depends} computes it" >&2
    exit 1
  fi
done
echo "Depends covers the linked libraries: $(echo $libraries)"

desktop-file-validate "$scratch/unpacked/usr/share/applications/leafshade.desktop"
grep -qx 'Exec=/usr/libexec/leafshade/leafshade %u' "$scratch/unpacked/usr/share/applications/leafshade.desktop" || {
  echo "FAIL: the entry does not run /usr/libexec/leafshade/leafshade" >&2
  exit 1
}
# The command on PATH links no Qt; the instance program does.
if readelf -d "$scratch/unpacked/usr/bin/leafshade" | grep -q 'NEEDED.*libQt'; then
  echo "FAIL: /usr/bin/leafshade links Qt" >&2
  exit 1
fi
readelf -d "$scratch/unpacked/usr/libexec/leafshade/leafshade" | grep -q 'NEEDED.*libQt6Widgets' || {
  echo "FAIL: /usr/libexec/leafshade/leafshade does not link Qt" >&2
  exit 1
}
# The shell extension is in the form this release's GNOME Shell loads: its
# metadata lists that shell, and the module form (45 on) has ES modules.
shell_major=$(dpkg-query -W -f '${Version}' gnome-shell-common | sed 's/[^0-9].*//')
extension="$scratch/unpacked/usr/share/gnome-shell/extensions/leafshade@leafshade.github.io"
/usr/bin/python3 - "$extension" "$shell_major" <<'CHECK'
import json, sys
folder, major = sys.argv[1], int(sys.argv[2])
versions = json.load(open(folder + "/metadata.json"))["shell-version"]
modules = "export default class" in open(folder + "/extension.js").read()
if str(major) not in versions or modules != (major >= 45):
    sys.exit(f"FAIL: the GNOME Shell extension is the {'module' if modules else 'legacy'} form for "
             f"{', '.join(versions)}; this release has GNOME Shell {major}")
print(f"GNOME Shell extension: the {'module' if modules else 'legacy'} form, for GNOME Shell {', '.join(versions)}")
CHECK
# The extension serves the program of its own package, which it names
# relative to its folder.
client=$(cat "$extension/client-program")
[ "$(realpath -m "$extension/$client")" = "$(realpath "$scratch/unpacked/usr/libexec/leafshade/leafshade")" ] || {
  echo "FAIL: the GNOME Shell extension names $client as Leafshade's program, not /usr/libexec/leafshade/leafshade" >&2
  exit 1
}
appstreamcli validate --no-net "$scratch/unpacked/usr/share/metainfo/io.github.leafshade.Leafshade.metainfo.xml" >/dev/null

# The version line (the panel's, and --version's) names the package's version.
version_line=$("$scratch/unpacked/usr/bin/leafshade" --version)
[ "$version_line" = "leafshade $(sed -n 's/^project(Leafshade VERSION \([^ ]*\).*/\1/p' "$source/CMakeLists.txt") ($package_version)" ] ||
  { echo "FAIL: the version line is \"$version_line\", not of the package's version $package_version" >&2; exit 1; }

# The login entry the packaged command writes runs the packaged program (the
# instance program itself), and is skipped once that is removed, as apt
# remove leaves the entry behind: its TryExec names the program, and
# systemd's reader of autostart entries honours it.
home="$scratch/home"
mkdir -p "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
in_home() { env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CONFIG_DIRS="$home/none" \
  XDG_RUNTIME_DIR="$home/runtime" PATH="$scratch/unpacked/usr/bin:$PATH" "$@"; }
in_home leafshade autostart on >/dev/null
entry="$home/config/autostart/leafshade.desktop"
desktop-file-validate "$entry"
program="$scratch/unpacked/usr/libexec/leafshade/leafshade"
for line in "TryExec=$program" "Exec=$program --autostart"; do
  grep -qxF "$line" "$entry" || { echo "FAIL: the login entry lacks $line:" >&2; cat "$entry" >&2; exit 1; }
done
generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
if [ -x "$generator" ]; then
  units() { rm -rf "$home/units" && mkdir "$home/units" && in_home "$generator" "$home/units" "$home/units" "$home/units" 2>/dev/null && ls "$home/units"; }
  units | grep -qx 'app-leafshade@autostart.service' || { echo "FAIL: the session would not start the login entry" >&2; exit 1; }
  mv "$program" "$program.removed"
  if units | grep -q leafshade; then
    echo "FAIL: with the program removed, the session still starts the login entry" >&2
    exit 1
  fi
  mv "$program.removed" "$program"
  [ "$(in_home leafshade autostart status)" = "Start at login: on" ] || { echo "FAIL: autostart status" >&2; exit 1; }
else
  echo "no $generator: the entry's TryExec is not tried on a session's reader"
fi
# No compositor pulled into desktops that have their own.
if dpkg-deb -f "$deb" Recommends | grep -Eq 'picom|compton|xcompmgr|compiz'; then
  echo "FAIL: the package recommends a compositor: $(dpkg-deb -f "$deb" Recommends)" >&2
  exit 1
fi

# lintian's errors fail the test; its warnings are shown.
lintian --tag-display-limit 0 "$scratch"/leafshade_*.changes >"$scratch/lintian.log" 2>&1 || true
cat "$scratch/lintian.log"
if grep -q '^E: ' "$scratch/lintian.log"; then
  echo "FAIL: lintian reports errors" >&2
  exit 1
fi
echo "package ok: $(basename "$deb"), $(wc -l <"$scratch/contents") entries"

#!/bin/sh
# Installing puts the programs and their manual pages where GNUInstallDirs says, under DESTDIR;
# the Debian package holds complete metadata, and the programs unpacked from it convert a file.
#   package_test.sh BUILD_FOLDER SOURCE_FOLDER
set -eu
build=$1
source=$2
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Installing into a scratch DESTDIR, with a prefix of its own.
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /opt/spool >/dev/null
for file in bin/unspool bin/respool share/man/man1/unspool.1.gz share/man/man1/respool.1.gz share/doc/unspool-respool/copyright share/doc/unspool-respool/changelog.gz; do
  [ -f "$scratch/destdir/opt/spool/$file" ] || { echo "not installed: $file"; exit 1; }
done

# The package and its metadata.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
package=$(ls "$scratch"/package/*.deb)
for field in Package Version Architecture Maintainer Section Depends Description; do
  value=$(dpkg-deb -f "$package" "$field")
  [ -n "$value" ] || { echo "the package has no $field"; exit 1; }
done

# Debian's policy, as lintian checks it: no error, no warning, and no note (of the hardening
# Debian builds with, among others); a note that an override answers is no finding.
lintian_missing=false
if command -v lintian >/dev/null; then
  # lintian leaves files in the temporary folder it is given: the scratch folder, removed below.
  if ! findings=$(TMPDIR="$scratch" lintian --display-info --fail-on error,warning,info "$package" 2>/dev/null); then
    echo "lintian finds faults in the package:"
    echo "$findings"
    exit 1
  fi
else
  lintian_missing=true
fi

# The programs, run from the unpacked package on a sample.
dpkg-deb -x "$package" "$scratch/unpacked"
mkdir "$scratch/work"
cp "$source/examples/SETUP.ENV" "$scratch/work/"
cd "$scratch/work"
"$scratch/unpacked/usr/bin/unspool" SETUP.ENV
cmp -s SETUP.ORG "$source/examples/SETUP.ENV" || { echo "SETUP.ORG is not the original"; exit 1; }
grep -q '^&b00001111,&b00111100' SETUP.ENV || { echo "SETUP.ENV is not converted"; exit 1; }
"$scratch/unpacked/usr/bin/respool" SETUP.ENV BACK.ENV
[ "$(grep -c '^&h' BACK.ENV)" = 3 ] || { echo "RESPOOL did not convert back"; exit 1; }
echo "installed, packaged ($(basename "$package")) and run from the package"
if [ "$lintian_missing" = true ]; then
  # Reported as skipped, as the test's promise of Debian's policy was not checked.
  echo "lintian is not installed: the package's policy is not checked"
  exit 77
fi

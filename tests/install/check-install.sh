#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, moves it elsewhere, and
# builds the README's first program against it twice, as a user would:
# through find_package(kvapi) and through pkg-config, with nothing but the
# moved tree on the paths. Both programs must run and find their libraries
# by themselves. Then every other folder of examples/ is built the
# find_package way and its program run twice in a data directory of its
# own; a program that fails fails the check. Every program is built with
# -Wall -Wextra -Werror, and kvapi.h is compiled so with gcc and clang; the
# guide's class index (docs/classes.md) must match the installed headers.
#   check-install.sh <build dir> <source dir> <work dir> [compiler flags...]
set -euo pipefail
build=$1 source=$2 work=$3
shift 3
flags="$*"

fail() { echo "check-install: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/data"
# Installed into one folder and then moved: everything below runs from the
# moved tree, so the CMake package and kvapi.pc find their folders from
# where they are, not from where they were installed.
installed="$work/installed"
prefix="$work/prefix"
cmake --install "$build" --prefix "$installed" > "$work/install.log"
mv "$installed" "$prefix"
! grep -rqsF "$installed" "$prefix/lib" || fail "an installed file names the folder it was installed to: $(grep -rlsF "$installed" "$prefix/lib" | head -1)"

# The README's program is the program that is built.
awk '/<!-- first program -->/{f=1;next} f&&/^```cpp/{p=1;next} p&&/^```/{exit} p' "$source/README.md" > "$work/first.cpp"
[ -s "$work/first.cpp" ] || fail "no first program found in README.md"
cmp -s "$work/first.cpp" "$source/examples/first/first.cpp" ||
  fail "README.md's first program differs from examples/first/first.cpp"

# Only the two prefixed folders land on a user's include path.
top=$(cd "$prefix/include" && ls | tr '\n' ' ')
[ "$top" = "folio kvapi " ] || fail "include/ holds: $top"
[ -f "$prefix/include/kvapi/kvapi.h" ] || fail "include/kvapi/kvapi.h missing"
internal=$(cd "$prefix/include/kvapi" && find . -name internal)
[ -z "$internal" ] || fail "internal headers were installed: $internal"
# Every installed platform header is there because an installed header
# includes it.
for h in "$prefix"/include/folio/*.h; do
  name=$(basename "$h")
  grep -rqs --exclude="$name" "\"folio/$name\"" "$prefix/include" ||
    fail "include/folio/$name is installed but no installed header includes it"
done
# Every installed header compiles with nothing but the installed tree on
# the include path.
(cd "$prefix/include" && find kvapi -name '*.h' | sort | sed 's/.*/#include <&>/') > "$work/every-header.cpp"
c++ -std=c++17 -fsyntax-only -I"$prefix/include" "$work/every-header.cpp" ||
  fail "the installed headers do not compile on their own"

# kvapi.h alone reaches every installed header: a header added to the
# library is either included from it or kept out of the install.
echo '#include <kvapi/kvapi.h>' > "$work/kvapi-only.cpp"
c++ -std=c++17 -fsyntax-only -H -I"$prefix/include" "$work/kvapi-only.cpp" 2> "$work/kvapi-reach.log" ||
  { cat "$work/kvapi-reach.log" >&2; fail "kvapi.h does not compile on its own"; }
sed -n 's|^\.* .*/include/kvapi/||p' "$work/kvapi-reach.log" | sort -u > "$work/kvapi-reached.txt"
(cd "$prefix/include/kvapi" && find . -name '*.h' ! -path ./kvapi.h | sed 's|^\./||' | sort) > "$work/kvapi-installed.txt"
unreached=$(comm -23 "$work/kvapi-installed.txt" "$work/kvapi-reached.txt" | tr '\n' ' ')
[ -z "$unreached" ] || fail "installed headers that kvapi.h does not reach: $unreached"

# A program that includes kvapi.h alone names every public class, and the
# guide's class index lists each with its header (see class-index.sh).
bash "$source/tests/install/class-index.sh" "$prefix/include/kvapi" > "$work/class-index.txt"
sed 's/^| `\([A-Za-z0-9_]*\)`.*/\1/' "$work/class-index.txt" > "$work/public-classes.txt"
[ -s "$work/public-classes.txt" ] || fail "no public class found in the installed headers"
{
  echo '#include <kvapi/kvapi.h>'
  sed 's/.*/static_assert(sizeof(&) > 0, "&");/' "$work/public-classes.txt"
  echo 'int main() { return 0; }'
} > "$work/every-class.cpp"
c++ -std=c++17 -c -I"$prefix/include" "$work/every-class.cpp" -o "$work/every-class.o" ||
  fail "a public class is not reached from kvapi.h (see $work/every-class.cpp)"
grep '^| `KV' "$source/docs/classes.md" > "$work/class-index-doc.txt" || true
diff -u "$work/class-index-doc.txt" "$work/class-index.txt" > "$work/class-index.diff" ||
  { cat "$work/class-index.diff" >&2
    fail "docs/classes.md does not list every public class with its header (rows: tests/install/class-index.sh sources)"; }

# A user's program that includes kvapi.h compiles without a warning at the
# usual warning levels, under each compiler of the machine; the programs
# built below are built with the same flags.
warnings="-Wall -Wextra -Werror"
for compiler in g++ clang++; do
  if ! command -v "$compiler" > /dev/null; then
    echo "check-install: no $compiler here, kvapi.h not compiled with it"
    continue
  fi
  # shellcheck disable=SC2086
  "$compiler" -std=c++17 $warnings -fsyntax-only -I"$prefix/include" "$work/kvapi-only.cpp" ||
    fail "kvapi.h is not free of warnings under $compiler $warnings"
done
echo "check-install: kvapi.h reaches every installed header and names $(wc -l < "$work/public-classes.txt") public classes"

cat > "$work/data/folio.ini" <<INI
Directory=$work/data
UserName=CN=First User/O=Example
INI
export FOLIO_INI="$work/data/folio.ini"

# 1. CMake package.
mkdir -p "$work/cmake-user"
cp "$work/first.cpp" "$work/cmake-user/"
cat > "$work/cmake-user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(first CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(kvapi REQUIRED)
add_executable(first first.cpp)
target_link_libraries(first PRIVATE kvapi::kvapi)
CMAKE
cmake -S "$work/cmake-user" -B "$work/cmake-user/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags $warnings" -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$work/cmake-user.log"
cmake --build "$work/cmake-user/build" >> "$work/cmake-user.log"
out=$("$work/cmake-user/build/first")
echo "find_package: $out"
[ "$out" = "2 of 3 documents found" ] || fail "find_package program printed: $out"

# 2. pkg-config.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
cflags=$(pkg-config --cflags kvapi | xargs)
libs=$(pkg-config --libs kvapi | xargs)
echo "pkg-config --cflags: $cflags"
echo "pkg-config --libs:   $libs"
includedir=$(pkg-config --variable=includedir kvapi)
libdir=$(pkg-config --variable=libdir kvapi)
[ "$cflags" = "-I$includedir" ] || fail "pkg-config --cflags should name include/ once"
[ "$(realpath "$includedir")" = "$(realpath "$prefix/include")" ] || fail "pkg-config's include folder is not the moved tree's: $includedir"
[ "$(realpath "$libdir")" = "$(realpath "$prefix/lib")" ] || fail "pkg-config's library folder is not the moved tree's: $libdir"
# shellcheck disable=SC2086
c++ -std=c++17 $flags $warnings "$work/first.cpp" $cflags $libs -o "$work/first-pc"
out=$("$work/first-pc")
echo "pkg-config:   $out"
[ "$out" = "2 of 3 documents found" ] || fail "pkg-config program printed: $out"
echo "check-install: the installed tree builds and runs the first program both ways"

# 3. Every example folder, through the CMake package.
for dir in "$source"/examples/*/; do
  name=$(basename "$dir")
  [ "$name" = first ] && continue
  [ -f "$dir/$name.cpp" ] || fail "examples/$name/ holds no $name.cpp"
  user="$work/examples/$name"
  mkdir -p "$user/data"
  cp "$dir/$name.cpp" "$user/"
  cat > "$user/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project($name CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(kvapi REQUIRED)
add_executable($name $name.cpp)
target_link_libraries($name PRIVATE kvapi::kvapi)
CMAKE
  { cmake -S "$user" -B "$user/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="$flags $warnings" -DCMAKE_EXE_LINKER_FLAGS="$flags" &&
      cmake --build "$user/build"; } > "$user/build.log" 2>&1 ||
    { cat "$user/build.log" >&2; fail "examples/$name does not build against the installed package"; }
  cat > "$user/data/folio.ini" <<INI
Directory=$user/data
UserName=CN=First User/O=Example
INI
  # Twice in a row in the same directory: a program finds what its first
  # run left (an identity, a database) and runs again.
  for run in 1 2; do
    if ! FOLIO_INI="$user/data/folio.ini" "$user/build/$name" > "$user/run$run.log" 2>&1; then
      cat "$user/run$run.log" >&2
      fail "examples/$name failed on run $run"
    fi
  done
  sed "s/^/$name: /" "$user/run2.log"
done
echo "check-install: every example builds against the installed package and runs"

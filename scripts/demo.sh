#!/usr/bin/env bash
# Tries QUOTAREP out: installs what is missing, builds the programs, makes a
# demo installation in ./demo (a dozen communities with their units) and
# starts the module in this terminal. Running it again keeps the demo data.
#
#   bash scripts/demo.sh            release build (VUR_PRESET=debug for a debug one)
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo.sh: QUOTAREP needs a terminal; run it from one." >&2
  exit 1
fi

bash scripts/deps.sh

preset="${VUR_PRESET:-release}"
targets=(quotarep vurdata)
[ -f apps/vurprint/CMakeLists.txt ] && targets+=(vurprint)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "${targets[@]}"
bin="$top/build/$preset/bin"

demo="$top/demo"
# The data files are tables of DADES/Fitxers.db (earlier versions kept a
# DADES/FinquesH.dat of its own, converted at the first start).
if [ -e "$demo/DADES/Fitxers.db" ] || [ -e "$demo/DADES/FinquesH.dat" ]; then
  echo "Keeping the demo installation in $demo"
else
  "$bin/vurdata" init "$demo"
  "$bin/vurdata" sample "$demo" --properties 12 --units 14 ||
    echo "demo.sh: the sample data were not loaded; the installation is there without them" >&2
  # The terminal's settings: Catalan, the report shown on the screen (Sortida
  # empty). Code page 850 text with CR LF line ends, as the suite reads it.
  printf '[Menu]\r\nTitol=COMUNITATS DE PROPIETARIS\r\nNomMenu=QUOTAREP\r\nMenu=\r\nChnMenu=\r\nOperador=\r\nVurTipOper=0\r\n[Terminal]\r\nDir=%s/TMP/\r\n' \
    "$demo" >"$demo/TMP/Sessio.ini"
  printf '[Pantalla]\r\nSeleccio=0\r\nCol0=15010701010714010007\r\n[Sistema]\r\nData=%s\r\nSortida=\r\nIdioma=CAT\r\n' \
    "$(date +%Y%m%d)" >"$demo/TMP/OrvoTerm.ini"
fi

# Folders carry their own trailing separator, as the suite expects; relative
# ones are taken from this folder.
export VURROOT=demo/
export VURTMP=demo/TMP/
export VUREXE="build/$preset/bin/"
exec "$bin/QUOTAREP"

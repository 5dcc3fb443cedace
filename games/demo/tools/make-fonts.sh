#!/usr/bin/env bash
# Renders the name box's font into games/demo/src/namefont_22.rft with kadrell-rft: IPA P Gothic
# at 22 pixels, the names of the story and ASCII, cream glyphs with a baked purple outline. Run
# it after adding a speaker; its output is committed so that the demo needs nothing but the
# engine. Usage: games/demo/tools/make-fonts.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../../build}"
"$build/tools/kadrell-rft" /usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf 22 \
  "$here/../src/namefont_22.rft" --charset utf-8 --chars "ascii,$here/names.txt" \
  --color FFF4D8 --outline 3A2250

#!/bin/sh
# The built program started without its extractor beside it, on a real X display: one message box
# naming the expected path, no main window, exit code 0, even with a broken translation. The box is
# dismissed with xdotool.
# Usage: sans_extracteur.sh PATH_OF_LIGAPT
# Nothing here has a deadline, however slowly the machine runs: ctest's timeout is the only bound, for a
# program that would hang.
set -eu
ligapt=$1
tmp=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
# A folder name with a dot: the extension rule must look only after the last delimiter.
mkdir "$tmp/dossier.v2"
cp "$ligapt" "$tmp/dossier.v2/ligapt"
# A French translation whose placeholder the formatter cannot read: the French original is shown.
mkdir "$tmp/dossier.v2/languages"
printf 'msgid "Fichier introuvable %%s"\nmsgstr "Introuvable : %% s"\n' > "$tmp/dossier.v2/languages/ligapt.fr.po"

# A display of our own. Xvfb picks a free number itself and writes it once it accepts connections (other
# test runs may start displays at the same time, so no number is guessed beforehand).
mkfifo "$tmp/ecran"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/ecran" >"$tmp/xvfb.txt" 2>&1 &
xvfb=$!
read -r numero <"$tmp/ecran" || true
if [ -z "$numero" ]; then
  echo "Xvfb did not start:" >&2
  cat "$tmp/xvfb.txt" >&2
  exit 1
fi
export DISPLAY=":$numero"
unset QT_QPA_PLATFORM

# The program's status is written once it has ended; until then, Return is pressed in its message box
# whenever one is shown.
(LANG=fr_FR.UTF-8 "$tmp/dossier.v2/ligapt" 2>"$tmp/stderr.txt"; echo $? >"$tmp/code.tmp"; mv "$tmp/code.tmp" "$tmp/code.txt") &
programme=$!
while [ ! -e "$tmp/code.txt" ]; do
  boite=$(xdotool search --onlyvisible --name '^ligapt$' 2>/dev/null | head -n 1 || true)
  if [ -n "$boite" ]; then
    touch "$tmp/boite-vue"
    if xdotool search --onlyvisible --name "Appariement" >/dev/null 2>&1; then
      touch "$tmp/fenetre-vue"
    fi
    xdotool key --window "$boite" Return 2>/dev/null || true
  fi
  sleep 0.2
done
wait "$programme"

if [ ! -e "$tmp/boite-vue" ]; then
  echo "no message box appeared" >&2
  exit 1
fi
if [ -e "$tmp/fenetre-vue" ]; then
  echo "the main window appeared" >&2
  exit 1
fi
code=$(cat "$tmp/code.txt")
attendu="Fichier introuvable $tmp/dossier.v2/Siftpp_kwz.LINUX"
if [ "$code" != 0 ]; then
  echo "exit code $code, expected 0" >&2
  exit 1
fi
if ! grep -qxF "$attendu" "$tmp/stderr.txt"; then
  echo "expected message: $attendu" >&2
  echo "got:" >&2
  cat "$tmp/stderr.txt" >&2
  exit 1
fi
echo "ok: $attendu"

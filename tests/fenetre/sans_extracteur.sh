#!/bin/sh
# The built program started without its extractor beside it, on a real X display: one message box
# naming the expected path, no main window, exit code 0, even with a broken translation. The box is
# dismissed with xdotool.
# Usage: sans_extracteur.sh PATH_OF_LIGAPT
set -eu
ligapt=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A folder name with a dot: the extension rule must look only after the last delimiter.
mkdir "$tmp/dossier.v2"
cp "$ligapt" "$tmp/dossier.v2/ligapt"
# A French translation whose placeholder the formatter cannot read: the French original is shown.
mkdir "$tmp/dossier.v2/languages"
printf 'msgid "Fichier introuvable %%s"\nmsgstr "Introuvable : %% s"\n' > "$tmp/dossier.v2/languages/ligapt.fr.po"

cat > "$tmp/scenario.sh" <<'SCEN'
#!/bin/sh
tmp=$1
unset QT_QPA_PLATFORM
LANG=fr_FR.UTF-8 "$tmp/dossier.v2/ligapt" 2> "$tmp/stderr.txt" &
pid=$!
boite=""
i=0
while [ $i -lt 150 ] && [ -z "$boite" ]; do
  boite=$(xdotool search --onlyvisible --name '^ligapt$' 2>/dev/null | head -n 1 || true)
  [ -z "$boite" ] && sleep 0.2
  i=$((i + 1))
done
if [ -z "$boite" ]; then
  echo "no message box appeared" >&2
  kill $pid 2>/dev/null
  exit 1
fi
if xdotool search --onlyvisible --name "Appariement" >/dev/null 2>&1; then
  echo "the main window appeared" >&2
  kill $pid 2>/dev/null
  exit 1
fi
xdotool windowactivate --sync "$boite" 2>/dev/null || true
xdotool key --window "$boite" Return
wait $pid
echo $? > "$tmp/code.txt"
SCEN
chmod +x "$tmp/scenario.sh"
xvfb-run -a "$tmp/scenario.sh" "$tmp"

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

#!/usr/bin/env bash
# The player against a real X server, driven as a person's mouse and keyboard would drive it: a private Xvfb
# with openbox, the sample stack opened, its yellow Next button clicked through XTEST, the next card's colour
# and the window title checked from screen grabs, Ctrl+` (Back) pressed and checked again, the Open dialog
# opened with Ctrl+O, seen drawn and closed with Escape, and File > Exit ending the program with status 0.
# This is the check that the real windowing path works, which the offscreen platform of the other tests
# cannot show. Grabs are taken with ImageMagick's import: xwd shows the dialogs' contents black under Xvfb
# although the screen holds them.
#
#   tests/x11/tour_run.sh <build folder>      (the folder holding qlplayer and samples/tour.stk)
set -euo pipefail
build=$(cd "${1:?usage: tour_run.sh <build folder>}" && pwd)
player=$build/qlplayer
stack=$build/samples/tour.stk
for tool in Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "tour_run: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$player" ] && [ -f "$stack" ] || { echo "tour_run: build $player and $stack first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "tour_run: $*" >&2
  [ -f "$work/screen.png" ] && cp "$work/screen.png" "$build/tour_run_failure.png" && echo "tour_run: screen in $build/tour_run_failure.png" >&2
  exit 1
}

# A display number nobody uses.
for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
[ -n "${display:-}" ] || fail "no free display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

# The player with a home of its own: no preferences of the user's, no other copy running.
mkdir -p "$work/config" "$work/runtime" && chmod 700 "$work/runtime"
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work QT_QPA_PLATFORM=xcb \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "$player" "$stack" >"$work/player.log" 2>&1 &
player_pid=$!
pids+=($player_pid)

window=$(timeout 10 xdotool search --sync --onlyvisible --name 'tour\.stk' | head -n 1) || fail "no player window"

# Counts the pixels of a colour in the latest grab; bbox prints the box of that colour as "x y w h".
grab() { import -window root "$work/screen.png"; }
count() { convert "$work/screen.png" -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:int(mean*w*h)]' info:; }
bbox() { convert "$work/screen.png" -fill black +opaque "$1" -fill white -opaque "$1" -trim -format '%X %Y %w %h' info: | tr -d '+'; }
# Waits until the card of a colour fills most of the card area (512 x 342) and the title names the card.
expect_card() {
  local colour=$1 title=$2
  for _ in $(seq 60); do
    grab
    if [ "$(count "$colour")" -gt 100000 ] && xdotool getwindowname "$window" | grep -q -- "$title"; then return 0; fi
    sleep 0.1
  done
  fail "expected the card of $colour titled '$title'; the title is '$(xdotool getwindowname "$window")'"
}

navy='#1E3A8A' green='#15803D' yellow='#FCF305'
expect_card "$navy" 'Card 1'
read -r x y w h <<<"$(bbox "$yellow")"
[ "${w:-0}" -gt 20 ] || fail "no Next button on the first card"
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
expect_card "$green" 'Card 2'

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# Ctrl is held while the key is taken, as a finger holds it (the program reads Ctrl's state as it handles the key).
xdotool keydown ctrl
xdotool key grave
sleep 0.3
xdotool keyup ctrl
expect_card "$navy" 'Card 1'

# Ctrl+O opens the Open dialog over the card with its contents drawn (a light dialog, not a black hole), and
# Escape closes it again.
xdotool key --clearmodifiers ctrl+o
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name 'select a stack' | head -n 1) || fail "Ctrl+O opened no Open dialog"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
for _ in $(seq 40); do
  grab
  light=$(convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -colorspace gray -format '%[fx:int(100*mean)]' info:)
  [ "$light" -gt 60 ] && break
  sleep 0.1
done
[ "$light" -gt 60 ] || fail "the Open dialog's contents are not drawn (mean brightness $light%)"
xdotool key Escape
for _ in $(seq 60); do xdotool search --onlyvisible --name 'select a stack' >/dev/null 2>&1 || break; sleep 0.05; done
xdotool search --onlyvisible --name 'select a stack' >/dev/null 2>&1 && fail "Escape did not close the Open dialog"

# File > Exit through the menu's keys.
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key x
for _ in $(seq 100); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$player_pid" 2>/dev/null && fail "File > Exit did not end the player"
status=0
wait "$player_pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/player.log" >&2; fail "the player ended with status $status"; }
echo "tour_run: the sample stack played under X"

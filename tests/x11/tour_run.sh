#!/usr/bin/env bash
# The player against a real X server, driven as a person's mouse and keyboard would drive it: a private Xvfb
# with openbox, the sample stack opened, its yellow Next button clicked through XTEST, the next card's colour
# and the window title checked from screen grabs, Ctrl+` (Back) pressed and checked again, the Open dialog
# opened with Ctrl+O, seen drawn and closed with Escape; then on the last card the text objects: the story's
# styled words drawn, a word typed into the notes box, selected, copied to the desktop's clipboard and pasted
# back, the story scrolled with Page Down and Page Up, and its link followed to the card it names; and File >
# Exit, declining to save the typed words, ending the program with status 0.
# This is the check that the real windowing path works, which the offscreen platform of the other tests
# cannot show. Grabs are taken with ImageMagick's import: xwd shows the dialogs' contents black under Xvfb
# although the screen holds them.
#
#   tests/x11/tour_run.sh <build folder>      (the folder holding qlplayer and samples/tour.stk)
set -euo pipefail
build=$(cd "${1:?usage: tour_run.sh <build folder>}" && pwd)
player=$build/qlplayer
stack=$build/samples/tour.stk
for tool in Xvfb openbox xdotool xwininfo xprop xclip import convert; do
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
# The window manager first: a window mapped while it is still taking over the screen may never be mapped.
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done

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
# The pixels near a colour (within fuzz percent, for smoothed letters) inside a box of the card: x y w h in
# card co-ordinates, from the card's origin found by card_origin.
count_in() {
  local colour=$1 fuzz=$2 x=$3 y=$4 w=$5 h=$6
  near "$work/screen.png[${w}x${h}+$((card_x + x))+$((card_y + y))]" "$colour" "$fuzz" -format '%[fx:int(mean*w*h)]' info:
}
# White where a picture is within fuzz percent of a colour in every channel, black elsewhere; the rest of
# the arguments say what to make of that.
near() {
  local picture=$1 colour=$2 fuzz=$3
  shift 3
  convert "$picture" +repage \( +clone -fill "$colour" -colorize 100 \) -compose difference -composite \
    -separate -evaluate-sequence max -threshold "$fuzz%" -negate "$@"
}
# The box of a colour inside a box of the card, as "x y w h" in screen co-ordinates (w 0 when none).
bbox_in() {
  local colour=$1 fuzz=$2 x=$3 y=$4 w=$5 h=$6 bx by bw bh
  local left=$((card_x + x)) top=$((card_y + y))
  if [ "$(count_in "$colour" "$fuzz" "$x" "$y" "$w" "$h")" -eq 0 ]; then echo "0 0 0 0"; return; fi
  read -r bx by bw bh <<<"$(near "$work/screen.png[${w}x${h}+$left+$top]" "$colour" "$fuzz" -trim \
    -format '%X %Y %w %h' info: | tr -d '+')"
  echo "$((left + bx)) $((top + by)) $bw $bh"
}
# The card's top left corner on the screen: the card's colour starts below its 48-pixel band.
card_origin() {
  read -r card_x card_y _ _ <<<"$(bbox "$1")"
  card_y=$((card_y - 48))
}
# Waits until a count (a command printing a number) passes a threshold; fails with the message otherwise.
wait_for() {
  local threshold=$1 message=$2 value
  shift 2
  for _ in $(seq 30); do
    grab
    value=$("$@")
    [ "$value" -gt "$threshold" ] && return 0
    sleep 0.1
  done
  fail "$message (got $value, wanted more than $threshold)"
}
# Waits until the card of a colour fills most of its part of the card area (512 x 342; a card full of items
# shows less of it) and the title names the card.
expect_card() {
  local colour=$1 title=$2 least=${3:-100000}
  for _ in $(seq 60); do
    grab
    if [ "$(count "$colour")" -gt "$least" ] && xdotool getwindowname "$window" | grep -q -- "$title"; then return 0; fi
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

# The text objects card, through the Welcome card's "Last card" button.
teal='#0F766E' red='#C01010' blue='#1030D0' story_green='#109020'
card_origin "$navy"
xdotool mousemove $((card_x + 256)) $((card_y + 196)) click 1
expect_card "$teal" 'Card 6' 40000
card_origin "$teal"
story=(20 60 280 220) notes=(320 60 172 120)
wait_for 20 "the story's red words are not drawn" count_in "$red" 20 "${story[@]}"
[ "$(count_in "$story_green" 20 "${story[@]}")" -eq 0 ] || fail "the end of the story shows before scrolling"

# A word typed at the end of the notes box is drawn: more dark pixels in the box.
dark() { count_in black 45 "${notes[@]}"; }
before=$(dark)
xdotool mousemove $((card_x + 400)) $((card_y + 150)) click 1
sleep 0.2
xdotool key End
xdotool type --delay 40 quill
wait_for $((before + 40)) "the typed word is not drawn in the notes box" dark
typed=$(dark)

# Shift+Left five times selects the word; Ctrl+C puts it on the desktop's clipboard; Ctrl+V after End pastes
# it again.
for _ in 1 2 3 4 5; do xdotool key shift+Left; done
xdotool keydown ctrl
xdotool key c
sleep 0.2
xdotool keyup ctrl
copied=""
for _ in $(seq 30); do
  copied=$(timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
  [ "$copied" = quill ] && break
  sleep 0.1
done
[ "$copied" = quill ] || fail "Ctrl+C put '$copied' on the clipboard, not the selected word"
xdotool key End
xdotool keydown ctrl
xdotool key v
sleep 0.2
xdotool keyup ctrl
wait_for $((typed + 40)) "Ctrl+V pasted nothing into the notes box" dark

# Page Down in the story (a click away from its link gives it the keyboard) brings its green end into view,
# Page Up its red words back.
xdotool mousemove $((card_x + 150)) $((card_y + 250)) click 1
sleep 0.2
# Presses a key (eight times at the most) until a colour shows in the story; fails with the message otherwise.
scroll_story_until() {
  local colour=$1 key=$2 message=$3
  for _ in $(seq 8); do
    grab
    [ "$(count_in "$colour" 20 "${story[@]}")" -gt 20 ] && break
    xdotool key "$key"
    sleep 0.15
  done
  wait_for 20 "$message" count_in "$colour" 20 "${story[@]}"
}
scroll_story_until "$story_green" Next "Page Down did not scroll the story to its end"
scroll_story_until "$red" Prior "Page Up did not scroll the story back to its red words"

# The blue underlined link goes to the Button styles card.
read -r lx ly lw lh <<<"$(bbox_in "$blue" 20 "${story[@]}")"
[ "${lw:-0}" -gt 20 ] || fail "no blue link phrase in the story"
xdotool mousemove $((lx + lw / 2)) $((ly + lh / 2)) click 1
expect_card "$green" 'Card 2'

# File > Exit through the menu's keys; the stack was changed by the typing, so the player asks whether to
# save it, and "Don't Save", the leftmost of the alert's buttons, is clicked: the sample stack stays as built.
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key x
asked=""
for _ in $(seq 60); do
  kill -0 "$player_pid" 2>/dev/null || break
  alert=$(xdotool getactivewindow 2>/dev/null || true)
  if [ -n "$alert" ] && [ "$alert" != "$window" ] && xdotool getwindowname "$alert" | grep -qx 'Quillion Player'; then
    asked=yes
    break
  fi
  sleep 0.1
done
[ -n "$asked" ] || fail "File > Exit after typing did not ask to save the stack"
read -r ax ay aw ah <<<"$(xwininfo -id "$alert" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
  /Width:/ {w = $2} /Height:/ {h = $2} END {print x, y, w, h}')"
grab
# The buttons' dark letters and borders in the alert's bottom 40 pixels; the first is "Don't Save".
read -r bx by _ bh <<<"$(convert "$work/screen.png[${aw}x40+$ax+$((ay + ah - 40))]" +repage -colorspace gray \
  -threshold 50% -negate -trim -format '%X %Y %w %h' info: | tr -d '+')"
xdotool mousemove $((ax + bx + 20)) $((ay + ah - 40 + by + bh / 2)) click 1
for _ in $(seq 100); do kill -0 "$player_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$player_pid" 2>/dev/null && fail "File > Exit and Don't Save did not end the player"
status=0
wait "$player_pid" || status=$?
[ "$status" -eq 0 ] || { cat "$work/player.log" >&2; fail "the player ended with status $status"; }
echo "tour_run: the sample stack played under X"

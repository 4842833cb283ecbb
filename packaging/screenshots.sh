#!/usr/bin/env bash
# Takes the README's screenshots of the real program on a virtual X server:
# the Text Watcher page with a log, a coloured log with a progress bar and
# the find bar open, the Image Watcher page with a plot, a
# large render fitted to the window by a double click, and a PDF report.
# Needs xvfb, imagemagick, xdotool and groff; builds like ./run first.
set -euo pipefail
TAMBERLO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$TAMBERLO_ROOT/tools/setup.sh"
tamberlo_install_packages "${tamberlo_build_packages[@]}" xvfb xauth imagemagick xdotool groff
tamberlo_build "$TAMBERLO_ROOT/build" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for step in $(seq 1 18); do
    printf '2026-12-11 14:%02d:%02d  epoch %3d  loss %.4f  accuracy %.3f\n' \
        $((step / 4)) $((step * 7 % 60)) "$step" "$(echo "1.9 / ($step + 1)" | bc -l)" \
        "$(echo "0.52 + $step * 0.024" | bc -l)"
done > "$work/training.log"

# A test run and a training run as a terminal would show them: colours, and a
# progress bar redrawn with carriage returns.
{
    printf '\e[1m========== test session starts ==========\e[0m\n'
    for name in forward backward loss_is_finite checkpoint_roundtrip; do
        printf 'tests/test_model.py::test_%s \e[32mPASSED\e[0m\n' "$name"
    done
    printf 'tests/test_data.py::test_shuffle_seed \e[31mFAILED\e[0m\n'
    printf 'tests/test_data.py::test_batches \e[32mPASSED\e[0m\n'
    printf '\e[33mWARNING\e[0m lr scheduler stepped before optimizer\n'
    printf '\e[31;1m===== 1 failed, 5 passed in 3.41s =====\e[0m\n'
    for epoch in 1 2; do
        for step in 0 10 20 30 40 50; do
            bar=$(printf '%*s' $((step * 20 / 50)) '' | tr ' ' '#')
            printf '\repoch %d: %3d%%|\e[36m%-20s\e[0m| %2d/50' "$epoch" $((step * 2)) "$bar" "$step"
        done
        printf '  loss \e[1m%.4f\e[0m\n' "$(echo "0.9 / $epoch" | bc -l)"
    done
} > "$work/terminal.log"

curve=$(awk 'function y(x) { return 120 - 80 * sin(x / 40) * exp(-x / 300) }
    BEGIN { for (x = 0; x < 400; x += 4) printf "line %d,%d %d,%d ", 30 + x, y(x), 34 + x, y(x + 4) }')
convert -size 450x240 xc:white \
    -stroke '#444' -strokewidth 1 -draw 'line 30,20 30,210' -draw 'line 30,120 440,120' \
    -fill none -stroke '#1f77b4' -strokewidth 3 -draw "$curve" \
    "$work/plot.png"

# A wide render, several times the window's size, with a mark in each corner.
big=$(awk 'function y(x) { return 600 - 400 * sin(x / 200) * exp(-x / 1500) }
    BEGIN { for (x = 0; x < 2000; x += 10) printf "line %d,%d %d,%d ", 150 + x, y(x), 160 + x, y(x + 10) }')
convert -size 2400x1200 gradient:'#fdfdfd'-'#dde6ee' \
    -stroke '#444' -strokewidth 5 -draw 'line 150,100 150,1100' -draw 'line 150,600 2300,600' \
    -fill none -stroke '#d62728' -strokewidth 14 -draw "$big" \
    -stroke none -fill '#1f77b4' -draw 'circle 60,60 100,60' -draw 'circle 2340,60 2380,60' \
    -draw 'circle 60,1140 100,1140' -draw 'circle 2340,1140 2380,1140' \
    "$work/render.png"

# A two-page report as troff's ms macros typeset it: text, a plot and a table.
cat > "$work/report.ms" <<'EOF'
.TL
Training run 41: loss and accuracy
.AU
nightly report
.NH
Summary
.PP
The model trained for 18 epochs on the full data set. The loss fell from 0.95 to 0.10,
and the validation accuracy rose to 0.952; the learning rate was halved after epoch 12.
.NH
Loss per epoch
.PS
line from (0.3,0.2) to (0.3,2.1)
line from (0.3,0.2) to (4.4,0.2)
"epoch" at (2.4,0.02)
"loss" at (0.08,1.2)
x = 0.3
y = 1.95
for i = 1 to 18 do {
  nx = 0.3 + i * 0.22
  ny = 0.25 + 1.7 / (1 + i * 0.45)
  line from (x, y) to (nx, ny) thickness 1.5
  circle rad 0.03 filled at (nx, ny)
  x = nx; y = ny
}
.PE
.NH
Results
.TS
center box;
c c c
n n n.
epoch	loss	accuracy
1	0.950	0.544
6	0.271	0.664
12	0.146	0.808
18	0.100	0.952
.TE
.bp
.NH
Settings
.PP
Batch size 256, learning rate 0.003 halved at epoch 12, weight decay 0.0001.
EOF
groff -ms -p -t -Tpdf "$work/report.ms" > "$work/report.pdf"

# shoot FILE SHOT [ACTION]: ACTION runs against the window before the shot.
shoot() {
    xvfb-run -a -s '-screen 0 498x370x24' bash -c '
        "$1" "$2" & pid=$!
        sleep 2
        if [ -n "$4" ]; then eval "$4"; sleep 1; fi
        import -window root "$3"
        kill "$pid"' shoot "$TAMBERLO_ROOT/build/src/tamberlo" "$1" "$2" "${3:-}"
}
mkdir -p "$TAMBERLO_ROOT/docs"
shoot "$work/training.log" "$TAMBERLO_ROOT/docs/text-watcher.png"
# With the find bar open on what passed.
shoot "$work/terminal.log" "$TAMBERLO_ROOT/docs/terminal-log.png" \
    'xdotool mousemove 240 170 click 1 key ctrl+f; sleep 0.5; xdotool type PASSED'
shoot "$work/plot.png" "$TAMBERLO_ROOT/docs/image-watcher.png"
shoot "$work/render.png" "$TAMBERLO_ROOT/docs/image-watcher-fit.png" \
    'xdotool mousemove 240 170 click --repeat 2 --delay 80 1'
# Scrolled a little, so that the page in view and the page count show.
shoot "$work/report.pdf" "$TAMBERLO_ROOT/docs/document.png" \
    'xdotool mousemove 240 170 click --repeat 3 --delay 60 5'

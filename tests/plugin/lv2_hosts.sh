#!/usr/bin/env bash
# The LV2 bundle in LV2's own tools and reference host.
#
# usage: lv2_hosts.sh BUNDLE PROBE
#   BUNDLE  the built Speaker_QuillamoreCabs.lv2 folder
#   PROBE   the cabsim_jack_probe JACK client (plays noise, records, judges)
#
# 1. lv2ls finds the plug-in in the bundle (LV2_PATH names only its folder);
# 2. lv2info shows its two stereo audio ports and the framework's control and
#    atom ports; the bundle's Turtle names the 81 parameters by identifier;
#    lv2info lists the programs (Default, the factory sounds) as presets,
#    each in a file of its own;
# 3. sord_validate checks the bundle's Turtle against the LV2 schemas that
#    lv2-dev installs (those alone: another plug-in's bundle beside them,
#    with findings of its own, is no concern of this bundle's);
# 4. jalv runs it on a private JACK server (dummy backend, 48000 Hz; in a
#    /dev/shm of this run's own, so that other runs' servers cannot fill
#    JACK's registry): the log names the IR folder inside the bundle, both
#    microphones load real IRs, and noise played into it comes out convolved.
# Exit status: 0 passed, 1 failed.
set -uo pipefail

. "$(dirname "$0")/../../scripts/e2e/common.sh" || exit 1
own_jack_registry "$@"
folder_and_probe "BUNDLE PROBE" "$@"
bundle=$E2E_FOLDER
probe=$E2E_PROBE
uri="https://vuro-audio-plugins.invalid/plugins/Speaker_QuillamoreCabs"

require_tools lv2ls lv2info sord_validate jalv jackd jack_lsp jack_alias || exit 1
[ -x "$probe" ] || fatal "no JACK probe at $probe"

work=$(mktemp -d "${TMPDIR:-/tmp}/cabsim-lv2.XXXXXX")
jack_pid=""
jalv_pid=""
feeder_pid=""

cleanup() {
    stop_pid "$jalv_pid"
    stop_pid "$feeder_pid"
    stop_pid "$jack_pid"
    if [ "${CABSIM_LV2_KEEP:-0}" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Only this bundle: a copy installed in ~/.lv2 must not stand in for it.
export HOME="$work/home"
mkdir -p "$HOME"
export LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"   # the schemas name the classes

# --- lv2ls, lv2info ---------------------------------------------------------------
lv2ls > "$work/lv2ls.txt" 2>&1
check "lv2ls lists $uri" grep -qx "$uri" "$work/lv2ls.txt"

lv2info "$uri" > "$work/lv2info.txt" 2>&1
echo "lv2info: $(grep -c '^	Port ' "$work/lv2info.txt") ports"
check "lv2info names the plug-in" grep -q "Name:[[:space:]]*Speaker_QuillamoreCabs" "$work/lv2info.txt"
check "lv2info files it as a simulator" grep -q "Class:[[:space:]]*Simulator Plugin" "$work/lv2info.txt"
audio_in=$(grep -c 'Symbol:[[:space:]]*audio_in_[12]$' "$work/lv2info.txt")
audio_out=$(grep -c 'Symbol:[[:space:]]*audio_out_[12]$' "$work/lv2info.txt")
check "2 audio input and 2 audio output ports (found $audio_in, $audio_out)" test "$audio_in" = 2 -a "$audio_out" = 2
# The framework's own control ports (latency, freeWheeling, enabled) and one
# control input port per row a host may automate: every row but the four the
# system writes itself and the clip flag, under its identifier, with the
# row's range and default; switches toggled, positions whole numbers.
control=$(grep -c 'lv2core#ControlPort' "$work/lv2info.txt")
check "3 + 76 control ports (found $control)" test "$control" = 79
# port_of SYMBOL: the lines lv2info shows for that port.
port_of() { awk -v s="$1" '/^\tPort [0-9]+:/ { if (found) exit; block = "" } { block = block $0 "\n" } $1 == "Symbol:" && $2 == s { found = 1 } END { if (found) printf "%s", block }' "$work/lv2info.txt"; }
port_of mic1_SM57_is_selected > "$work/switch.txt"
port_of spkr1_SM7_V30_position > "$work/position.txt"
port_of low_cut > "$work/low_cut.txt"
check "a switch is a toggled input port (default 0)" \
    sh -c "grep -q 'lv2core#InputPort' '$work/switch.txt' && grep -q 'lv2core#toggled' '$work/switch.txt' && grep -q 'Default: *0.000000' '$work/switch.txt'"
check "a position is an integer port over its recordings (0 to 3, default 2)" \
    sh -c "grep -q 'lv2core#integer' '$work/position.txt' && grep -q 'Maximum: *3.000000' '$work/position.txt' && grep -q 'Default: *2.000000' '$work/position.txt'"
check "low cut runs from 20 (\"off\") to 300 Hz" \
    sh -c "grep -q 'Minimum: *20.000000' '$work/low_cut.txt' && grep -q 'Maximum: *300.000000' '$work/low_cut.txt' && grep -q '20.0 = \"off\"' '$work/low_cut.txt'"
for id in mic1_load_new_IR create_new_IRsum eco_mode__was_toggled has_clipped; do
    check "$id is no port" test -z "$(port_of $id)"
done
check "atom ports in and out carry the parameters" \
    sh -c "grep -q 'Symbol:[[:space:]]*in\$' '$work/lv2info.txt' && grep -q 'Symbol:[[:space:]]*out\$' '$work/lv2info.txt'"

# The 81 parameters: lv2:Parameter subjects named plug:<identifier> in the
# bundle's Turtle, each labelled with its identifier.
ttl="$bundle/dsp.ttl"
[ -f "$ttl" ] || ttl=$(grep -l "lv2:Parameter" "$bundle"/*.ttl | head -n 1)
params=$(grep -c "a lv2:Parameter" "$ttl")
check "81 parameters in the Turtle (found $params)" test "$params" = 81
for id in mic1_is_activated spkr1_SM7_V30_position balance mic2_load_new_IR eco_mode__was_toggled has_clipped output_level mic2_delay_ms; do
    check "parameter $id under its identifier" grep -q "^plug:$id\$" "$ttl"
done
# Switches and requests are atom:Bool (toggles), positions atom:Int (whole
# numbers), "balance" and the tone controls atom:Float; "has_clipped" is
# readable, not writable.
range_of() { awk -v id="plug:$1" '$0 == id { found = 1 } found && /rdfs:range/ { print $2; exit }' "$ttl"; }
check "switches are atom:Bool" test "$(range_of mic1_SM57_is_selected) $(range_of create_new_IRsum)" = "atom:Bool atom:Bool"
check "positions are atom:Int" test "$(range_of spkr1_SM57_V30_position)" = "atom:Int"
check "balance is atom:Float" test "$(range_of balance)" = "atom:Float"
# The tone controls' units; nothing else has one.
unit_of() { awk -v id="plug:$1" '$0 == id { found = 1 } found && /units:unit/ { print $2; exit } found && / \.$/ { exit }' "$ttl"; }
check "units: dB, Hz, Hz, ms, ms" test "$(unit_of output_level) $(unit_of low_cut) $(unit_of high_cut) $(unit_of mic2_delay_ms) $(unit_of mic1_delay_ms)" \
    = "units:db units:hz units:hz units:ms units:ms"
check "5 units in all (no switch or position has one)" test "$(grep -c '^	units:unit' "$ttl")" = 5
# The ports carry every value a host writes: no property is writable (a host
# that shows both would show each row twice), every one stays readable.
check "no writable parameter" sh -c "! grep -q 'patch:writable' '$ttl'"
readable=$(awk '/patch:readable/ { w = 1; next } w && /plug:/ { print } w && / ;$/ { exit }' "$ttl")
check "81 readable parameters" test "$(echo "$readable" | grep -c plug:)" = 81
# The ports' units, in the port's own statements.
check "5 units in the ports (dB, Hz, Hz, ms, ms)" \
    test "$(grep -c '^		units:unit units:\(db\|hz\|ms\)' "$ttl")" = 5

# The programs as presets, one file each under presets/: "Default" (a fresh
# instance's sound) and the factory sounds, of the same names as the state
# files shipped beside the IR library in the bundle.
awk '/^\tPresets:/ { p = 1; sub (/^\tPresets:[[:space:]]*/, ""); if ($0 != "") print; next }
     p && /^[[:space:]]*$/ { exit }
     p { sub (/^[[:space:]]+/, ""); print }' \
    "$work/lv2info.txt" | sort > "$work/presets.txt"
{ echo Default; (cd "$bundle/Sounds_QuillamoreCabs" && ls -- *.state) | sed 's/\.state$//'; } | sort > "$work/sounds.txt"
echo "lv2info: $(grep -c . "$work/presets.txt") presets"
check "lv2info lists Default and the factory sounds as presets" \
    sh -c "test \$(grep -c . '$work/sounds.txt') -gt 1 && diff '$work/sounds.txt' '$work/presets.txt'"
check "each preset in a file of its own" \
    test "$(ls "$bundle"/presets/*.ttl | wc -l)" = "$(grep -c . "$work/sounds.txt")"

# --- sord_validate -----------------------------------------------------------------
schemas=$(dpkg-query -L lv2-dev 2> /dev/null | grep '^/usr/lib/.*\.lv2/.*\.ttl$')
if [ -z "$schemas" ]; then
    fail "no LV2 schemas in /usr/lib/lv2 (package lv2-dev)"
else
    # shellcheck disable=SC2086
    sord_validate $schemas "$bundle"/*.ttl "$bundle"/presets/*.ttl > "$work/validate.txt" 2>&1
    # One line per finding: "error: ..." and the lines of its statement.
    awk '/^(error|warning):/ { if (r != "") print r; r = $0; next } { r = r " " $0 } END { if (r != "") print r }' \
        "$work/validate.txt" > "$work/findings.txt"
    total=$(grep -c . "$work/findings.txt")
    # What the framework's Turtle writer (7.0.5) is known to produce: doap
    # properties on the plug-in without a doap:Project type, and the UI's
    # ui:noUserResize given as extension data and opts:interface as an
    # optional feature. Anything else fails.
    grep -v -e 'doap#maintainer' -e 'doap#release' -e 'ui#noUserResize' -e 'options#interface' \
        "$work/findings.txt" > "$work/unexpected.txt"
    echo "      sord_validate: $total findings, all but $(grep -c . "$work/unexpected.txt") from the framework's known Turtle"
    check "sord_validate finds nothing else in the bundle's Turtle" test ! -s "$work/unexpected.txt"
    [ -s "$work/unexpected.txt" ] && head -n 20 "$work/unexpected.txt"
fi

# --- jalv on a private JACK server ---------------------------------------------------
start_jack_dummy cabsim_lv2 48000 256 "$work/jackd.log" || fatal "the JACK server did not start"

client=cabsim_lv2
# jalv reads commands from standard input: keep it open and quiet.
mkfifo "$work/stdin"
sleep 600 > "$work/stdin" &
feeder_pid=$!
timeout 300 jalv -x -n "$client" "$uri" < "$work/stdin" > "$work/jalv.log" 2>&1 &
jalv_pid=$!

if ! wait_for 30 sh -c "jack_lsp | grep -qx '$client:audio_out_2'"; then
    cat "$work/jalv.log"; fatal "jalv did not start the plug-in"
fi
pass "jalv runs the plug-in on JACK's dummy backend"

# The probe plays into <client>:in_N and records <client>:out_N.
for n in 1 2; do
    jack_alias "$client:audio_in_$n" "$client:in_$n"
    jack_alias "$client:audio_out_$n" "$client:out_$n"
done

"$probe" "$client" 3 > "$work/probe.txt" 2>&1
status=$?
sed 's/^/      /' "$work/probe.txt"
check "noise played through jalv comes out convolved" test "$status" = 0

sleep 0.5
check "the IR folder named in the log is inside the bundle" \
    grep -qF "Location of IRs: $bundle/IRs_QuillamoreCabs/48000" "$work/jalv.log"
check "no IR file missing (no placeholder)" sh -c "! grep -qi 'placeholder\|could not\|cannot' '$work/jalv.log'"

if [ "$E2E_FAILURES" -ne 0 ]; then
    echo "--- jalv log"; tail -n 40 "$work/jalv.log"
    echo "$E2E_FAILURES check(s) failed"
    exit 1
fi
echo "all LV2 host checks passed"

#!/usr/bin/env python3
"""Automation lanes across a mode toggle and across "Mode" in Ardour 7: one
plug-in renders a level-stepped input (each sixteenth of a bar at a level of
its own) with each lane, as VST 2.4, VST3 and LV2, in sessions of their own;
the recorded sixteenth that each sixteenth of the output plays must be the
same in VST3 and LV2 as in the VST 2.4 build, slice by slice.

    toggle_automation_test.py PLUGINS_DIR Zintrak|Morlune [--keep DIR]
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dawharness  # noqa: E402

RATE = 48000
# Ardour gives its song position in ticks of 1/1920 quarter note. At 93.75 bpm
# a tick is 16 samples at 48 kHz and every block starts on one, so the
# position reaches the plug-ins exactly; elsewhere its rounding moves their
# grid by a few samples in VST 2.4 and VST3, which is not what this test is
# about.
BPM = 93.75
SIXTEENTH = RATE * 60 // int(BPM * 4)   # 7680 samples
BAR_SIXTEENTHS = 16
SONG_QUARTERS = 32                      # 8 bars
SONG_SIXTEENTHS = SONG_QUARTERS * 4
# Each lane runs from 0 at the song's start to its end value a sixteenth
# after the song, so it crosses its middle in the middle of a slice, away
# from the boundaries where a VST3 block's changes, applied at its start,
# may land a slice early.
LANE_END_QUARTER = SONG_QUARTERS + 0.25
CROSSING = SONG_SIXTEENTHS // 2

PLUGINS = {
    "Zintrak": {
        "name": "Tavrel Slicer",
        "settings": [{"index": 15, "id": "size", "value": 0.75}],        # 1/16 bar
        "lanes": {
            "Skip 2nd": {"index": 3, "id": "skip_2nd", "to": 1.0},
            "Mode": {"index": 14, "id": "mode", "to": 1.0 / 14},         # Bypass to Backwards
        },
    },
    "Morlune": {
        "name": "Tavrel Looper",
        "settings": [{"index": 7, "id": "slice_size", "value": 0.5}],   # 1/8 bar
        "lanes": {
            "Loop": {"index": 1, "id": "loop", "to": 1.0},
            "Mode": {"index": 3, "id": "mode", "to": 1.0 / 3},           # Bypass to Loop
        },
    },
}

FORMATS = ("vst2", "vst3", "lv2")


def job(plugin, fmt, lane):
    return {
        "rate": RATE,
        "tempo": [{"quarter": 0, "bpm": BPM}],
        "steps": {"step": SIXTEENTH, "levels": BAR_SIXTEENTHS},
        "plugin": {"name": plugin["name"], "format": fmt},
        "params": plugin["settings"],
        "automation": [{"index": lane["index"], "id": lane["id"],
                        "points": [{"quarter": 0, "value": 0.0},
                                   {"quarter": LANE_END_QUARTER, "value": lane["to"]}]}],
        "export": {"to_quarter": SONG_QUARTERS},
        "grid": {"from_quarter": 0, "to_quarter": SONG_QUARTERS, "step": 1},
    }


def sixteenths_played(wav):
    """The recorded sixteenth of the bar that each sixteenth of the output
    plays, from its level in the middle half (-1: silence)."""
    _, frames = dawharness.read_wav(wav)
    left = frames[0]
    played = []
    for n in range(len(left) // SIXTEENTH):
        middle = sorted(left[n * SIXTEENTH + SIXTEENTH // 4:n * SIXTEENTH + 3 * SIXTEENTH // 4])
        level = middle[len(middle) // 2]
        played.append(round(level * 2 * BAR_SIXTEENTHS) - 1)
    return played


def around_the_crossing(played):
    return ", ".join(str(n) for n in played[CROSSING - 4:CROSSING + 20])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("plugins_dir")
    parser.add_argument("plugin", choices=sorted(PLUGINS))
    parser.add_argument("--keep", help="keep the sessions' folders here")
    args = parser.parse_args()
    plugin = PLUGINS[args.plugin]
    failures = []
    started = time.monotonic()

    with dawharness.ArdourWorkspace(args.plugins_dir, [args.plugin], FORMATS, keep_dir=args.keep) as ws:
        for lane_name, lane in plugin["lanes"].items():
            played = {}
            for fmt in FORMATS:
                render = ws.render(job(plugin, fmt, lane))
                played[fmt] = sixteenths_played(render.wav)
                retried = " (rendered again after a crash)" if "retried" in render.report else ""
                print(f"{plugin['name']}, lane across {lane_name}, {fmt}: ... {around_the_crossing(played[fmt])} ...{retried}")

            reference = played["vst2"]
            what = f"{plugin['name']}, lane across {lane_name}"
            if len(reference) != SONG_SIXTEENTHS:
                failures.append(f"{what}: the VST 2.4 render holds {len(reference)} sixteenths, not {SONG_SIXTEENTHS}")
                continue
            # The lane does something: Bypass before the crossing, the mode after it.
            if reference[:CROSSING] != [n % BAR_SIXTEENTHS for n in range(CROSSING)]:
                failures.append(f"{what}: the VST 2.4 build left Bypass before the crossing: {reference[:CROSSING]}")
            moved = sum(1 for n in range(CROSSING + 1, SONG_SIXTEENTHS) if reference[n] != n % BAR_SIXTEENTHS)
            if moved < (SONG_SIXTEENTHS - CROSSING) // 4:
                failures.append(f"{what}: the VST 2.4 build did not switch: {around_the_crossing(reference)}")

            for fmt in ("vst3", "lv2"):
                differing = [n for n, (a, b) in enumerate(zip(played[fmt], reference)) if a != b]
                if len(played[fmt]) != len(reference) or differing:
                    first = differing[0] if differing else min(len(played[fmt]), len(reference))
                    failures.append(f"{what}: {fmt} plays other sixteenths than VST 2.4 from sixteenth {first} on"
                                    f" ({len(differing)} differ): {played[fmt][first:first + 12]}"
                                    f" where VST 2.4 plays {reference[first:first + 12]}")

    print(f"{len(plugin['lanes']) * len(FORMATS)} renders in {time.monotonic() - started:.1f} s")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

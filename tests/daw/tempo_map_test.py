#!/usr/bin/env python3
"""Our plug-ins' cuts against Ardour's own bar lines, through tempo changes.

For each format (VST 2.4 .so, VST3, LV2), plug-in and tempo map, a fresh
headless Ardour session plays steady noise through the plug-in for 16 bars
from bar 1 and exports the master. Every cut of the plug-in (a pair of
440-sample sin² fades) leaves a dip in the short-term level; each must sit on
one of Ardour's 1/8-bar lines, taken from Ardour's tempo map, within
TOLERANCE samples, with one cut per line. The first bar is left out: the
recording ring is still filling there.

    tempo_map_test.py PLUGINS_DIR [--format vst2|vst3|lv2]... [--case NAME]...
                      [--plugin slicer|looper]... [--keep DIR]

Prints one line per render and exits non-zero when any fails.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dawharness  # noqa: E402

RATE = 48000
BARS = 16
QUARTERS_PER_BAR = 4
SLICES_PER_BAR = 8
TOLERANCE = 96  # samples: the resolution the dips are measured to
FIRST_BAR = 3   # bar 1 fills the ring, bar 2 replays that start-up
NOISE_DB = -12.0

# Tempo maps: quarter positions (bar n starts at quarter 4 * (n - 1)).
CASES = {
    "steady": [{"quarter": 0, "bpm": 120.0}],
    # 120 bpm, 100 bpm from bar 5.
    "change": [{"quarter": 0, "bpm": 120.0}, {"quarter": 16, "bpm": 100.0}],
    # 100 bpm, from bar 3 Ardour's ramp to 140 bpm at bar 11, 140 bpm after.
    "ramp": [{"quarter": 0, "bpm": 100.0},
             {"quarter": 8, "bpm": 100.0, "end_bpm": 140.0},
             {"quarter": 40, "bpm": 140.0}],
}

# What each plug-in is set to: parameters by table index and id, normalised.
# other_dips_per_slice: dips allowed away from the lines (the looper's loop
# turns once in every slice, with fades of its own).
PLUGINS = {
    "slicer": {
        "artefact": "Zintrak",
        "name": "Tavrel Slicer",
        "params": [
            {"index": 1, "id": "backwards", "value": 1.0},   # mode: Backwards
            {"index": 15, "id": "size", "value": 0.5},       # 1/8 bar
            {"index": 16, "id": "trim", "value": 0.5},       # 0 ms
            {"index": 19, "id": "buf_len", "value": 0.0},    # 1 bar ring
        ],
        "other_dips_per_slice": 0,
    },
    "looper": {
        "artefact": "Morlune",
        "name": "Tavrel Looper",
        "params": [
            {"index": 1, "id": "loop", "value": 1.0},        # mode: Loop
            {"index": 4, "id": "start", "value": 0.0},       # window from the slice's start
            {"index": 5, "id": "loop_size", "value": 1.0,    # 7/8 of the slice, the largest
             "reads": 0.875},
            {"index": 6, "id": "modulation", "value": 0.5},  # off
            {"index": 7, "id": "slice_size", "value": 0.5},  # 1/8 bar
            {"index": 8, "id": "trim", "value": 0.5},        # 0 ms
        ],
        "other_dips_per_slice": 1,
    },
}

FORMATS = ["vst2", "vst3", "lv2"]


def job_for(plugin, fmt, tempo):
    end_q = BARS * QUARTERS_PER_BAR
    return {
        "rate": RATE,
        "tempo": tempo,
        "noise_db": NOISE_DB,
        "plugin": {"name": plugin["name"], "format": fmt},
        "params": plugin["params"],
        "export": {"to_quarter": end_q},
        "grid": {"from_quarter": 0, "to_quarter": end_q, "step": QUARTERS_PER_BAR / SLICES_PER_BAR},
    }


def check(render, plugin):
    """(passed, summary) for one render."""
    for p in plugin["params"]:
        got = float(render.report.get("param " + p["id"], "nan"))
        # "reads": what the plug-in stores; Ardour's LV2 property controls
        # read back what the host wrote.
        wants = {p["value"], p.get("reads", p["value"])}
        if not any(abs(got - w) < 1e-3 for w in wants):
            return False, f"parameter {p['id']} reads back {got}, expected {' or '.join(map(str, sorted(wants)))}"

    rate, frames = dawharness.read_wav(render.wav)
    if rate != RATE or len(frames) != 2:
        return False, f"export is {rate} Hz, {len(frames)} channels"
    first_q = (FIRST_BAR - 1) * QUARTERS_PER_BAR
    lines = [(q, s) for q, s in render.grid if q >= first_q]
    step = lines[1][1] - lines[0][1]
    end = int(render.report["export_samples"])
    # From half a slice before the first line counted to the end of the
    # export, less the last line's fades.
    dips = dawharness.find_dips(frames, lines[0][1] - step // 2, end - 600)
    match = dawharness.Match([s for _, s in lines], dips, TOLERANCE)
    i, worst = match.worst()
    # The window also takes in the slice before the first line.
    allowed_other = plugin["other_dips_per_slice"] * (len(lines) + 1)
    passed = match.cut_lines == len(lines) and match.other_dips <= allowed_other
    where = ""
    if i is not None:
        q = lines[i][0]
        where = f" at bar {int(q // QUARTERS_PER_BAR) + 1} beat {q % QUARTERS_PER_BAR + 1:g}"
    worst_text = "none" if worst is None else f"{worst:+.0f} samples{where}"
    summary = (f"{match.cut_lines} of {len(lines)} lines cut within {TOLERANCE} samples, "
               f"{len(dips)} dips ({match.other_dips} off the lines, {allowed_other} allowed), "
               f"worst offset {worst_text}")
    return passed, summary


def render_and_check(ws, plugin, fmt, tempo, attempts=3):
    """Renders and checks, again when no line at all was cut in time: now
    and then (about one render in thirty) Ardour's export came out a few
    hundred samples off the session, every cut alike, in any format and
    either plug-in, and a new render was in place. A plug-in whose cuts are
    off only from some point of the song on still fails at once."""
    for attempt in range(1, attempts + 1):
        render = ws.render(job_for(plugin, fmt, tempo))
        passed, summary = check(render, plugin)
        if passed or not summary.startswith("0 of ") or attempt == attempts:
            if attempt > 1:
                summary += f" (export off the session {attempt - 1} time(s); rendered again)"
            return render, passed, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("plugins_dir")
    parser.add_argument("--format", action="append", choices=FORMATS)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    parser.add_argument("--plugin", action="append", choices=sorted(PLUGINS))
    parser.add_argument("--keep", metavar="DIR", help="keep sessions and exports under DIR")
    args = parser.parse_args()
    formats = args.format or FORMATS
    cases = args.case or list(CASES)
    plugins = args.plugin or list(PLUGINS)

    results = []
    started = time.monotonic()
    try:
        with dawharness.ArdourWorkspace(args.plugins_dir, [PLUGINS[p]["artefact"] for p in plugins],
                                        formats, keep_dir=args.keep) as ws:
            for fmt in formats:
                for case in cases:
                    for name in plugins:
                        plugin = PLUGINS[name]
                        label = f"{name:6} {fmt:4} {case:6}"
                        try:
                            render, passed, summary = render_and_check(ws, plugin, fmt, CASES[case])
                            summary += f", block {render.report.get('block', '?')}"
                            if "exit" in render.report:
                                summary += f" (ardour7-lua exited {render.report['exit']} after the render)"
                            if "retried" in render.report:
                                summary += " (ardour7-lua crashed before the render ended; rendered again)"
                        except dawharness.HarnessError as e:
                            passed, summary = False, str(e)
                        results.append(passed)
                        print(f"{'PASS' if passed else 'FAIL'}  {label}: {summary}", flush=True)
    except dawharness.HarnessError as e:
        print(f"FAIL  {e}")
        return 1
    failed = results.count(False)
    print(f"daw_tempo_map: {len(results) - failed} passed, {failed} failed "
          f"({time.monotonic() - started:.0f} s)")
    return 1 if failed or not results else 0


if __name__ == "__main__":
    sys.exit(main())

"""Renders our plug-ins inside Ardour 7 (Debian's `ardour`, headless through
its Lua session tool `ardour7-lua`) and measures what comes out.

    with ArdourWorkspace(plugins_dir, ["Zintrak"]) as ws:
        render = ws.render(job)              # a dict, see render_job.lua
        rate, frames = read_wav(render.wav)
        dips = find_dips(frames, rate, first, last)

ArdourWorkspace keeps everything of Ardour's in a temporary folder: its
configuration and plug-in cache (HOME and the XDG folders point there), copies
of the built plug-ins (so that a rebuild during a run changes nothing), the
VST 2.4 and VST3 scans that Ardour needs before it lists those plug-ins, and
the export preset (32-bit float WAV, no dither). Each render is a session of
its own in a child process.
"""
import array
import bisect
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
RENDER_SCRIPT = os.path.join(HERE, "render_job.lua")
LEVEL_STEPS_SCRIPT = os.path.join(HERE, "level_steps.lua")

EXPORT_PRESET_ID = "8f2d6c1e-4b7a-4e39-b0d5-2a6c9e13f7d8"
EXPORT_FORMAT_ID = "3c6f0a52-5d0e-4c61-9a53-7a1d2e0b9f41"

# Ardour's own export files that ours are made from: a 32-bit float WAV
# without dither, and a preset that names its files by time span alone.
ARDOUR_EXPORT_DIR = "/usr/share/ardour7/export"
FLOAT_WAV_FORMAT = "BWAV 32float Export.format"
WAV_PRESET = "wav.preset"


def write_export_preset(export_dir):
    """Our export format and preset, made from Ardour's shipped ones: the float
    WAV without its broadcast chunk, under ids of our own, and a preset that
    uses it. Ardour reads both from its configuration's export folder."""
    fmt = ElementTree.parse(os.path.join(ARDOUR_EXPORT_DIR, FLOAT_WAV_FORMAT))
    fmt.getroot().set("id", EXPORT_FORMAT_ID)
    fmt.getroot().set("name", "Tavrel float WAV")
    fmt.getroot().find("Encoding").set("name", "WAV")
    for option in fmt.getroot().iter("Option"):
        if option.get("name") == "broadcast-info":
            option.set("value", "false")
    fmt.write(os.path.join(export_dir, "tavrel-float.format"), encoding="UTF-8", xml_declaration=True)

    preset = ElementTree.parse(os.path.join(ARDOUR_EXPORT_DIR, WAV_PRESET))
    preset.getroot().set("id", EXPORT_PRESET_ID)
    preset.getroot().set("name", "Tavrel float WAV")
    preset.getroot().find("ExportFormat").set("id", EXPORT_FORMAT_ID)
    preset.write(os.path.join(export_dir, "tavrel-float.preset"), encoding="UTF-8", xml_declaration=True)


# Where each format's plug-ins go in the workspace, and Ardour's variable for it.
FORMAT_DIRS = {"vst2": ("vst", "LXVST_PATH"), "vst3": ("vst3", "VST3_PATH"), "lv2": ("lv2", "LV2_PATH")}
FORMAT_ARTEFACT = {"vst2": "{}.so", "vst3": "{}.vst3", "lv2": "{}.lv2"}


class HarnessError(Exception):
    pass


def find_ardour_lua():
    """The headless Lua session tool, or None."""
    return os.environ.get("TAVREL_ARDOUR_LUA") or shutil.which("ardour7-lua")


def ardour_lib_dir(lua_tool):
    """Ardour's private library folder (its plug-in scanners live there), as
    the ardour7-lua wrapper script names it."""
    try:
        with open(lua_tool, "r", errors="replace") as f:
            m = re.search(r"ARDOUR_DLL_PATH=(\S+)", f.read(4096))
            if m:
                return m.group(1)
    except OSError:
        pass
    return "/usr/lib/ardour7"


def lua_literal(value):
    """A Python value (dict, list, str, number, bool, None) as a Lua expression."""
    if value is None:
        return "nil"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'
    if isinstance(value, (list, tuple)):
        return "{ " + ", ".join(lua_literal(v) for v in value) + " }"
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{k} = {lua_literal(v)}" for k, v in value.items()) + " }"
    raise TypeError(f"no Lua form for {value!r}")


class Render:
    def __init__(self, wav, grid, report):
        self.wav = wav          # path of the exported WAV
        self.grid = grid        # [(quarter, sample)] from Ardour's tempo map
        self.report = report    # {"block": "1024", "param backwards": "1.0", ...}


class ArdourWorkspace:
    def __init__(self, plugins_dir, names, formats=("vst2", "vst3", "lv2"), keep_dir=None, timeout=300):
        self.plugins_dir = os.path.abspath(plugins_dir)
        self.names = list(names)
        self.formats = list(formats)
        self.keep_dir = keep_dir
        self.timeout = timeout
        self.lua_tool = find_ardour_lua()
        if not self.lua_tool:
            raise HarnessError("ardour7-lua is not installed (tools/setup.sh installs Debian's ardour)")
        self.lib_dir = ardour_lib_dir(self.lua_tool)
        self.root = None
        self.count = 0

    def __enter__(self):
        if self.keep_dir:
            os.makedirs(self.keep_dir, exist_ok=True)
            self.root = tempfile.mkdtemp(prefix="daw-", dir=self.keep_dir)
        else:
            self.root = tempfile.mkdtemp(prefix="tavrel-daw-")
        try:
            self._prepare()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.root and not self.keep_dir:
            shutil.rmtree(self.root, ignore_errors=True)

    def plugin_dir(self, fmt):
        return os.path.join(self.root, "plugins", FORMAT_DIRS[fmt][0])

    def _prepare(self):
        home = os.path.join(self.root, "home")
        self.env = dict(os.environ,
                        HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        for fmt, (sub, variable) in FORMAT_DIRS.items():
            os.makedirs(self.plugin_dir(fmt), exist_ok=True)
            self.env[variable] = self.plugin_dir(fmt)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

        export_dir = os.path.join(home, ".config", "ardour7", "export")
        os.makedirs(export_dir)
        write_export_preset(export_dir)
        # Ardour finds Lua DSP scripts in its configuration's scripts folder.
        scripts_dir = os.path.join(home, ".config", "ardour7", "scripts")
        os.makedirs(scripts_dir)
        shutil.copy(LEVEL_STEPS_SCRIPT, scripts_dir)

        for fmt in self.formats:
            for name in self.names:
                source = os.path.join(self.plugins_dir, FORMAT_ARTEFACT[fmt].format(name))
                target = os.path.join(self.plugin_dir(fmt), os.path.basename(source))
                if not os.path.exists(source):
                    raise HarnessError(f"{source} is missing: build the plug-ins first")
                if os.path.isdir(source):
                    shutil.copytree(source, target)
                else:
                    shutil.copy2(source, target)
                self._date_back(target)
                # Ardour lists VST 2.4 and VST3 plug-ins from its scan cache only;
                # its scanners write that cache, keyed by the absolute path.
                if fmt in ("vst2", "vst3"):
                    scanner = "ardour-vst-scanner" if fmt == "vst2" else "ardour-vst3-scanner"
                    self._run([os.path.join(self.lib_dir, scanner), "-q", target],
                              dict(self.env, LD_LIBRARY_PATH=self.lib_dir), f"scanning {target}")

    @staticmethod
    def _date_back(path, seconds=60):
        """Gives a copied plug-in a modification time in the past. Ardour's
        scanners date the cache entry of a plug-in changed in the last few
        seconds (a fresh build) after the plug-in, and Ardour then takes the
        entry for stale and lists no such plug-in."""
        when = time.time() - seconds
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                os.utime(os.path.join(root, name), (when, when))
        os.utime(path, (when, when))

    def _run(self, command, env, what):
        try:
            done = subprocess.run(command, env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, errors="replace", timeout=self.timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{what}: no answer after {self.timeout} s")
        if done.returncode != 0:
            tail = "\n".join((done.stdout + done.stderr).strip().splitlines()[-15:])
            raise HarnessError(f"{what} failed (exit {done.returncode}):\n{tail}")
        return done

    def render(self, job, attempts=4):
        """Runs one job (see render_job.lua; session_dir, export folder, grid
        and report paths are filled in here) in a fresh session and returns a
        Render. Ardour 7.3's session tool crashes now and then around an
        export, our plug-ins inserted or not (about one render in twelve, two
        in a row now and then in a suite's dozen): a crash after the render is
        complete (the report ends with "done") is ignored, one before it is
        retried in a new session, `attempts` times in all."""
        for attempt in range(1, attempts + 1):
            try:
                render = self._render_once(job)
                if attempt > 1:
                    render.report["retried"] = str(attempt - 1)
                return render
            except HarnessError:
                if attempt == attempts:
                    raise

    def _render_once(self, job):
        self.count += 1
        work = os.path.join(self.root, f"render-{self.count}")
        os.makedirs(work)
        job = dict(job)
        job["session_dir"] = os.path.join(work, "session")
        job["export"] = dict(job["export"], folder=work, name="master", preset=EXPORT_PRESET_ID)
        job["grid"] = dict(job["grid"], path=os.path.join(work, "grid.txt"))
        job["report"] = os.path.join(work, "report.txt")
        job["plugin"] = dict(job["plugin"], from_dir=self.plugin_dir(job["plugin"]["format"]))
        job_path = os.path.join(work, "job.lua")
        with open(job_path, "w") as f:
            f.write("return " + lua_literal(job) + "\n")
        what = "ardour7-lua " + job_path
        try:
            done = subprocess.run([self.lua_tool, RENDER_SCRIPT, job_path], env=self.env, cwd=work,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  errors="replace", timeout=self.timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{what}: no answer after {self.timeout} s")
        output = done.stdout + done.stderr
        with open(os.path.join(work, "log.txt"), "w") as f:
            f.write(output)

        report = {}
        if os.path.exists(job["report"]):
            with open(job["report"]) as f:
                for line in f:
                    key, _, value = line.rstrip("\n").rpartition(" ")
                    report[key] = value
        if report.get("done") != "1":
            tail = "\n".join(output.strip().splitlines()[-10:])
            raise HarnessError(f"{what} failed (exit {done.returncode}):\n{tail}")
        if done.returncode != 0:
            report["exit"] = str(done.returncode)
        grid = []
        with open(job["grid"]["path"]) as f:
            for line in f:
                q, s = line.split()
                grid.append((float(q), int(s)))
        return Render(report["wav"], grid, report)


def read_wav(path):
    """(rate, frames): frames[c] is an array of channel c's samples. Reads
    RIFF WAVE files of 32-bit float or 16/24/32-bit integer samples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise HarnessError(f"{path} is not a WAV file")
    pos, fmt, pcm = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
            if fmt[0] == 0xFFFE and len(body) >= 26:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
                fmt = (struct.unpack_from("<H", body, 24)[0],) + fmt[1:]
        elif chunk == b"data":
            pcm = body
        pos += 8 + size + (size & 1)
    if fmt is None or pcm is None:
        raise HarnessError(f"{path} has no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        samples = array.array("f")
        samples.frombytes(pcm[:len(pcm) // 4 * 4])
    elif tag == 1 and bits in (16, 24, 32):
        width = bits // 8
        count = len(pcm) // width
        if bits == 24:
            ints = [int.from_bytes(pcm[i:i + 3], "little", signed=True) for i in range(0, count * 3, 3)]
        else:
            ints = struct.unpack_from("<%d%s" % (count, "h" if bits == 16 else "i"), pcm)
        scale = 1.0 / (1 << (bits - 1))
        samples = array.array("f", (v * scale for v in ints))
    else:
        raise HarnessError(f"{path}: unsupported WAV format {tag}/{bits} bits")
    frames = [samples[c::channels] for c in range(channels)]
    return rate, frames


def find_dips(frames, first, last, block=32, depth=0.25, floor=0.02, fine=8):
    """The centres of the dips in the short-term level between frames `first`
    and `last`: with steady noise at the input, each cut (a sin² fade-out and
    fade-in) leaves one. The level is summed over channels. A dip is found as
    a run of `block`-frame blocks below `depth` times the median block level;
    its centre is the middle of the span, in `fine`-frame blocks, where the
    level stays below `floor` times the median. That is the cut itself for a
    fade-out and fade-in pair (about 110 frames either side), and within 60
    frames of it when one of the two fades is missing and the dip has a
    sharp edge on one side."""
    first = max(0, first)
    last = min(len(frames[0]), last)

    def level(start, length):
        return sum(x * x for ch in frames for x in ch[start:start + length])

    energies = [level(start, block) for start in range(first, last - block + 1, block)]
    if not energies:
        return []
    median = sorted(energies)[len(energies) // 2]
    if median <= 0.0:
        raise HarnessError("the render is silent")
    runs = []
    for i, e in enumerate(energies):
        if e < depth * median:
            if runs and i - runs[-1][1] <= 2:
                runs[-1][1] = i
            else:
                runs.append([i, i])

    fine_floor = floor * median * fine / block
    reach = 440 + block
    dips = []
    for lo, hi in runs:
        start = max(first, first + lo * block - reach)
        stop = min(last, first + (hi + 1) * block + reach)
        quiet = [s for s in range(start, stop - fine + 1, fine) if level(s, fine) < fine_floor]
        if not quiet:
            # Shallower than the floor: the middle of the run of low blocks.
            dips.append(first + (lo + hi + 1) * block / 2)
            continue
        # The longest stretch of quiet blocks (gaps of one block bridged).
        spans, begin, prev = [], quiet[0], quiet[0]
        for s in quiet[1:]:
            if s - prev > 2 * fine:
                spans.append((begin, prev))
                begin = s
            prev = s
        spans.append((begin, prev))
        a, b = max(spans, key=lambda span: span[1] - span[0])
        dips.append((a + b + fine) / 2)
    return dips


class Match:
    def __init__(self, lines, dips, tolerance):
        """Pairs each grid line (a sample position) with the nearest dip."""
        self.lines = lines
        self.dips = dips
        self.offsets = []   # nearest dip minus line, per line (None without dips)
        used = set()
        for line in lines:
            i = bisect.bisect_left(dips, line)
            best = None
            for j in (i - 1, i):
                if 0 <= j < len(dips) and (best is None or abs(dips[j] - line) < abs(dips[best] - line)):
                    best = j
            if best is None:
                self.offsets.append(None)
                continue
            self.offsets.append(dips[best] - line)
            if abs(dips[best] - line) <= tolerance:
                used.add(best)
        self.cut_lines = sum(1 for o in self.offsets if o is not None and abs(o) <= tolerance)
        self.other_dips = len(dips) - len(used)

    def worst(self):
        """(index of the line, offset) with the largest distance to its dip."""
        known = [(abs(o), i, o) for i, o in enumerate(self.offsets) if o is not None]
        if not known:
            return None, None
        _, i, o = max(known)
        return i, o

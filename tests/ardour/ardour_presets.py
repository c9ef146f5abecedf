#!/usr/bin/env python3
"""Ardour 7 itself, headless, with the freshly built VST3 or LV2 bundle.

In a private home folder: Ardour's VST3 scanner indexes a copy of the VST3 bundle
in ~/.vst3 (an LV2 bundle is copied to ~/.lv2, the only folder Ardour's LV2 world
then reads), then ardour7-lua runs presets.lua on the Dummy backend. It selects every
factory preset through Ardour's own preset call, as a user does from Ardour's
preset menu, and reads what Ardour then holds. Checked here:
- every call into Ardour returns: one that has not within STEP_LIMIT seconds is a
  hang (a plug-in calling back into the host from inside the host's call, while
  the host holds its lock, deadlocks there), reported by the step it is stuck in;
- after each preset, every parameter Ardour shows holds the preset's value
  (the factory table over the defaults, normalised as the plug-in's ranges do);
- the latency the plug-in reports to Ardour is 15 samples throughout;
- a session saved with a preset comes back with the same values once closed
  and reopened;
- for the LV2, whose parameters are control ports in plain units: the value the
  host set through its control is in the plug-in's own state saved with the session.
The preset values and the parameter ranges are read from the sources, so this
test follows the factory table instead of repeating it.
"""

import argparse
import glob
import math
import os
import platform
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

STEP_LIMIT = 20  # seconds one call into Ardour may take before it counts as a hang
RUN_LIMIT = 180  # seconds for the whole ardour7-lua run
SCAN_LIMIT = 60  # seconds for Ardour's VST3 scanner
LATENCY = 15  # samples
TOLERANCE = 1e-5  # normalised, or relative for plain values; below one step of any parameter (presets.lua waits within it too)
HOST_BYPASS = "Bypass"  # the host's bypass switch, which no preset touches
HOST_PORTS_LV2 = {"Enabled": 1.0, "Free Wheeling": 0.0}  # the LV2 host's own controls, untouched too
HOST_SET = ("Output Gain", 0.25)  # set by the host at once after the kept preset; must stay
HOST_SET_LV2 = ("Output Gain", -6.0)  # the same through the LV2's port, in dB


def fail(message):
    print("FAILED: " + message, flush=True)
    sys.exit(1)


# --- The plug-in's parameters and presets, from the sources -------------------

NUMBER = r"(-?[0-9.]+)f?"


def parameter_ids(source):
    """The 70 IDs in layout order, from the one list that spells them."""
    text = open(os.path.join(source, "source/processor/ParameterIds.h")).read()
    block = re.search(r"#define ORVANE_PARAMETER_IDS\(X\)(.*?)\n\s*\n", text, re.S)
    return re.findall(r"X \((\w+)\)", block.group(1)) if block else []


def parameter_specs(source):
    """Each parameter's name, kind, range and default, from the layout's table."""
    text = open(os.path.join(source, "source/processor/Parameters.cpp")).read()
    choices = {
        name: len(re.findall(r'"[^"]*"', items))
        for name, items in re.findall(
            r"const juce::StringArray& (\w+)\(\)\s*\{\s*static const juce::StringArray choices \{([^}]*)\}", text)
    }
    patterns = {
        "float": r'floatParam \(P::(\w+), "([^"]+)", ' + ", ".join([NUMBER] * 5),
        "switch": r'switchParam \(P::(\w+), "([^"]+)", (true|false)(?:, (true|false))?\)',
        "choice": r'choiceParam \(P::(\w+), "([^"]+)", (\w+)\(\)\)',
        "integer": r'Spec \{ P::(\w+), "([^"]+)", Kind::Integer, ' + ", ".join([NUMBER] * 5) + r" \}",
    }
    found = []
    for kind, pattern in patterns.items():
        for match in re.finditer(pattern, text):
            found.append((match.start(), kind, match.groups()))
    specs = []
    for _, kind, groups in sorted(found):
        spec = {"id": groups[0], "name": groups[1], "kind": kind, "automatable": True}
        if kind in ("float", "integer"):
            spec["start"], spec["end"], spec["step"], spec["centre"], spec["default"] = map(float, groups[2:7])
        elif kind == "switch":
            spec.update(start=0.0, end=1.0, step=1.0, centre=0.0, default=1.0 if groups[2] == "true" else 0.0)
            spec["automatable"] = groups[3] != "false"
        else:
            if groups[2] not in choices:
                fail("no choice list " + groups[2] + " in Parameters.cpp")
            spec.update(start=0.0, end=choices[groups[2]] - 1.0, step=1.0, centre=0.0, default=0.0)
        specs.append(spec)
    return specs


def factory_presets(source):
    """[(name, [(id, plain value), ...])] in program order, from the factory table."""
    text = open(os.path.join(source, "source/processor/FactoryPresets.cpp")).read()
    table = text[: text.find("jassert")]
    heads = list(re.finditer(r'\{\s*"([^"]+)",', table))
    presets = []
    for i, head in enumerate(heads):
        body = table[head.end() : heads[i + 1].start() if i + 1 < len(heads) else len(table)]
        pairs = [(pid, float(value)) for pid, value in re.findall(r"\{\s*P::(\w+),\s*" + NUMBER + r"\s*\}", body)]
        presets.append((head.group(1), pairs))
    return presets


def normalised(spec, plain):
    """The value the plug-in's range gives the host for a plain value: snapped to
    the step, then mapped with the skew that puts the centre value at 0.5."""
    start, end, step = spec["start"], spec["end"], spec["step"]
    value = plain
    if step > 0:
        value = start + step * math.floor((value - start) / step + 0.5)
    proportion = min(1.0, max(0.0, (value - start) / (end - start)))
    if spec["centre"] != 0.0:
        skew = math.log(0.5) / math.log((spec["centre"] - start) / (end - start))
        proportion = proportion**skew
    return proportion


def plain(spec, value):
    """The value the plug-in's range holds for a plain value: snapped to the step and
    clamped, as the LV2's ports show it."""
    start, end, step = spec["start"], spec["end"], spec["step"]
    if step > 0:
        value = start + step * math.floor((value - start) / step + 0.5)
    return min(end, max(start, value))


def plan(source, lv2):
    shown = plain if lv2 else normalised
    ids = parameter_ids(source)
    specs = parameter_specs(source)
    if len(ids) != 70 or [s["id"] for s in specs] != ids:
        fail("could not read the 70 parameters from ParameterIds.h and Parameters.cpp in layout order")
    by_id = {s["id"]: s for s in specs}
    # Ardour lists the parameters a host may automate; an LV2 port that is not automatic
    # is listed all the same.
    listed = lambda spec: spec["automatable"] or lv2
    defaults = {s["name"]: shown(s, s["default"]) for s in specs if listed(s)}

    presets = []
    for name, pairs in factory_presets(source):
        expected = dict(defaults)
        for pid, value in pairs:
            if pid not in by_id:
                fail("the preset \"%s\" sets an unknown parameter %s" % (name, pid))
            if listed(by_id[pid]):
                expected[by_id[pid]["name"]] = shown(by_id[pid], value)
        presets.append((name, expected))
    if len(presets) < 2 or len({name for name, _ in presets}) != len(presets):
        fail("could not read the factory presets from FactoryPresets.cpp")
    # A new instance holds the defaults and the first program. Selected from the
    # second on and the first last, each selection is a change of program.
    order = presets[1:] + presets[:1]
    for before, (name, expected) in zip([("", defaults)] + order, order):
        if expected == before[1]:
            fail("the factory table gives \"%s\" the same values as the preset before it" % name)

    # Saved: the preset that sets the most values, with one value the host sets at
    # once after choosing it, which must stay as the host set it.
    keep = max(presets, key=lambda p: sum(1 for k, v in p[1].items() if v != defaults[k]))
    host_set = host_value(lv2)
    if host_set[0] not in keep[1] or abs(keep[1][host_set[0]] - host_set[1]) < 0.1:
        fail("the kept preset \"%s\" cannot show a value set by the host for %s" % (keep[0], host_set[0]))
    saved = dict(keep[1], **{host_set[0]: host_set[1]})
    return defaults, order, (keep[0], saved)


def host_value(lv2):
    return HOST_SET_LV2 if lv2 else HOST_SET


def write_plan(path, presets, keep, lv2):
    with open(path, "w") as out:
        for name, expected in presets:
            out.write("preset\t%s\n" % name)
            for param, value in expected.items():
                out.write("expect\t%s\t%.9g\n" % (param, value))
        out.write("keep\t%s\n" % keep)
        out.write("hostset\t%s\t%.9g\n" % host_value(lv2))


# --- Running Ardour -----------------------------------------------------------


def private_environment(home):
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_CACHE_HOME=os.path.join(home, ".cache"),
        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
    )
    env.pop("VST3_PATH", None)  # Ardour would search there too
    return env


def install_and_scan(bundle, home, env, scanner):
    installed = os.path.join(home, ".vst3", "Orvane.vst3")
    shutil.copytree(bundle, installed, symlinks=True)
    module = os.path.join(installed, "Contents", platform.machine() + "-linux", "Orvane.so")
    if not os.path.isfile(module):
        fail("no module in " + bundle)
    # Ardour takes a scanner's cache file only when it is newer than the module
    # in whole seconds; a bundle built a moment ago would fail that.
    past = time.time() - 60
    os.utime(module, (past, past))

    scan_env = dict(env)
    library = os.path.dirname(scanner)
    scan_env["LD_LIBRARY_PATH"] = library + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    result = subprocess.run(
        ["timeout", "--kill-after=5", str(SCAN_LIMIT), scanner, installed],
        env=scan_env,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    print(result.stdout.rstrip(), flush=True)
    caches = glob.glob(os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst", "*.v3i"))
    if result.returncode != 0 or not caches:
        fail("Ardour's VST3 scanner did not index the bundle (exit %d)" % result.returncode)
    return installed


def install_lv2(bundle, home, env):
    """The LV2 bundle in the private ~/.lv2, the only folder Ardour's LV2 world reads."""
    installed = os.path.join(home, ".lv2", "Orvane.lv2")
    shutil.copytree(bundle, installed, symlinks=True)
    env["LV2_PATH"] = os.path.join(home, ".lv2")
    return installed


def run_ardour(ardour_lua, script, session, plan_path, fmt, env, log_path):
    """Runs the script and returns its lines. A step that does not end within
    STEP_LIMIT seconds, or the run outliving RUN_LIMIT, kills Ardour and fails."""
    command = ["timeout", "--kill-after=5", str(RUN_LIMIT), "stdbuf", "-oL", "-eL", ardour_lua, script, session, plan_path, fmt]
    process = subprocess.Popen(
        command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True
    )
    lines = queue.Queue()

    def read():
        for line in process.stdout:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()

    output, open_step, opened_at, hang = [], None, None, None
    with open(log_path, "w") as log:
        while True:
            wait = None if open_step is None else max(0.0, opened_at + STEP_LIMIT - time.monotonic())
            try:
                line = lines.get(timeout=wait)
            except queue.Empty:
                hang = open_step
                os.killpg(process.pid, signal.SIGKILL)
                break
            if line is None:
                break
            log.write(line + "\n")
            output.append(line)
            fields = line.split("\t")
            if fields[0] == "step":
                open_step, opened_at = (fields[2], time.monotonic()) if fields[1] == "begin" else (None, None)
            if fields[0] != "value":
                print(line, flush=True)
    process.wait()

    reached = [f[2] for f in (l.split("\t") for l in output) if f[0] == "step" and f[1] == "begin"]
    last = reached[-1] if reached else "(none: Ardour did not start the script)"
    if hang is not None:
        fail("HANG: \"%s\" has not returned after %d s; Ardour was killed (full output: %s)" % (hang, STEP_LIMIT, log_path))
    if process.returncode in (124, 137):
        fail("Ardour did not finish within %d s; the last step reached was \"%s\"" % (RUN_LIMIT, last))
    if process.returncode != 0 or "done" not in output:
        fail("ardour7-lua exited with %d; the last step reached was \"%s\"" % (process.returncode, last))
    return output


# --- Checks -------------------------------------------------------------------


def check(output, defaults, presets, saved, installed, host_bypass):
    values, latencies = {}, {}
    for fields in (line.split("\t") for line in output):
        if fields[0] == "value":
            values.setdefault(fields[1], {})[fields[2]] = float(fields[3])
        elif fields[0] == "latency":
            latencies[fields[1]] = int(fields[2])
        # Ardour names no module for an LV2; its LV2 world reads only the private folder.
        elif fields[0] == "plugin" and installed is not None and not os.path.realpath(fields[1]).startswith(os.path.realpath(installed)):
            fail("Ardour loaded " + fields[1] + ", not the bundle under test")

    problems = []
    phases = [("inserted", defaults)]
    phases += [("preset " + name, expected) for name, expected in presets]
    phases += [("saved", saved), ("reopened", None)]
    for phase, expected in phases:
        held = values.get(phase)
        if held is None:
            problems.append("%s: Ardour reported no values" % phase)
            continue
        if expected is None:  # reopened: as saved, whatever that was
            expected = values.get("saved", {})
        else:
            expected = dict(expected, **host_bypass)
        if set(held) != set(expected):
            problems.append(
                "%s: Ardour shows the parameters %s; expected %s"
                % (phase, sorted(set(held) - set(expected)), sorted(set(expected) - set(held)))
            )
        differing = [
            "%s is %.6g, expected %.6g" % (name, held[name], expected[name])
            for name in expected
            if name in held and abs(held[name] - expected[name]) > TOLERANCE * max(1.0, abs(expected[name]))
        ]
        if differing:
            problems.append("%s: %d values differ: %s" % (phase, len(differing), "; ".join(differing)))
        if latencies.get(phase) != LATENCY:
            problems.append("%s: latency %s, expected %d" % (phase, latencies.get(phase), LATENCY))
        print("%-40s %s" % (phase, "ok" if not differing and set(held) == set(expected) else "DIFFERS"), flush=True)

    if problems:
        fail("\n  " + "\n  ".join(problems))
    print("RESULT: %d presets selected in Ardour, their values, the latency and a reopened session ok" % len(presets))


def saved_plugin_values(session):
    """The plug-in's own parameter values in the LV2 state Ardour saved with the session:
    the state text "<length>.<characters>" (six bits a character, lowest first) holds
    the settings as XML after an eight-byte header."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    values = {}
    for path in glob.glob(os.path.join(session, "**", "*.ttl"), recursive=True):
        match = re.search(r'StateString>\s+"([0-9]+)\.([^"]*)"', open(path).read())
        if not match:
            continue
        length, characters = int(match.group(1)), match.group(2)
        data, bit = bytearray(length), 0
        for c in characters:
            value = alphabet.find(c)
            for b in range(6):
                if value >= 0 and (value >> b) & 1 and bit // 8 < length:
                    data[bit // 8] |= 1 << (bit % 8)
                bit += 1 if value >= 0 else 0
        xml = bytes(data[8:]).decode("utf-8", "replace")
        values = {m.group(1): float(m.group(2)) for m in re.finditer(r'<PARAM id="(\w+)" value="([^"]+)"', xml)}
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ardour-lua", required=True)
    parser.add_argument("--scanner", help="Ardour's ardour-vst3-scanner, in Ardour's library folder (VST3)")
    parser.add_argument("--bundle", help="the Orvane.vst3 bundle to test")
    parser.add_argument("--lv2-bundle", help="the Orvane.lv2 bundle to test instead")
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    lv2 = args.lv2_bundle is not None
    if not lv2 and (args.bundle is None or args.scanner is None):
        fail("give --bundle and --scanner, or --lv2-bundle")

    defaults, presets, (keep, saved) = plan(args.source_dir, lv2)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "presets.lua")
    log_path = os.path.abspath("ardour-presets-lv2.log" if lv2 else "ardour-presets.log")

    home = tempfile.mkdtemp(prefix="orvane-ardour-")
    try:
        env = private_environment(home)
        if lv2:
            installed = install_lv2(os.path.abspath(args.lv2_bundle), home, env)
        else:
            installed = install_and_scan(os.path.abspath(args.bundle), home, env, args.scanner)
        plan_path = os.path.join(home, "plan.txt")
        write_plan(plan_path, presets, keep, lv2)
        started = time.monotonic()
        session = os.path.join(home, "session")
        output = run_ardour(args.ardour_lua, script, session, plan_path, "LV2" if lv2 else "VST3", env, log_path)
        print("Ardour ran for %.1f s" % (time.monotonic() - started), flush=True)
        check(output, defaults, presets, saved, None if lv2 else installed, HOST_PORTS_LV2 if lv2 else {HOST_BYPASS: 0.0})
        if lv2:
            # The value the host set through its control is in the plug-in's own saved state.
            name, value = host_value(lv2)
            stored = saved_plugin_values(session).get("outGain")
            if stored is None or abs(stored - value) > 1e-4:
                fail("the plug-in's state saved with the session holds %s = %s, expected %g" % (name, stored, value))
            print("the plug-in's saved state holds %s = %g" % (name, stored))
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()

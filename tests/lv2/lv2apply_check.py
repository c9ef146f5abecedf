#!/usr/bin/env python3
"""lilv's file processor, lv2apply, which knows only audio and control ports, renders the
demo signal through the LV2 bundle with the gate, compressor and EQ set through their
ports; orvane-render renders it through the VST3 with the same settings. The two must
agree within the golden renders' tolerance (both keep the plug-in's latency, so they line
up as they are). lv2apply feeds every audio input from the file: the stereo input gets a
silent side-chain as channels 3 and 4, and the settings key the dynamics internally."""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile

SETTINGS = [
    ("gateOn", "1", "On"),
    ("gateThr", "-30", "-30"),
    ("gateRange", "50", "50"),
    ("compOn", "1", "On"),
    ("compChar", "1", "FET"),
    ("compThr", "-24", "-24"),
    ("compRatio", "6", "6"),
    ("eq2Gain", "4", "4"),
    ("eq3Freq", "3300", "3300"),
    ("eq4Gain", "-3", "-3"),
]
TOLERANCE_DB = -100.0


def read_wav(path):
    """Channels of a PCM (16/24-bit) or float (32-bit) WAV, as lists of floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, ext, samples = 12, None, b"", None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt, ext = struct.unpack("<HHIIHH", body[:16]), body
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag == 0xFFFE:
        tag = struct.unpack("<H", ext[24:26])[0]
    frames = len(samples) // (channels * bits // 8)
    count = frames * channels
    if tag == 3 and bits == 32:
        values = struct.unpack(f"<{count}f", samples[:count * 4])
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, count * 3, 3)]
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{count}h", samples[:count * 2])]
    else:
        raise SystemExit(f"{path}: unsupported WAV format {fmt}")
    return rate, [list(values[c::channels]) for c in range(channels)]


def write_float_wav(path, rate, channels):
    frames = len(channels[0])
    interleaved = [channels[c][i] for i in range(frames) for c in range(len(channels))]
    body = struct.pack(f"<{len(interleaved)}f", *interleaved)
    count = len(channels)
    fmt = struct.pack("<HHIIHH", 3, count, rate, rate * count * 4, count * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(body)) + body)


def run(command, env=None):
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=240)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lv2apply", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--lv2-dir", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        demo = os.path.join(folder, "demo.wav")
        run([args.render, "--demo", demo])
        rate, stereo = read_wav(demo)
        silence = [0.0] * len(stereo[0])
        four = os.path.join(folder, "in4.wav")
        write_float_wav(four, rate, [stereo[0], stereo[1], silence, silence])

        env = dict(os.environ, LV2_PATH=os.path.abspath(args.lv2_dir))
        through_ports = os.path.join(folder, "lv2.wav")
        command = [args.lv2apply, "-i", four, "-o", through_ports]
        for symbol, value, _ in SETTINGS:
            command += ["-c", symbol, value]
        run(command + ["urn:brenmark:orvane"], env)
        at_defaults = os.path.join(folder, "lv2-defaults.wav")
        run([args.lv2apply, "-i", four, "-o", at_defaults, "urn:brenmark:orvane"], env)

        through_vst3 = os.path.join(folder, "vst3.wav")
        command = [args.render, demo, through_vst3, "--bits", "32", "--quiet"]
        for symbol, _, value in SETTINGS:
            command += ["--set", f"{symbol}={value}"]
        run(command)

        _, a = read_wav(through_ports)
        _, b = read_wav(through_vst3)
        _, plain = read_wav(at_defaults)
        if len(a) != 2 or len(b) != 2 or len(a[0]) != len(b[0]):
            raise SystemExit(f"different shapes: {len(a)}x{len(a[0])} and {len(b)}x{len(b[0])}")
        worst = max(abs(p - q) for c in range(2) for p, q in zip(a[c], b[c]))
        changed = max(abs(p - q) for c in range(2) for p, q in zip(a[c], plain[c]))
        db = lambda v: 20.0 * math.log10(v) if v > 0 else -math.inf
        print(f"lv2apply against orvane-render: worst difference {db(worst):.1f} dBFS "
              f"(the settings change the output by {db(changed):.1f} dBFS)")
        if changed < 0.01:
            raise SystemExit("the settings did not reach the plug-in")
        if db(worst) > TOLERANCE_DB:
            raise SystemExit(f"the renders differ by more than {TOLERANCE_DB} dBFS")


if __name__ == "__main__":
    sys.exit(main())

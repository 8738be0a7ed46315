#!/usr/bin/python3
"""Opening a big stack from the command line: the real gelk2, from launch to
its log line "Made it to stack Loaded!!!", against a whole python process
that reads the same file with tifffile.imread, timed in the same run; and
the peak resident memory of both (/usr/bin/time -v) against the size of the
samples.

  launch_bench.py [BUILD_DIR] [--runs N]

The two TIFF files (made once with tifffile in the temporary folder):
  eight   1024 x 1024 x 200, 8 bits, 200 MiB of samples
  two16   512 x 512 x 100, 2 channels of 16 bits, 100 MiB of samples
Needs an X server with GL: without DISPLAY the script runs itself again
under xvfb-run. After the log line the program runs on for a moment, so
that the first frame is drawn, and is then ended.

Printed per file: medians of N runs, time_ratio = gelk2 / tifffile (lower is
better), memory_ratio = gelk2's peak / the samples' size.
"""
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON = '/usr/bin/python3'
MARKER = b'Made it to stack Loaded!!!'
FILES = {
    'eight': ((200, 1024, 1024), 'uint8', 200 << 20),
    'two16': ((100, 512, 512, 2), 'uint16', 100 << 20),
}


def bench_file(kind):
    return os.path.join(tempfile.gettempdir(), f'gelk_launch_bench_{kind}.tif')


def make(kind):
    path = bench_file(kind)
    shape, dtype, samples = FILES[kind]
    if os.path.exists(path) and os.path.getsize(path) >= samples:
        return path
    code = ('import sys, numpy as np, tifffile\n'
            'shape = tuple(int(v) for v in sys.argv[2].split(","))\n'
            'top = 256 if sys.argv[3] == "uint8" else 4096\n'
            'data = np.random.default_rng(1).integers(0, top, shape, dtype=sys.argv[3])\n'
            'extra = {"planarconfig": "contig"} if data.ndim == 4 else {}\n'
            'tifffile.imwrite(sys.argv[1], data, photometric="minisblack", **extra)\n')
    subprocess.run([PYTHON, '-c', code, path, ','.join(map(str, shape)), dtype], check=True)
    return path


def peak_kib(report):
    m = re.search(r'Maximum resident set size \(kbytes\): (\d+)', report)
    return int(m.group(1)) if m else 0


def run_tifffile(path):
    """Seconds of a whole process that reads the file, and its peak KiB."""
    with tempfile.NamedTemporaryFile('r', suffix='.time') as report:
        start = time.perf_counter()
        subprocess.run(['/usr/bin/time', '-v', '-o', report.name, PYTHON, '-c',
                        'import sys, tifffile; tifffile.imread(sys.argv[1])', path], check=True)
        seconds = time.perf_counter() - start
        return seconds, peak_kib(report.read())


def run_gelk2(program, path, settle):
    """Seconds from launch to the log line, and the program's peak KiB."""
    with tempfile.TemporaryDirectory() as home, tempfile.NamedTemporaryFile('r', suffix='.time') as report:
        env = dict(os.environ, XDG_CONFIG_HOME=home)
        start = time.perf_counter()
        timer = subprocess.Popen(['/usr/bin/time', '-v', '-o', report.name, program, path],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        seen, out, seconds = False, b'', 0.0
        while not seen and time.perf_counter() - start < 300:
            if not select.select([timer.stdout], [], [], 1.0)[0]:
                continue
            chunk = timer.stdout.read1(65536)
            if not chunk:
                break
            out = out[-len(MARKER):] + chunk
            if MARKER in out:
                seconds = time.perf_counter() - start
                seen = True
        if seen:
            time.sleep(settle)  # the first frame
        # End the program itself; time reports on it and then exits.
        try:
            with open(f'/proc/{timer.pid}/task/{timer.pid}/children') as f:
                for child in f.read().split():
                    os.kill(int(child), signal.SIGTERM)
        except (OSError, ValueError):
            pass
        timer.stdout.close()
        timer.wait(60)
        return (seconds if seen else None), peak_kib(report.read())


def load():
    return open('/proc/loadavg').read().split()[:3]


def main():
    args = [a for a in sys.argv[1:]]
    runs = 3
    if '--runs' in args:
        i = args.index('--runs')
        runs = int(args[i + 1])
        del args[i:i + 2]
    build = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'build')
    program = os.path.join(build, 'gelk2')
    if not os.access(program, os.X_OK):
        sys.exit(f'no program at {program}')
    if not os.environ.get('DISPLAY'):
        if not shutil.which('xvfb-run'):
            sys.exit('needs an X server (DISPLAY) or xvfb-run')
        os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1280x1024x24 -noreset', PYTHON,
                               os.path.abspath(__file__), build, '--runs', str(runs)])
    print(f'load at start {" ".join(load())}')
    for kind in FILES:
        path = make(kind)
        samples = FILES[kind][2]
        subprocess.run(['cat', path], stdout=subprocess.DEVNULL, check=True)  # warm the page cache
        ref_t, ref_m, our_t, our_m = [], [], [], []
        for _ in range(runs):
            t, m = run_tifffile(path)
            ref_t.append(t)
            ref_m.append(m)
            t, m = run_gelk2(program, path, 1.5)
            if t is None:
                sys.exit(f'gelk2 did not load {path}')
            our_t.append(t)
            our_m.append(m)
        rt, ot = statistics.median(ref_t), statistics.median(our_t)
        rm, om = statistics.median(ref_m) / 1024, statistics.median(our_m) / 1024
        print(f'{kind}: tifffile {rt:.2f} s {rm:.0f} MiB | gelk2 to stack loaded {ot:.2f} s peak {om:.0f} MiB | '
              f'time_ratio {ot / rt:.2f} memory_ratio {om * 1024 * 1024 / samples:.2f} '
              f'(gelk2 times {", ".join(f"{t:.2f}" for t in our_t)})')
    print(f'load at end {" ".join(load())}')


if __name__ == '__main__':
    main()

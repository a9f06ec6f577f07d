#!/usr/bin/env python3
"""PSNR and time of denoise_image against non-local means, on the bundled images.

Usage: quality_table.py OCTAVE_CLI PLUGIN_DIR TOOLBOX_DIR DATA_DIR [SIGMA ...]

For every grey image of DATA_DIR and every SIGMA (default 5 10 20 30 50),
adds white Gaussian noise (image as doubles 0..255, fixed seed per image and
SIGMA, no clipping, no rounding), then in this one run:
  - denoise_image in one Octave process, SIGMA given and estimated (default
    threads; the time of each call is the best of three, taken in Octave);
  - non-local means from scikit-image (patch 5, distance 6, h = 0.8 SIGMA,
    fast mode, SIGMA given), timed here (best of three for 512 x 512 images,
    one call for the others).
Prints PSNR = 10 log10(255^2 / MSE) over the whole image for each, the
lead over non-local means, the estimated SIGMA's error, and the times; then
the mean lead per SIGMA and over all cases.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from skimage.io import imread
from skimage.restoration import denoise_nl_means

IMAGES = ["camera", "coffee", "chelsea", "brick", "gravel", "retina"]


def noisy_image(x, sigma, image_index):
    rng = np.random.RandomState(1000 * image_index + int(round(sigma * 10)))
    return x + sigma * rng.standard_normal(x.shape)


def psnr(a, x):
    return 10 * np.log10(255.0 ** 2 / np.mean((a - x) ** 2))


OCTAVE_SCRIPT = r"""
cases = dlmread ('%(dir)s/cases.txt');
out = fopen ('%(dir)s/results.txt', 'w');
for k = 1:rows (cases)
  m = cases(k, 1); n = cases(k, 2); sigma = cases(k, 3);
  fid = fopen (sprintf ('%(dir)s/noisy%%d.raw', k), 'r');
  Y = reshape (fread (fid, m * n, 'double'), m, n);
  fclose (fid);
  tg = inf; te = inf;
  for r = 1:3
    tic; Xg = denoise_image (Y, sigma); tg = min (tg, toc);
    tic; [Xe, info] = denoise_image (Y); te = min (te, toc);
  end
  fid = fopen (sprintf ('%(dir)s/given%%d.raw', k), 'w'); fwrite (fid, Xg, 'double'); fclose (fid);
  fid = fopen (sprintf ('%(dir)s/estimated%%d.raw', k), 'w'); fwrite (fid, Xe, 'double'); fclose (fid);
  fprintf (out, '%%d %%.17g %%.6f %%.6f\n', k, info.sigma, tg, te);
end
fclose (out);
"""


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    octave, plugin_dir, toolbox_dir, data_dir = sys.argv[1:5]
    sigmas = [float(s) for s in sys.argv[5:]] or [5, 10, 20, 30, 50]
    cases = []
    with tempfile.TemporaryDirectory() as work:
        for i, name in enumerate(IMAGES):
            x = imread(os.path.join(data_dir, name + ".png")).astype(np.float64)
            for sigma in sigmas:
                y = noisy_image(x, sigma, i)
                cases.append((name, sigma, x, y))
                np.asarray(y, dtype=np.float64).T.tofile(
                    os.path.join(work, "noisy%d.raw" % len(cases)))
        with open(os.path.join(work, "cases.txt"), "w") as f:
            for name, sigma, x, y in cases:
                f.write("%d %d %.17g\n" % (x.shape[0], x.shape[1], sigma))
        subprocess.run([octave, "--norc", "--quiet", "--no-window-system", "--path", plugin_dir,
                        "--path", toolbox_dir, "--eval", OCTAVE_SCRIPT % {"dir": work}],
                       check=True)
        results = {}
        with open(os.path.join(work, "results.txt")) as f:
            for line in f:
                k, est, tg, te = line.split()
                results[int(k)] = (float(est), float(tg), float(te))

        print("%-8s %5s %7s %7s %7s %7s %7s %8s %8s %8s %8s" % (
            "image", "SIGMA", "noisy", "given", "estim.", "NLM", "lead", "sig.err", "t given",
            "t est.", "t NLM"))
        leads = {}
        for k, (name, sigma, x, y) in enumerate(cases, start=1):
            shape = (x.shape[1], x.shape[0])
            given = np.fromfile(os.path.join(work, "given%d.raw" % k)).reshape(shape).T
            estimated = np.fromfile(os.path.join(work, "estimated%d.raw" % k)).reshape(shape).T
            est, tg, te = results[k]
            repeats = 3 if x.size <= 512 * 512 else 1
            t_nlm = float("inf")
            for _ in range(repeats):
                start = time.perf_counter()
                nlm = denoise_nl_means(y, patch_size=5, patch_distance=6, h=0.8 * sigma,
                                       fast_mode=True, sigma=sigma)
                t_nlm = min(t_nlm, time.perf_counter() - start)
            p_given, p_nlm = psnr(given, x), psnr(nlm, x)
            lead = p_given - p_nlm
            leads.setdefault(sigma, []).append(lead)
            print("%-8s %5g %7.2f %7.2f %7.2f %7.2f %+7.2f %+7.1f%% %7.3fs %7.3fs %7.3fs" % (
                name, sigma, psnr(y, x), p_given, psnr(estimated, x), p_nlm, lead,
                100 * (est / sigma - 1), tg, te, t_nlm))
        everything = [l for v in leads.values() for l in v]
        print()
        for sigma, values in leads.items():
            print("SIGMA %5g: mean lead %+.2f dB, ahead in %d of %d" % (
                sigma, np.mean(values), sum(v > 0 for v in values), len(values)))
        print("all: mean lead %+.2f dB, ahead in %d of %d" % (
            np.mean(everything), sum(v > 0 for v in everything), len(everything)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

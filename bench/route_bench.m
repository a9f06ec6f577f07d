% route_bench (FOLDER_A, FOLDER_B, REPETITIONS): the time of the same calls
% with the plug-ins of two folders (two build routes, say the installed
% package's and build/octave), measured in turns in one run, best of
% REPETITIONS (default 10) each: kelvadra (rand (2048), 0) and, when
% denoise_image is on the path, a 512 x 512 denoising.  Prints the times
% and their ratios, A / B.  A report, not a test.
%
%   octave --eval "route_bench (pkg_folder, 'build/octave')"
function route_bench (folder_a, folder_b, repetitions)
  if (nargin < 3)
    repetitions = 10;
  end
  names = {"kelvadra", "ardavlek", "tormissa", "pundrel", "vostrane", "jebbinor"};
  rand ("seed", 1);
  X = rand (2048);
  Y = 255 * rand (512);
  calls = {"kelvadra (rand (2048), 0)", @() kelvadra_call (X)};
  if (exist ("denoise_image"))
    calls(end + 1, :) = {"denoise_image (512 x 512, 20)", @() denoise_image (Y, 20)};
  end
  folders = {folder_a, folder_b};
  best = Inf (rows (calls), 2);
  for r = 1:repetitions
    for f = 1:2
      addpath (folders{f});
      clear (names{:});
      for c = 1:rows (calls)
        calls{c, 2} ();  % loaded and warm
        tic;
        calls{c, 2} ();
        best(c, f) = min (best(c, f), toc);
      end
      rmpath (folders{f});
    end
  end
  clear (names{:});
  printf ("best of %d, in turns\nA: %s\nB: %s\n", repetitions, folder_a, folder_b);
  printf ("%-32s %10s %10s %8s\n", "call", "A (s)", "B (s)", "A / B");
  for c = 1:rows (calls)
    printf ("%-32s %10.4f %10.4f %8.2f\n", calls{c, 1}, best(c, 1), best(c, 2), ...
            best(c, 1) / best(c, 2));
  end
end

function kelvadra_call (X)
  [L, H, V, D] = kelvadra (X, 0);
end

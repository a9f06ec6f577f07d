function engine_bench(side, data_dir)
%ENGINE_BENCH Time and memory of denoise_image at photograph scale.
%   ENGINE_BENCH(SIDE, DATA_DIR) tiles DATA_DIR/camera.png into a SIDE x SIDE
%   image (default 4096), adds noise of deviation 20 (fixed seed) and, in
%   this one process, times one kelvadra level-0 call on it and
%   denoise_image with SIGMA given, both stages and the first alone, on one
%   thread and on two (best of three each), and reads each call's extra
%   peak resident memory from /proc (Linux).  Prints each time, its ratio
%   to the kelvadra call, the memory over the image's bytes and the PSNR.
if nargin < 1
  side = 4096;
end
X = double(imread(fullfile(data_dir, 'camera.png')));
X = repmat(X, ceil(side / size(X, 1)), ceil(side / size(X, 2)));
X = X(1:side, 1:side);
randn('state', 0);
Y = X + 20 * randn(size(X));
bytes = numel(Y) * 8;

t_kelvadra = best_of(3, @() kelvadra_once(Y));
calls = {'both stages, 1 thread', {'threads', 1}; 'both stages, 2 threads', {'threads', 2}; ...
         'stage 1 alone, 1 thread', {'threads', 1, 'stages', 1}; ...
         'stage 1 alone, 2 threads', {'threads', 2, 'stages', 1}};
fprintf('%d x %d, noise 20\n', side, side);
fprintf('%-32s %9s %9s %14s %9s\n', 'call', 'time (s)', 'ratio', 'extra peak RSS', 'PSNR');
fprintf('%-32s %9.3f %9s %14s %9s\n', 'kelvadra(Y, 0)', t_kelvadra, '1', '-', '-');
for k = 1:rows(calls)
  options = calls{k, 2};
  t = best_of(3, @() denoise_image(Y, 20, options{:}));
  [extra, Z] = peak_extra(@() denoise_image(Y, 20, options{:}));
  psnr = 10 * log10(255 ^ 2 / mean((Z(:) - X(:)) .^ 2));
  fprintf('%-32s %9.3f %9.1f %11.2f x Y %9.2f\n', ['denoise_image, ' calls{k, 1}], t, ...
          t / t_kelvadra, extra / bytes, psnr);
end
end

function kelvadra_once(Y)
[a, b, c, d] = kelvadra(Y, 0);
end

function t = best_of(n, f)
t = inf;
for k = 1:n
  tic;
  f();
  t = min(t, toc);
end
end

% The call's peak resident memory beyond what the process held before it:
% the kernel's high-water mark, reset first (Linux: clear_refs 5).
function [extra, out] = peak_extra(f)
fid = fopen('/proc/self/clear_refs', 'w');
fprintf(fid, '5');
fclose(fid);
before = status_kb('VmRSS');
out = f();
extra = (status_kb('VmHWM') - before) * 1024;
end

function kb = status_kb(field)
text = fileread('/proc/self/status');
kb = str2double(regexp(text, [field ':\s*(\d+)'], 'tokens', 'once'){1});
end

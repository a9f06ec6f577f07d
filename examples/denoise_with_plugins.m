function [XHAT, SIGMA, prob] = denoise_with_plugins(Y, SIGMA, levels, halfsize, threshold)
%DENOISE_WITH_PLUGINS The denoising pipeline, written with the six plug-ins.
%   XHAT = DENOISE_WITH_PLUGINS(Y, SIGMA) denoises the grey image Y (double,
%   finite) corrupted by white Gaussian noise of standard deviation SIGMA
%   (empty: estimated), step by step with kelvadra, tormissa, vostrane,
%   jebbinor and ardavlek.  denoise_image runs the same method in its
%   compiled engine, streamed and fused, in far less time and memory; this
%   file shows what each step does, and the tests hold the engine to it.
%
%   [XHAT, SIGMA, PROB] = DENOISE_WITH_PLUGINS(Y, SIGMA, LEVELS, HALFSIZE,
%   THRESHOLD) sets the options of denoise_image (defaults 4, [3 2 1],
%   2.5) and also returns the SIGMA used and the largest probability over
%   the three orientations of the finest level.
%
%   Example:
%     X = double (imread ('data/camera.png'));
%     Y = X + 20 * randn (size (X));
%     XHAT = denoise_with_plugins (Y, 20);
%
%   See also denoise_image, kelvadra, ardavlek, tormissa, vostrane, jebbinor.

if nargin < 2
  SIGMA = [];
end
if nargin < 3
  levels = 4;
end
if nargin < 4
  halfsize = [3 2 1];
end
if nargin < 5
  threshold = 2.5;
end
% The constants of the method: one integer step of the tables is 0.1 band
% noise deviations, the tables reach 20 deviations, noise-free values above
% 1.1 deviations are signal, and the energy histograms are smoothed over
% 0.15 deviations.
opt = struct('levels', levels, 'halfsize', halfsize, 'threshold', threshold, ...
             'step', 0.1, 'model_threshold', 1.1, 'table_span', 20, 'smooth', 0.15);
prob = zeros(size(Y));
if isempty(Y)
  XHAT = Y;
  return;
end
[XHAT, SIGMA, prob] = denoise_padded(Y, SIGMA, opt, nargout > 2);
end

function [XHAT, SIGMA, prob] = denoise_padded(Y, SIGMA, opt, want_prob)
[M, N] = size(Y);
J = opt.levels;
prob = zeros(M, N);
% Mirror padding just wide enough that the inverse rebuilds every pixel of
% Y.  One level of the inverse at step t = 2^s rebuilds its input except in
% the first 3t and the last 2t rows and columns, and its lowpass filter
% spreads the frame of the coarser level's rebuilt lowpass by 2t at the start
% and t at the end.  From the coarsest kept level down, the frames add up
% to 3 * 2^(J-1) + 2 * (2^(J-1) - 1) before and 2 * 2^(J-1) + (2^(J-1) - 1)
% after.
before = 5 * 2 ^ (J - 1) - 2;
after = 3 * 2 ^ (J - 1) - 1;
Z = mirror_pad(Y, before, after);

% Decomposition: level s splits the lowpass of level s - 1.  One extra level
% supplies the coarser-scale neighbours of the coarsest kept level.
A = Z;
bands = cell(J + 1, 3);
for s = 0:J
  [L, bands{s + 1, 1}, bands{s + 1, 2}, bands{s + 1, 3}] = kelvadra(A, s);
  if s < J
    A = L;
  end
end

gains = band_noise_gains(J + 2);
inner_r = before + 1:before + M;
inner_c = before + 1:before + N;
if isempty(SIGMA)
  SIGMA = estimate_sigma(bands{1, 3}(inner_r, inner_c)) / sqrt(gains(1, 3));
end

if SIGMA > 0
  grid = model_grid(opt);
  % Each band is scaled once to its table units (one integer step is
  % opt.step band noise deviations): as the band of its level and as the
  % coarser neighbour of the level below.  Every detail coefficient is at
  % most max(abs(Y(:))) in size (the filters' absolute taps sum to 1), so
  % the clamp that keeps integer magnitudes and energies in the plug-ins'
  % int range is needed only for a tiny SIGMA.
  unit = opt.step * SIGMA * sqrt(gains);
  peak = max(abs(Y(:)));
  clamp = 2 * peak / min(unit(:)) >= 2 ^ 28;
  % The moments below square the bands as they are, which is exact enough
  % unless their fourth powers or the units' could leave the range of
  % doubles; then they come from the bands in table units instead.
  plain_moments = ~clamp && peak < 2 ^ 200 && min(unit(:)) > 2 ^ -200 && max(unit(:)) < 2 ^ 200;
  % The energies of the insignificant class (nearly every coefficient) only
  % feed a smoothed histogram of 200 bins: they are sampled on every k-th
  % row and column, k chosen so that about 20000 positions remain (k = 4
  % for a 512 x 512 image); the histogram comes out the same to well within
  % its smoothing.
  k = max(floor(sqrt(numel(Z) / 20000)), 1);
  sample.map = zeros(size(Z));
  sample.map(1:k:end, 1:k:end) = 1;
  sample.step = k;
  % The band models need only the moments of the magnitudes: those of every
  % band first, so that one incomplete gamma call serves all the models.
  m2 = zeros(J, 3);
  m4 = zeros(J, 3);
  for b = 1:3
    for s = 0:J - 1
      if plain_moments
        [m2(s + 1, b), m4(s + 1, b)] = band_moments(bands{s + 1, b}, unit(s + 1, b), opt.step);
      else
        [m2(s + 1, b), m4(s + 1, b)] = band_moments(scaled(bands{s + 1, b}, unit(s + 1, b), ...
                                                           clamp), 1, opt.step);
      end
    end
  end
  models = band_models(m2, m4, opt, grid);
  for b = 1:3
    D = scaled(bands{1, b}, unit(1, b), clamp);
    for s = 0:J - 1
      Dc = scaled(bands{s + 2, b}, unit(s + 2, b), clamp);
      P = band_probability(D, Dc, s, opt, grid, sample, models(s + 1 + J * (b - 1), :));
      bands{s + 1, b} = bands{s + 1, b} .* P;
      if s == 0 && want_prob
        prob = max(prob, P(inner_r, inner_c));
      end
      D = Dc;
    end
  end
end

for s = J - 1:-1:0
  A = ardavlek(A, bands{s + 1, 1}, bands{s + 1, 2}, bands{s + 1, 3}, s);
end
XHAT = A(inner_r, inner_c);
end

function D = scaled(band, unit, clamp)
% A band in table units; with CLAMP, bounded so that every integer
% magnitude and energy fits the plug-ins' int range (such values are far
% past the tables' ends).
D = band * (1 / unit);
if clamp
  lim = 2 ^ 28;
  D = min(max(D, -lim), lim);
end
end

function [m2, m4] = band_moments(band, unit, step)
% Means of the second and fourth powers of a band's magnitudes, in band
% noise deviations (UNIT is step band noise deviations).  sum and sumsq: a
% row-times-column product goes to Octave's general matrix product, about
% three times slower here.
q = band .* band;
n = numel(q);
m2 = step ^ 2 * sum(q(:)) / (n * unit ^ 2);
m4 = step ^ 4 * sumsq(q(:)) / (n * unit ^ 4);
end

function P = band_probability(D, Dc, s, opt, grid, sample, model)
% Probability that each coefficient of a band carries signal.  D and Dc
% (the same orientation one level coarser) are in table units: each scaled
% by its own noise deviation so that one integer step is opt.step noise
% deviations.  SAMPLE.map is 1 at the positions whose energies represent
% the insignificant class, every SAMPLE.step-th row and column, 0 elsewhere.
% MODEL is the band's row of band_models.
h = opt.halfsize(min(s + 1, numel(opt.halfsize)));
mask = tormissa(D, opt.threshold / opt.step);
e1 = interior_energies(mask, D, Dc, h);
e0 = sampled_energies(sample, mask, D, Dc, h);
[lr, pr, factor] = band_tables(model, e1, e0, opt, grid);
P = jebbinor(D, Dc, lr, pr, h, factor);
end

function sd = estimate_sigma(d)
% Noise deviation of the finest diagonal band D.  Edges inflate the spread
% of the band where they are, so the estimate is the median over 8 x 8
% blocks of the blocks' root mean squares: most blocks hold noise alone.
% Images with fewer than 16 such blocks use the median absolute value.
b = 8;
m = floor(size(d, 1) / b) * b;
n = floor(size(d, 2) / b) * b;
if m * n < 16 * b * b
  sd = median(abs(d(:))) / 0.6745;
  return;
end
B = reshape(d(1:m, 1:n), b, m / b, b, n / b);
B = reshape(permute(B, [1 3 2 4]), b * b, []);
sd = sqrt(median(mean(B .^ 2, 1)));
end

function e = sampled_energies(sample, mask, D, Dc, h)
% Neighbourhood energies of the sampled positions away from the border that
% are not in the mask, row by row.  vostrane lists the sampled interior
% positions first, row by row; the mask's values at the same positions, in
% the same order, pick out those outside it.
[M, N] = size(D);
rows = 1:sample.step:M;
cols = 1:sample.step:N;
rows = rows(rows > h & rows <= M - h);
cols = cols(cols > h & cols <= N - h);
e = vostrane(sample.map, D, Dc, h);
inside = mask(rows, cols)';
e = e(inside(:) ~= 1);
end

function e = interior_energies(mask, D, Dc, h)
% Neighbourhood energies of the selected positions away from the border:
% vostrane leaves one trailing zero per selected border position (those in
% the first and last h rows and columns); drop them.
e = vostrane(mask, D, Dc, h);
[M, N] = size(D);
if h > 0 && ~isempty(e)
  if 2 * h >= M || 2 * h >= N
    e = e(1:0);
    return;
  end
  rows = [mask(1:h, :); mask(M - h + 1:M, :)];
  cols = [mask(h + 1:M - h, 1:h), mask(h + 1:M - h, N - h + 1:N)];
  nb = sum(rows(:) == 1) + sum(cols(:) == 1);
  e = e(1:end - nb);
end
end

function g = band_noise_gains(levels)
% Noise gains of the detail bands: g(s + 1, b) is the variance of band b
% (1 horizontal, 2 vertical, 3 diagonal) at level s when the image holds
% white noise of unit variance.  The transform is separable, so each band is
% one equivalent filter along the rows times one along the columns; the
% equivalent filters are the dilated lowpass filters of the coarser levels
% convolved with the dilated lowpass or highpass filter of the level itself.
% The variance is the sum of the squared taps (away from the border).
lowpass = [0.125 0.375 0.375 0.125];
highpass = [0.5 -0.5];
g = zeros(levels, 3);
chain = 1;
for s = 0:levels - 1
  low = conv(chain, dilate(lowpass, 2 ^ s));
  high = conv(chain, dilate(highpass, 2 ^ s));
  gl = sum(low .^ 2);
  gh = sum(high .^ 2);
  g(s + 1, :) = [gl * gh, gh * gl, gh * gh];
  chain = low;
end
end

function d = dilate(h, step)
d = zeros(1, (numel(h) - 1) * step + 1);
d(1:step:end) = h;
end

function Z = mirror_pad(X, before, after)
% Extends X by BEFORE rows above and columns left, and by AFTER rows below
% and columns right, mirroring about the half-sample points beyond the
% first and last samples (the extension the transforms use themselves),
% repeated as often as needed when a pad exceeds the image size.
Z = X(mirror_index(size(X, 1), before, after), mirror_index(size(X, 2), before, after));
end

function k = mirror_index(n, before, after)
k = mod(-before:n - 1 + after, 2 * n);
k(k >= n) = 2 * n - 1 - k(k >= n);
k = k + 1;
end

function grid = model_grid(opt)
% Cells of noise-free values x >= 0 (in band noise deviations) for the band
% model, and the folded unit Gaussian noise kernel from the cells' centres
% to the centres of the magnitude bins of the tables:
% kernel(k, i) = phi(y_k - c_i) + phi(y_k + c_i) up to the constant factor,
% which cancels in the likelihood ratio.  The model is even in x, so cell i
% stands for [e_i, e_(i+1)] and its mirror image.  The model threshold is a
% cell edge, so every cell is wholly signal or wholly noise.  The model's
% mass per cell comes from its distribution function (exact however narrow
% its peak); the cell width only bounds the error of taking the kernel at
% the cell's centre: with a width of step / 2 it stays below about 1e-3
% where the kernel matters (widths from step / 8 to step give the same
% PSNR to 0.001 dB).
% Also the kurtosis of the generalised Gaussian on a grid of shapes, for
% the fit.  The result depends on the options only, so it is kept between
% calls.
persistent cache key
k = [opt.step, opt.table_span, opt.model_threshold];
if ~isempty(key) && isequal(key, k)
  grid = cache;
  return;
end
step = opt.step;
K = ceil(opt.table_span / step);
T = opt.model_threshold;
w = step / 2;
nT = max(ceil(T / w), 1);
xmax = opt.table_span + 8;
grid.edges = [(0:nT) * (T / nT), T + (1:ceil((xmax - T) / w)) * w];
grid.threshold_edge = nT + 1;
c = (grid.edges(1:end - 1) + grid.edges(2:end)) / 2;
grid.signal = c > T;
y = ((0:K - 1) + 0.5) * step;
grid.kernel = exp(-0.5 * (y' - c) .^ 2) + exp(-0.5 * (y' + c) .^ 2);
grid.shapes = 0.3:0.01:2;
grid.kurtosis = gamma(5 ./ grid.shapes) .* gamma(1 ./ grid.shapes) ./ gamma(3 ./ grid.shapes) .^ 2;
cache = grid;
key = k;
end

function G = band_models(m2, m4, opt, grid)
% Noise-free models of bands: generalised Gaussians exp(-|x / a| ^ nu),
% fitted to the second and fourth moments m2 and m4 of each band's noisy
% magnitudes, in band noise deviations (noise variance 1).  Row k of G is
% band k's mass of [-t, t] at the cell edges t of the model grid.  All bands
% go through one incomplete gamma call: its cost is mostly per call.
count = numel(m2);
nu = zeros(count, 1);
a = zeros(count, 1);
for k = 1:count
  vx = max(m2(k) - 1, 1e-3);
  nu(k) = shape_from_kurtosis((m4(k) - 6 * vx - 3) / vx ^ 2, grid);
  a(k) = sqrt(vx * gamma(1 / nu(k)) / gamma(3 / nu(k)));
end
G = gammainc((grid.edges ./ a) .^ nu, repmat(1 ./ nu, 1, numel(grid.edges)));
end

function nu = shape_from_kurtosis(k, grid)
% Shape of the generalised Gaussian with kurtosis k (3 for nu = 2, 6 for 1),
% interpolated linearly in the decreasing kurtosis table of the grid.
nus = grid.shapes;
ks = grid.kurtosis;
if ~isfinite(k) || k >= ks(1)
  nu = nus(1);
elseif k <= ks(end)
  nu = nus(end);
else
  j = find(ks <= k, 1);
  t = (k - ks(j - 1)) / (ks(j) - ks(j - 1));
  nu = nus(j - 1) + t * (nus(j) - nus(j - 1));
end
end

function [lr, pr, factor] = band_tables(G, e1, e0, opt, grid)
% Likelihood-ratio and prior-ratio tables of one band, in units of the
% band's table step (one integer step = opt.step band noise deviations, the
% band noise deviation being 1 in these units after the caller's scaling).
%   G      the band model's mass of [-t, t] at the cell edges t of the grid
%          (a row of band_models)
%   e1, e0 neighbourhood energies (scaled) of the significant and the
%          insignificant class of the preliminary mask, border positions
%          already removed
%   grid   the model grid and noise kernel, from model_grid (the same for
%          every band, so computed once)
step = opt.step;
K = ceil(opt.table_span / step);  % table length

% Densities of the noisy magnitude given |x| > T (signal) and |x| <= T
% (noise), on the centres of the magnitude bins of the table.  The model
% threshold T is one of the cell edges.
mass = diff(G);
sig = grid.signal;
P0 = G(grid.threshold_edge);
P1 = 1 - P0;
f = grid.kernel * [mass .* sig; mass .* ~sig]';
f1 = f(:, 1) / max(P1, realmin);
f0 = f(:, 2) / max(P0, realmin);
lr = f1 ./ max(f0, realmin);
lr = min(max(lr, 1e-12), 1e12)';
lr = cummax(lr);

% Prior ratio: ratio of the smoothed class histograms of the energies.
h1 = histc_(e1, K);
h0 = histc_(e0, K);
w = gauss_kernel(opt.smooth / step);
h1 = conv(h1, w, 'same') / max(numel(e1), 1);
h0 = conv(h0, w, 'same') / max(numel(e0), 1);
tiny = 1e-6 / K;
pr = (h1 + tiny) ./ (h0 + tiny);
pr = cummax(pr);
pr = min(max(pr, 1e-12), 1e12);

factor = P1 / max(P0, realmin);
end

function h = histc_(v, K)
k = floor(v(:)') + 1;
k(k > K) = K;
h = accumarray(k(:), 1, [K 1])';
end

function w = gauss_kernel(width)
width = max(width, 0.5);
t = -ceil(3 * width):ceil(3 * width);
w = exp(-0.5 * (t / width) .^ 2);
w = w / sum(w);
end

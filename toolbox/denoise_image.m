function [XHAT, INFO] = denoise_image(Y, SIGMA, varargin)
%DENOISE_IMAGE Remove white Gaussian noise from a grey or colour image.
%   XHAT = DENOISE_IMAGE(Y, SIGMA) denoises the image Y corrupted by additive
%   white Gaussian noise of standard deviation SIGMA.  Y is a grey image
%   (M x N) or a colour image (M x N x 3: red, green, blue) of any real
%   numeric class or logical, any size and any value range.  XHAT has the
%   size and the class of Y.
%
%   SIGMA is in the units in which the values of Y are stored, whatever the
%   class of SIGMA itself: for a uint8 image with noise of 20 grey levels it
%   is 20; for the same image as uint16 (values times 257, as im2uint16 makes
%   them) it is 20 * 257; for it as a double image in [0, 1] (im2double) it
%   is 20 / 255.
%
%   XHAT = DENOISE_IMAGE(Y) or DENOISE_IMAGE(Y, []) estimates SIGMA from Y
%   (from each channel of a colour image): in the DCT of 7 x 7 patches, on
%   the frequencies that hold the least image energy, on patches without
%   texture.  Where that gives 0 (a single row or column, an image of a few
%   pixels, a flat image), the image comes back unchanged and a warning says
%   so: give SIGMA there.
%
%   Colour: an M x N x 3 image is turned into a luminance and two colour
%   differences by the fixed orthonormal transform
%       (R + G + B) / sqrt(3),  (R - B) / sqrt(2),  (R - 2 G + B) / sqrt(6),
%   which keeps noise that is white with deviation SIGMA in R, G and B white
%   with deviation SIGMA in each new channel; each channel is denoised on its
%   own and the transform inverted.  On the bundled colour photographs this
%   gives 1.4 to 2.1 dB more than denoising R, G and B on their own.  A
%   colour image whose three channels are equal is denoised as a grey image.
%
%   Classes: Y is denoised in double precision with its values as stored (a
%   uint8 image in 0..255, a uint16 image in 0..65535).  XHAT is then turned
%   back into the class of Y: integer classes rounded and clipped to their
%   range, single stays single, double stays double; a logical Y gives a
%   double XHAT.  A sparse Y is taken as full.
%
%   XHAT = DENOISE_IMAGE(Y, SIGMA, NAME, VALUE, ...) sets options (the names
%   in any case):
%     'levels'     number of wavelet levels, 1 to 10 (default 4)
%     'halfsize'   half size of the neighbourhood window: one whole number,
%                  or one per level from the finest, the last one repeated
%                  for the coarser levels (default [3 2 1])
%     'threshold'  threshold of the preliminary mask, in band noise
%                  deviations, positive (default 2.5)
%     'shrink'     false to switch the denoising off: XHAT is then Y, with a
%                  warning (default true)
%     'threads'    number of threads, 0 for one per processor core
%                  (default 0); the result is the same for any number
%     'stages'     1 for the wavelet shrinkage alone, 2 to follow it with a
%                  Wiener stage on block DCTs (default 2)
%     'verbose'    true to print a line per step with its time (default
%                  false)
%   Logical options take true, false, 1 or 0.  An unknown name is an error
%   that lists the valid ones.
%
%   [XHAT, INFO] = DENOISE_IMAGE(...) also returns a struct with the fields
%     sigma            the SIGMA used: a scalar for a grey image, one value
%                      per channel (luminance, then the two colour
%                      differences) for a colour image
%     sigma_estimated  true if SIGMA was estimated
%     prob             the largest probability of signal over the three
%                      orientations of the finest level: M x N, or M x N x 3
%                      (per channel) for a colour image
%
%   Errors have the identifiers denoise_image:badInput (Y),
%   denoise_image:badSigma, denoise_image:badOption (an option's value, or
%   a name without one) and denoise_image:unknownOption; warnings
%   denoise_image:sigmaEstimateZero and denoise_image:shrinkOff.
%
%   Examples:
%     % A grey image with noise of deviation 20:
%     [c, r] = meshgrid(1:256);
%     X = 60 + 120 * ((r - 128) .^ 2 + (c - 128) .^ 2 < 80 ^ 2);
%     XHAT = denoise_image(X + 20 * randn(size(X)), 20);
%
%     % A colour photograph read as uint8; XHAT is uint8 too:
%     RGB = imread('photo.png');
%     XHAT = denoise_image(RGB, 20);          % noise of 20 levels of 255
%     imwrite(XHAT, 'photo_denoised.png');
%
%     % The same photograph in other classes: SIGMA goes with the values
%     XHAT16 = denoise_image(uint16(RGB) * 257, 20 * 257);
%     XHATD = denoise_image(double(RGB) / 255, 20 / 255);
%
%     % SIGMA unknown: estimated per channel, and returned
%     [XHAT, INFO] = denoise_image(RGB);
%     INFO.sigma
%
%   How it works: each channel is mirror-padded, decomposed with the
%   undecimated spline wavelet transform, every detail coefficient is
%   multiplied by its probability of carrying signal, and the image is
%   rebuilt and cropped; the second stage then scales the coefficients of
%   overlapping block DCTs by Wiener gains taken from that first result.
%   The compiled engine streams the image through every level at once; the
%   first stage, written step by step with the plug-ins kelvadra, tormissa,
%   vostrane, jebbinor and ardavlek, is examples/denoise_with_plugins.m.
%   For folders of image files see denoise_files and the command
%   waveprob-denoise.
%
%   See also denoise_files, waveprob, kelvadra, ardavlek.

if nargin < 1
  error('denoise_image:badInput', 'denoise_image: Y is required');
end
[M, N, K] = size(Y);
if ~(isnumeric(Y) || islogical(Y)) || ~isreal(Y)
  error('denoise_image:badInput', 'denoise_image: Y must be a real numeric or logical image (got %s)', ...
        describe(Y));
end
if ndims(Y) > 3 || ~(K == 1 || K == 3)
  error('denoise_image:badInput', ['denoise_image: Y must be a grey image (M x N) or a colour ' ...
        'image (M x N x 3), not %s'], size_text(size(Y)));
end
output_class = class(Y);
if islogical(Y)
  output_class = 'double';
end
full_scale = nominal_range(Y);
if nargin < 2
  SIGMA = [];
end
sigma = checked_sigma(SIGMA);
opt = parse_options(varargin);
Y = double(full(Y));
if ~all(isfinite(Y(:)))
  error('denoise_image:badInput', 'denoise_image: Y must be finite (it holds NaN or Inf)');
end

INFO = struct('sigma', sigma, 'sigma_estimated', isempty(sigma), 'prob', []);
if ~opt.shrink
  warning('denoise_image:shrinkOff', 'denoise_image: ''shrink'' is false: Y comes back unchanged');
end
if M == 0 || N == 0 || ~opt.shrink
  XHAT = cast(Y, output_class);
  if nargout > 1
    INFO.prob = zeros(M, N, K);
  end
  return;
end
started = tic;
if K == 1 || (isequal(Y(:, :, 1), Y(:, :, 2)) && isequal(Y(:, :, 1), Y(:, :, 3)))
  [XHAT, INFO.sigma, prob] = run_engine(Y(:, :, 1), sigma, opt, full_scale, nargout > 1, 1);
  XHAT = repmat(XHAT, [1 1 K]);
  INFO.sigma = repmat(INFO.sigma, 1, K);
  if nargout > 1
    INFO.prob = repmat(prob, [1 1 K]);
  end
else
  % Colour: the engine takes R, G and B to luminance and two colour
  % differences, denoises each and takes them back; its results come as
  % M x 3N, the channels side by side.
  [XHAT, INFO.sigma, prob] = run_engine(Y, sigma, opt, full_scale, nargout > 1, 3);
  XHAT = reshape(XHAT, M, N, 3);
  if nargout > 1
    INFO.prob = reshape(prob, M, N, 3);
  end
end
if INFO.sigma_estimated && all(INFO.sigma == 0)
  % Nothing was denoised; a channel estimated as 0 beside others that were
  % is a channel without noise, and needs no word.
  warning('denoise_image:sigmaEstimateZero', ['denoise_image: SIGMA was estimated as 0 in this ' ...
          '%s image (too small or too flat to measure noise in): it comes back unchanged; give ' ...
          'SIGMA to denoise it'], size_text(size(Y)));
end
XHAT = cast(XHAT, output_class);
report_step(opt.verbose, 'total', toc(started));
end

function [Z, sigma_used, prob] = run_engine(C, sigma, opt, full_scale, want_prob, channels)
given = sigma;
if isempty(given)
  given = -1;  % the engine estimates it
end
[Z, sigma_used, prob] = denoise_engine(C, given, opt.levels, opt.halfsize, opt.threshold, ...
                                       opt.threads, double(want_prob), opt.stages, full_scale, ...
                                       double(opt.verbose), channels);
end

% One line in the engine's own format, sent out at once so that a long call
% shows its progress.
function report_step(verbose, step, seconds)
say(verbose, sprintf('denoise_image: %-24s %8.3f s\n', step, seconds));
end

function say(verbose, line)
if verbose
  fprintf('%s', line);
  if exist('OCTAVE_VERSION', 'builtin')
    fflush(stdout);
  end
end
end

function sigma = checked_sigma(SIGMA)
if isnumeric(SIGMA) && isempty(SIGMA)
  sigma = [];
  return;
end
if ~isnumeric(SIGMA) || ~isreal(SIGMA) || ~isscalar(SIGMA) || ~(double(SIGMA) >= 0) ...
   || ~isfinite(double(SIGMA))
  error('denoise_image:badSigma', ['denoise_image: SIGMA must be a finite non-negative real ' ...
        'scalar, or [] to estimate it (got %s)'], describe(SIGMA));
end
sigma = double(full(SIGMA));
end

function opt = parse_options(args)
opt = struct('levels', 4, 'halfsize', [3 2 1], 'threshold', 2.5, 'shrink', true, 'threads', 0, ...
             'stages', 2, 'verbose', false);
names = fieldnames(opt);
halfsize_given = false;
for k = 1:2:numel(args)
  name = args{k};
  if ~ischar(name) || size(name, 1) ~= 1
    error('denoise_image:badOption', ['denoise_image: option names must be text, but argument ' ...
          '%d is %s; the options are %s'], k + 2, describe(name), strjoin(names', ', '));
  end
  key = lower(name);
  if ~isfield(opt, key)
    error('denoise_image:unknownOption', 'denoise_image: unknown option ''%s''; the options are %s', ...
          name, strjoin(names', ', '));
  end
  if k == numel(args)
    error('denoise_image:badOption', 'denoise_image: option ''%s'' has no value', key);
  end
  opt.(key) = args{k + 1};
  halfsize_given = halfsize_given || strcmp(key, 'halfsize');
end
check_option(opt, 'levels', is_whole_scalar(opt.levels, 1, 10), 'a whole number from 1 to 10');
check_option(opt, 'halfsize', is_numeric_vector(opt.halfsize) ...
             && is_whole(opt.halfsize, 0, 2 ^ 20), ...
             'one whole number from 0 to 1048576, or one per level');
if halfsize_given && numel(opt.halfsize) > opt.levels
  error('denoise_image:badOption', ['denoise_image: option ''halfsize'' has %d values, more ' ...
        'than the %d levels'], numel(opt.halfsize), double(opt.levels));
end
check_option(opt, 'threshold', is_real_scalar(opt.threshold) && opt.threshold > 0 ...
             && isfinite(opt.threshold), 'a positive finite number');
check_option(opt, 'shrink', is_flag(opt.shrink), 'true or false (a logical, 1 or 0)');
check_option(opt, 'threads', is_whole_scalar(opt.threads, 0, 1024), 'a whole number from 0 to 1024');
check_option(opt, 'stages', is_whole_scalar(opt.stages, 1, 2), '1 or 2');
check_option(opt, 'verbose', is_flag(opt.verbose), 'true or false (a logical, 1 or 0)');
% The engine takes doubles only.
for k = 1:numel(names)
  opt.(names{k}) = double(full(opt.(names{k})));
end
opt.halfsize = opt.halfsize(:)';
end

function check_option(opt, name, ok, wanted)
if ~ok
  error('denoise_image:badOption', 'denoise_image: option ''%s'' must be %s (got %s)', name, ...
        wanted, describe(opt.(name)));
end
end

function ok = is_real_scalar(v)
ok = isnumeric(v) && isreal(v) && isscalar(v);
end

function ok = is_numeric_vector(v)
ok = isnumeric(v) && isreal(v) && ~isempty(v) && isvector(v);
end

% Every element of the numeric array V a whole number in [LOWEST, HIGHEST].
function ok = is_whole(v, lowest, highest)
v = double(v(:));
ok = all(v >= lowest & v <= highest & v == round(v));
end

function ok = is_whole_scalar(v, lowest, highest)
ok = is_real_scalar(v) && is_whole(v, lowest, highest);
end

function ok = is_flag(v)
ok = (islogical(v) || (isnumeric(v) && isreal(v))) && isscalar(v) && (v == 0 || v == 1);
end

% What a value is, for a message: "the text 'no'", "0.5", "a 2 x 3 double array".
function text = describe(value)
if ischar(value) && size(value, 1) <= 1
  text = sprintf('the text ''%s''', value);
elseif islogical(value) && isscalar(value)
  text = mat2str(value);
elseif isnumeric(value) && isscalar(value) && isreal(value)
  text = num2str(double(value), 10);
else
  text = sprintf('a %s %s array', size_text(size(value)), class(value));
end
end

function text = size_text(dims)
text = strjoin(arrayfun(@num2str, dims, 'UniformOutput', false), ' x ');
end

% The range the image's class stands for (255 for 8-bit values), on which
% the second stage's gain was tuned: integer classes their whole range,
% floating-point images 1 when their values lie within about [0, 1] (the
% convention of im2double), 255 otherwise.
function r = nominal_range(Y)
if isinteger(Y)
  r = double(intmax(class(Y))) - double(intmin(class(Y)));
elseif islogical(Y) || (~isempty(Y) && max(Y(:)) <= 2 && min(Y(:)) >= -2)
  r = 1;  % max and min, not max(abs(Y)): no copy of a large image
else
  r = 255;
end
end

%!demo
%! % A colour test card as uint8 with noise of 25 grey levels, denoised;
%! % noisy and denoised side by side, with their PSNR.
%! [c, r] = meshgrid (1:256, 1:192);
%! disc = (r - 96) .^ 2 + (c - 80) .^ 2 < 60 ^ 2;
%! box = abs (r - 96) < 50 & abs (c - 185) < 50;
%! X = cat (3, 40 + 180 * disc + 0.3 * c, 40 + 150 * box + 0.2 * r, 200 - 0.6 * r - 100 * box);
%! randn ("state", 1);
%! Y = uint8 (X + 25 * randn (size (X)));
%! Z = denoise_image (Y, 25);
%! psnr = @(A) 10 * log10 (255 ^ 2 / mean ((double (A(:)) - round (X(:))) .^ 2));
%! figure ();
%! subplot (1, 2, 1);
%! image (Y);
%! axis image off;
%! title (sprintf ("noisy, %.1f dB", psnr (Y)));
%! subplot (1, 2, 2);
%! image (Z);
%! axis image off;
%! title (sprintf ("denoised with SIGMA 25, %.1f dB", psnr (Z)));

% The tests that run the compiled engine are skipped where the private
% folder holds none (a package built without it).
%!testif ; ! isempty (dir (fullfile (fileparts (which ("denoise_image")), "private", "denoise_engine.*")))
%! % uint8 colour: class, size, SIGMA per channel, and the noise reduced.
%! [c, r] = meshgrid (1:64, 1:48);
%! X = cat (3, 40 + 160 * (c > 32), 100 + 50 * (r > 24), 80 + c);
%! randn ("state", 1);
%! Y = uint8 (X + 20 * randn (size (X)));
%! [Z, info] = denoise_image (Y, 20);
%! assert (class (Z), "uint8");
%! assert (size (Z), size (Y));
%! assert (info.sigma, [20 20 20]);
%! err = @(A) mean ((double (A(:)) - X(:)) .^ 2);
%! assert (err (Z) < err (Y) / 4);
%!testif ; ! isempty (dir (fullfile (fileparts (which ("denoise_image")), "private", "denoise_engine.*")))
%! % single grey in [0, 1], SIGMA estimated in the same units.
%! randn ("state", 2);
%! Y = single (0.5 + 0.1 * randn (96, 80));
%! [Z, info] = denoise_image (Y);
%! assert (class (Z), "single");
%! assert (info.sigma_estimated);
%! assert (abs (info.sigma / 0.1 - 1) < 0.1);
%!warning <'shrink' is false> denoise_image (rand (8), 1, "shrink", false);
%!error id=denoise_image:unknownOption denoise_image (rand (8), 1, "level", 2)
%!error <unknown option 'level'; the options are levels, halfsize,> denoise_image (rand (8), 1, "level", 2)
%!error <option 'shrink' must be true or false> denoise_image (rand (8), 1, "shrink", "false")
%!error id=denoise_image:badInput denoise_image (rand (8, 8, 4), 1)
%!error id=denoise_image:badSigma denoise_image (rand (8), -1)

function [XHAT, INFO] = denoise_image(Y, SIGMA, varargin)
%DENOISE_IMAGE Remove additive white Gaussian noise from a grey image.
%   XHAT = DENOISE_IMAGE(Y, SIGMA) denoises the grey image Y (a real numeric
%   matrix of any size and value range) corrupted by white Gaussian noise of
%   standard deviation SIGMA.  XHAT is a double matrix of the size of Y.
%
%   XHAT = DENOISE_IMAGE(Y) or DENOISE_IMAGE(Y, []) estimates SIGMA from the
%   finest diagonal detail band: the median over 8 x 8 blocks of their root
%   mean square (the median absolute value / 0.6745 for small images),
%   divided by that band's noise gain.
%
%   XHAT = DENOISE_IMAGE(Y, SIGMA, NAME, VALUE, ...) sets options:
%     'levels'     number of decomposition levels (default 4)
%     'halfsize'   half size of the neighbourhood window: one value, or one
%                  per level from the finest, the last one repeated for the
%                  coarser levels (default [3 2 1])
%     'threshold'  preliminary mask threshold, in band noise deviations
%                  (default 2.5)
%     'shrink'     false to switch the shrinkage off: XHAT is then Y
%                  (default true)
%     'threads'    number of threads, 0 for one per processor core
%                  (default 0); the result is the same for any number
%
%   [XHAT, INFO] = DENOISE_IMAGE(...) also returns a struct with the fields
%   sigma (the SIGMA used), sigma_estimated (true if it was estimated) and
%   prob (the largest probability over the three orientations of the finest
%   level, size of Y).
%
%   The image is mirror-padded, decomposed with the undecimated spline
%   wavelet transform, every detail coefficient is multiplied by its
%   probability of carrying signal, and the image is rebuilt and cropped.
%   The compiled engine streams the image through every level at once; the
%   same pipeline, written step by step with the plug-ins kelvadra,
%   tormissa, vostrane, jebbinor and ardavlek, is examples/denoise_with_plugins.m.

if nargin < 1
  error('denoise_image:badInput', 'denoise_image: Y is required');
end
if ~(isnumeric(Y) || islogical(Y)) || ~isreal(Y) || ndims(Y) ~= 2
  error('denoise_image:badInput', ...
        'denoise_image: Y must be a real numeric grey image (a 2-D matrix)');
end
full_scale = nominal_range(Y);
Y = double(Y);
if any(~isfinite(Y(:)))
  error('denoise_image:badInput', 'denoise_image: Y must be finite');
end
if nargin < 2
  SIGMA = [];
end
if ~isempty(SIGMA) && (~isnumeric(SIGMA) || ~isreal(SIGMA) || ~isscalar(SIGMA) ...
                       || ~isfinite(SIGMA) || SIGMA < 0)
  error('denoise_image:badSigma', ...
        'denoise_image: SIGMA must be a finite non-negative real scalar');
end
opt = parse_options(varargin);

[M, N] = size(Y);
INFO = struct('sigma', SIGMA, 'sigma_estimated', isempty(SIGMA), 'prob', []);
if M == 0 || N == 0 || ~opt.shrink
  XHAT = Y;
  if nargout > 1
    INFO.prob = zeros(M, N);
  end
  return;
end
given = double(SIGMA);
if isempty(given)
  given = -1;  % the engine estimates it
end
[XHAT, INFO.sigma, prob] = denoise_engine(Y, given, opt.levels, double(opt.halfsize(:)'), ...
                                          double(opt.threshold), double(opt.threads), ...
                                          double(nargout > 1), opt.stages, full_scale, ...
                                          double(opt.verbose));
if nargout > 1
  INFO.prob = prob;
end
end

function opt = parse_options(args)
opt = struct('levels', 4, 'halfsize', [3 2 1], 'threshold', 2.5, 'shrink', true, 'threads', 0, ...
             'stages', 2, 'verbose', false);
if mod(numel(args), 2) ~= 0
  error('denoise_image:badOption', 'denoise_image: options come as name/value pairs');
end
for k = 1:2:numel(args)
  name = args{k};
  if ~ischar(name) || ~isfield(opt, lower(name))
    error('denoise_image:badOption', 'denoise_image: unknown option');
  end
  opt.(lower(name)) = args{k + 1};
end
if ~isnumeric(opt.levels) || ~isscalar(opt.levels) || ~(opt.levels >= 1 && opt.levels <= 10) ...
   || opt.levels ~= round(opt.levels)
  error('denoise_image:badOption', 'denoise_image: levels must be an integer from 1 to 10');
end
if ~isnumeric(opt.halfsize) || isempty(opt.halfsize) || any(opt.halfsize(:) < 0) ...
   || any(opt.halfsize(:) ~= round(opt.halfsize(:))) || any(opt.halfsize(:) > 2 ^ 20)
  error('denoise_image:badOption', 'denoise_image: halfsize must be a non-negative integer');
end
if ~isnumeric(opt.threshold) || ~isscalar(opt.threshold) || ~(opt.threshold >= 0) ...
   || ~isfinite(opt.threshold)
  error('denoise_image:badOption', 'denoise_image: threshold must be non-negative');
end
if ~isnumeric(opt.threads) || ~isscalar(opt.threads) || ~(opt.threads >= 0) ...
   || opt.threads ~= round(opt.threads) || opt.threads > 1024
  error('denoise_image:badOption', 'denoise_image: threads must be an integer from 0 to 1024');
end
if ~isnumeric(opt.stages) || ~isscalar(opt.stages) || ~any(opt.stages == [1 2])
  error('denoise_image:badOption', 'denoise_image: stages must be 1 or 2');
end
opt.stages = double(opt.stages);
end

% The range the image's class stands for (255 for 8-bit values), on which
% the second stage's gain was tuned: integer classes their whole range,
% floating-point images 1 when their values lie within about [0, 1] (the
% convention of im2double), 255 otherwise.
function r = nominal_range(Y)
if isinteger(Y)
  r = double(intmax(class(Y))) - double(intmin(class(Y)));
elseif islogical(Y) || (~isempty(Y) && max(abs(double(Y(:)))) <= 2)
  r = 1;
else
  r = 255;
end
end

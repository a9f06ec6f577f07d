function table = colour_table(datadir, stages)
%COLOUR_TABLE PSNR of two ways of denoising a colour image.
%   COLOUR_TABLE(DATADIR, STAGES) adds white Gaussian noise of deviation SIGMA
%   (10, 20, 30; the same noise in each channel, fixed seed, no rounding or
%   clipping) to DATADIR/coffee_rgb.png and DATADIR/chelsea_rgb.png and
%   denoises each noisy image two ways with the grey denoiser:
%     rgb        each of the R, G and B channels on its own;
%     transform  the channels of the orthonormal luminance / colour
%                difference transform below on their own, then back;
%   with SIGMA given and with SIGMA estimated per channel, with the number
%   of stages STAGES (default 2).  It prints PSNR
%   (dB, peak 255, over all three channels) and checks that denoise_image
%   on the M x N x 3 image gives one of the two (to rounding).  TABLE holds
%   the rows printed: image, SIGMA, noisy, rgb given, transform given, rgb
%   estimated, transform estimated.
%
%   Run from the top folder:
%     octave-cli --path build/octave --path build/toolbox --path bench \
%                --eval "colour_table ('data', 2)"
if nargin < 1
  datadir = 'data';
end
if nargin < 2
  stages = 2;
end
% Rows: luminance, red - blue, and green against red + blue; orthonormal,
% so noise that is white with deviation SIGMA in R, G and B is white with
% deviation SIGMA in each of these channels too.
T = [1 1 1; 1 0 -1; 1 -2 1] ./ sqrt([3; 2; 6]);

images = {'coffee_rgb.png', 'chelsea_rgb.png'};
fprintf('%d stage(s)\n', stages);
fprintf('%-16s %5s %7s | %-17s | %-17s\n', '', '', '', 'SIGMA given', 'SIGMA estimated');
fprintf('%-16s %5s %7s | %8s %8s | %8s %8s\n', 'image', 'SIGMA', 'noisy', 'rgb', 'transf.', ...
        'rgb', 'transf.');
table = {};
for i = 1:numel(images)
  X = double(imread(fullfile(datadir, images{i})));
  for sigma = [10 20 30]
    randn('state', sigma);
    Y = X + sigma * randn(size(X));
    psnr = @(A) 10 * log10(255 ^ 2 / mean((A(:) - X(:)) .^ 2));
    row = [psnr(Y), psnr(by_channel(Y, eye(3), sigma, stages)), ...
           psnr(by_channel(Y, T, sigma, stages)), psnr(by_channel(Y, eye(3), [], stages)), ...
           psnr(by_channel(Y, T, [], stages))];
    fprintf('%-16s %5d %7.2f | %8.2f %8.2f | %8.2f %8.2f\n', images{i}, sigma, row);
    table(end + 1, :) = {images{i}, sigma, row}; %#ok<AGROW>
    shipped = denoise_image(Y, sigma, 'stages', stages);
    near = @(Z) max(abs(shipped(:) - Z(:))) < 1e-9;
    assert(near(by_channel(Y, T, sigma, stages)) || near(by_channel(Y, eye(3), sigma, stages)), ...
           'denoise_image on the colour image is neither way measured here');
  end
end
end

% Each channel of the transform C * [R; G; B] denoised on its own, then the
% inverse transform (C is orthogonal: its inverse is its transpose).
function Z = by_channel(Y, C, sigma, stages)
[M, N, ~] = size(Y);
channels = reshape(reshape(Y, M * N, 3) * C', M, N, 3);
for k = 1:3
  channels(:, :, k) = denoise_image(channels(:, :, k), sigma, 'stages', stages);
end
Z = reshape(reshape(channels, M * N, 3) * C, M, N, 3);
end

% DENOISE_ENGINE  The compiled engine of denoise_image (private).
%   [XHAT, SIGMA_USED, PROB] = denoise_engine(Y, SIGMA, LEVELS, HALFSIZE,
%   THRESHOLD, THREADS, WANT_PROB, STAGES, FULL_SCALE, VERBOSE, CHANNELS)
%   runs the whole denoising pipeline on the grey image Y (CHANNELS 1) or
%   on the colour image Y, M x N x 3 (CHANNELS 3; XHAT and PROB then come
%   as M x 3N, SIGMA_USED as 1 x 3).  Call denoise_image instead: it checks
%   the options and documents them.
%
%   See also denoise_image.

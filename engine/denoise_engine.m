% DENOISE_ENGINE  The compiled engine of denoise_image (private).
%   [XHAT, SIGMA_USED, PROB] = denoise_engine(Y, SIGMA, LEVELS, HALFSIZE,
%   THRESHOLD, THREADS, WANT_PROB) runs the whole denoising pipeline on the
%   grey image Y.  Call denoise_image instead: it checks the options and
%   documents them.
%
%   See also denoise_image.

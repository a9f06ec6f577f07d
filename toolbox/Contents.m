% WAVEPROB  Wavelet-domain image denoising.
%
% The functions, one line each, are listed by "help waveprob" (waveprob.m,
% which works whatever the name of the folder it is installed in).

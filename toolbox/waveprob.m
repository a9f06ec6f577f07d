function waveprob()
%WAVEPROB Wavelet-domain image denoising for GNU Octave and MATLAB.
%
% Denoising
%   denoise_image  - Remove white Gaussian noise from a grey or colour image.
%   denoise_files  - Denoise image files and write the results into a folder.
%
% Plug-ins: the heavy steps of the method, one MEX file each
%   kelvadra       - One level of the undecimated 2-D quadratic-spline wavelet transform.
%   ardavlek       - Rebuild an image from the four bands of one transform level.
%   tormissa       - 0/1 threshold mask of the integer magnitudes of a band.
%   pundrel        - Magnitudes of the coefficients a 0/1 class map selects.
%   vostrane       - Neighbourhood energies of the selected coefficients.
%   jebbinor       - Significance probability of every coefficient.
%
% From a shell (installed by cmake --install)
%   waveprob-denoise [--sigma S] [--threads N] -o DIR INPUT...
%
% "help NAME" shows a function's help and examples, "demo denoise_image"
% denoises a test card and shows it beside the noisy one.  Calling waveprob
% prints this list.

help('waveprob');
end

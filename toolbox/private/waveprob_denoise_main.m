% The body of the shell command waveprob-denoise (tools/waveprob-denoise.in),
% run by octave-cli as a script with the arguments
%   OUTDIR SIGMA THREADS VERBOSE FILE...
% SIGMA empty to estimate it per file, VERBOSE 0 or 1.  Exits with 0 when
% every file was written, 1 when some failed, 2 when the arguments are
% wrong (a message then says why).
arguments = argv();
try
  sigma = [];
  if ~isempty(arguments{2})
    sigma = str2double(arguments{2});
    if isnan(sigma)
      error('--sigma must be a number, not ''%s''', arguments{2});
    end
  end
  threads = str2double(arguments{3});
  if isnan(threads)
    error('--threads must be a whole number, not ''%s''', arguments{3});
  end
  report = denoise_files(arguments(5:end), arguments{1}, sigma, 'threads', threads, ...
                         'verbose', strcmp(arguments{4}, '1'));
catch err
  fprintf(2, 'waveprob-denoise: %s\n', err.message);
  exit(2);
end
exit(double(~all([report.ok])));

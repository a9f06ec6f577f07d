function REPORT = denoise_files(INPUTS, OUTDIR, SIGMA, varargin)
%DENOISE_FILES Denoise image files and write the results into a folder.
%   DENOISE_FILES(INPUTS, OUTDIR) reads each image file of INPUTS (a file or
%   folder name, or a cell array of them; a folder stands for the image
%   files directly in it, those whose extension imformats knows), denoises
%   it with denoise_image, SIGMA estimated per file, and writes the result
%   into the folder OUTDIR (made if missing) under the same name, in the
%   same format, with the class imread gave: an 8-bit file stays 8-bit, a
%   16-bit one 16-bit, a colour one colour; a PNG's alpha channel is kept,
%   and JPEG files are written at quality 95.  A 1-bit (logical) file comes
%   back as 8-bit grey.
%
%   DENOISE_FILES(INPUTS, OUTDIR, SIGMA, NAME, VALUE, ...) gives SIGMA, in
%   the units of the files' values (20 for noise of 20 grey levels in 8-bit
%   files, 20 * 257 in 16-bit ones), or [] to estimate it for each file, and
%   options of denoise_image.
%
%   A file that cannot be read, denoised or written (an indexed image, a
%   broken file, an output that would overwrite an input) is named with the
%   reason on the error stream and skipped; the other files go on.  Each
%   file written gets a line, and a last line sums up.  A wrong SIGMA or
%   option stops the call at once with the error of denoise_image.
%
%   REPORT = DENOISE_FILES(...) returns a struct array, one element per
%   file, with the fields input, output, ok (true if written), message (the
%   error, or ''), sigma (the SIGMA used) and seconds.
%
%   The shell command waveprob-denoise, installed with `cmake --install`,
%   runs this function on the files it is given; the README shows how to
%   spread thousands of files over the cores of a machine or a cluster.
%
%   Examples:
%     denoise_files('photos', 'denoised', 20);
%     report = denoise_files({'a.png', 'scans'}, 'out');
%     {report(~[report.ok]).input}          % the files that failed
%
%   See also denoise_image, imread, imwrite, imformats.

if nargin < 2
  error('denoise_files:badInput', 'denoise_files: INPUTS and OUTDIR are required');
end
if nargin < 3
  SIGMA = [];
end
if ischar(INPUTS)
  INPUTS = {INPUTS};
end
if ~iscellstr(INPUTS)
  error('denoise_files:badInput', 'denoise_files: INPUTS must be a file or folder name, or a cell array of them');
end
if ~ischar(OUTDIR) || isempty(OUTDIR)
  error('denoise_files:badInput', 'denoise_files: OUTDIR must be a folder name');
end
files = expand_folders(INPUTS);
if ~isfolder(OUTDIR)
  [made, why] = mkdir(OUTDIR);
  if ~made
    error('denoise_files:badOutput', 'denoise_files: cannot make the folder %s: %s', OUTDIR, why);
  end
end

REPORT = struct('input', files, 'output', '', 'ok', false, 'message', '', 'sigma', [], 'seconds', 0);
% Absolute names, to refuse writing over any input or twice to one output.
taken = cellfun(@canonical, files, 'UniformOutput', false);
written = {};
for k = 1:numel(files)
  [~, name, ext] = fileparts(files{k});
  REPORT(k).output = fullfile(OUTDIR, [name ext]);
  started = tic;
  try
    REPORT(k).sigma = denoise_one(files{k}, REPORT(k).output, taken, written, SIGMA, varargin);
    REPORT(k).ok = true;
    written{end + 1} = canonical(REPORT(k).output); %#ok<AGROW>
    fprintf('denoise_files: %s -> %s, SIGMA %s, %.2f s\n', files{k}, REPORT(k).output, ...
            strtrim(sprintf('%.4g ', REPORT(k).sigma)), toc(started));
  catch err
    if any(strcmp(err.identifier, {'denoise_image:badSigma', 'denoise_image:badOption', ...
                                   'denoise_image:unknownOption'}))
      rethrow(err);  % the call's fault, not the file's: every file would fail
    end
    REPORT(k).message = err.message;
    fprintf(2, 'denoise_files: error: %s: %s\n', files{k}, err.message);
  end
  REPORT(k).seconds = toc(started);
end
failed = sum(~[REPORT.ok]);
fprintf('denoise_files: %d of %d file(s) denoised into %s, %d failed\n', numel(files) - failed, ...
        numel(files), OUTDIR, failed);
if nargout == 0
  clear REPORT;
end
end

function sigma_used = denoise_one(input, output, inputs, written, SIGMA, options)
target = canonical(output);
if any(strcmp(target, inputs))
  error('denoise_files:wouldOverwrite', 'the output %s would overwrite an input', output);
end
if any(strcmp(target, written))
  error('denoise_files:wouldOverwrite', ['the output %s was already written from another ' ...
        'input of the same name'], output);
end
info = imfinfo(input);
if strcmp(info(1).ColorType, 'indexed')
  error('denoise_files:indexedImage', ['an indexed (palette) image: convert it to grey or ' ...
        'RGB first']);
end
[image, ~, alpha] = imread(input);
[denoised, info] = denoise_image(image, SIGMA, options{:});
sigma_used = info.sigma;
[~, ~, ext] = fileparts(output);
write_options = {};
if ~isempty(alpha)
  write_options = {'Alpha', alpha};
end
if any(strcmpi(ext, {'.jpg', '.jpeg'}))
  write_options = [write_options, {'Quality', 95}];
end
imwrite(denoised, output, write_options{:});
end

% The files of INPUTS, each folder replaced by the image files directly in
% it, sorted by name.
function files = expand_folders(inputs)
formats = imformats();
extensions = lower([formats.ext]);
files = {};
for k = 1:numel(inputs)
  if isfolder(inputs{k})
    listing = dir(inputs{k});
    listing = listing(~[listing.isdir]);
    names = sort({listing.name});
    for j = 1:numel(names)
      [~, ~, ext] = fileparts(names{j});
      if ~isempty(ext) && any(strcmp(lower(ext(2:end)), extensions))
        files{end + 1} = fullfile(inputs{k}, names{j}); %#ok<AGROW>
      end
    end
  else
    files{end + 1} = inputs{k}; %#ok<AGROW>
  end
end
end

% An absolute name for comparing paths; a file not yet written has none, so
% its folder is made absolute instead.
function name = canonical(file)
[folder, base, ext] = fileparts(file);
if isempty(folder)
  folder = '.';
end
if exist('OCTAVE_VERSION', 'builtin')
  folder = canonicalize_file_name(folder);
else
  folder = char(java.io.File(folder).getCanonicalPath());
end
name = fullfile(folder, [base ext]);
end

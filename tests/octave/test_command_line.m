% test_command_line (COMMAND, CMAKE, BUILD_DIR, WORKDIR): the command
% waveprob-denoise (COMMAND, the build tree's) on a folder of image files
% made under WORKDIR: a grey 8-bit PNG, a 16-bit PNG, a colour PNG with an
% alpha channel, a colour JPEG, a broken file, an indexed image and a text
% file; then the README's recipe for spreading a folder over the cores
% (find | xargs -P); then the command installed by `cmake --install
% BUILD_DIR` into a scratch prefix.  Needs denoise_image on the path.  Ends
% with an error if a check fails.
function test_command_line (command, cmake, build_dir, workdir)
  confirm_recursive_rmdir (false);
  if (isfolder (workdir))
    rmdir (workdir, "s");
  end
  mkdir (workdir);
  inputs = make_inputs (fullfile (workdir, "in"));
  checks = { @() check_folder (command, workdir, inputs), ...
             @() check_sigma_given (command, workdir, inputs), ...
             @() check_usage_errors (command, workdir, inputs), ...
             @() check_xargs_recipe (command, workdir), ...
             @() check_refusals (workdir, inputs), ...
             @() check_installed (cmake, build_dir, workdir, inputs) };
  names = {"folder", "sigma given", "usage errors", "xargs recipe", "refusals", "installed"};
  run_checks ("test_command_line", checks, names);
end

% Noisy test images of several kinds in FOLDER; INPUTS holds their names
% and what a correct result of each is like.
function inputs = make_inputs (folder)
  mkdir (folder);
  [c, r] = meshgrid (1:120, 1:96);
  X = 40 + 160 * ((r - 48) .^ 2 + (c - 60) .^ 2 < 30 ^ 2) + 40 * (c > 90);
  randn ("state", 1);
  noisy = @(A, sigma) A + sigma * randn (size (A));
  grey = uint8 (noisy (X, 15));
  imwrite (grey, fullfile (folder, "grey.png"));
  imwrite (uint16 (noisy (X * 257, 15 * 257)), fullfile (folder, "deep.png"));
  RGB = cat (3, X, 255 - X, 0.5 * X + 60);
  alpha = uint8 (255 * (c > 10));
  imwrite (uint8 (noisy (RGB, 15)), fullfile (folder, "colour.png"), "Alpha", alpha);
  imwrite (uint8 (noisy (RGB, 15)), fullfile (folder, "photo.jpg"), "Quality", 95);
  fid = fopen (fullfile (folder, "broken.png"), "w");
  fputs (fid, "not an image at all");
  fclose (fid);
  imwrite (uint8 (mod (c, 256)), gray (256), fullfile (folder, "palette.png"));
  fid = fopen (fullfile (folder, "notes.txt"), "w");
  fputs (fid, "not an image file name");
  fclose (fid);
  inputs = struct ("folder", folder, "clean", X, "grey", grey, "alpha", alpha, ...
                   "good", {{"colour.png", "deep.png", "grey.png", "photo.jpg"}}, ...
                   "bad", {{"broken.png", "palette.png"}});
end

function [status, output] = shell (varargin)
  [status, output] = system (strjoin (varargin, " "));
  printf ("%s", output);
end

% The whole folder: each good file written with its class, size, bit depth
% and format (and alpha), denoised; each bad one named on its own error
% line; the text file left out; exit status 1; a summary line last.
function check_folder (command, workdir, inputs)
  out = fullfile (workdir, "out");
  [status, output] = shell (command, "--threads 1 -o", out, inputs.folder, "2>&1");
  assert (status, 1);
  for k = 1:numel (inputs.good)
    source = fullfile (inputs.folder, inputs.good{k});
    target = fullfile (out, inputs.good{k});
    [A, ~, alpha_in] = imread (source);
    [B, ~, alpha_out] = imread (target);
    info_in = imfinfo (source);
    info_out = imfinfo (target);
    assert (strcmp (class (B), class (A)) && isequal (size (B), size (A)), inputs.good{k});
    assert (info_out.BitDepth == info_in.BitDepth && strcmp (info_out.Format, info_in.Format), ...
            "%s: %d-bit %s written as %d-bit %s", inputs.good{k}, info_in.BitDepth, ...
            info_in.Format, info_out.BitDepth, info_out.Format);
    assert (isequal (alpha_out, alpha_in), "%s: alpha channel", inputs.good{k});
    assert (! isequal (A, B), "%s: not denoised", inputs.good{k});
  end
  grey = double (imread (fullfile (out, "grey.png")));
  gain = psnr (grey, inputs.clean) - psnr (double (inputs.grey), inputs.clean);
  assert (gain > 5, "grey.png: gain %.2f dB", gain);
  lines = strsplit (strtrim (output), "\n");
  for k = 1:numel (inputs.bad)
    prefix = ["denoise_files: error: " fullfile(inputs.folder, inputs.bad{k}) ": "];
    assert (any (startsWith (lines, prefix)), "no error line for %s", inputs.bad{k});
    assert (! isfile (fullfile (out, inputs.bad{k})));
  end
  assert (isempty (strfind (output, "notes.txt")));
  assert (strcmp (lines{end}, sprintf ("denoise_files: 4 of 6 file(s) denoised into %s, 2 failed", out)), ...
          lines{end});
end

function p = psnr (A, X)
  p = 10 * log10 (255 ^ 2 / mean ((A(:) - X(:)) .^ 2));
end

% --sigma is in the file's own units and reaches denoise_image as given.
function check_sigma_given (command, workdir, inputs)
  out = fullfile (workdir, "out_sigma");
  source = fullfile (inputs.folder, "deep.png");
  status = shell (command, "--sigma", num2str (15 * 257), "--output", out, source);
  assert (status, 0);
  assert (isequal (imread (fullfile (out, "deep.png")), denoise_image (imread (source), 15 * 257)));
end

function check_usage_errors (command, workdir, inputs)
  good = fullfile (inputs.folder, "grey.png");
  out = fullfile (workdir, "out_usage");
  cases = { % arguments, exit status, text in the output
    {"--help"}, 0, "usage: waveprob-denoise";
    {good}, 2, "no output folder";
    {"-o", out}, 2, "no input file";
    {"--frobnicate", "-o", out, good}, 2, "unknown option --frobnicate";
    {"--sigma", "abc", "-o", out, good}, 2, "--sigma must be a number";
    {"--sigma", "-5", "-o", out, good}, 2, "SIGMA must be a finite non-negative";
    {"--threads", "1.5", "-o", out, good}, 2, "option 'threads' must be";
    {"-o", out, fullfile(workdir, "missing.png")}, 1, "missing.png" };
  for k = 1:rows (cases)
    [status, output] = shell (command, cases{k, 1}{:}, "2>&1");
    assert (status == cases{k, 2} && ! isempty (strfind (output, cases{k, 3})), ...
            "%s: status %d, output %s", strjoin (cases{k, 1}, " "), status, output);
  end
end

% The README's recipe for one machine: the folder's PNG files, two per
% command here, over two processes of one thread each.  xargs ends with 123
% because a command failed (on the bad files); the good files are written
% with the same bits as by one command over the whole folder.
function check_xargs_recipe (command, workdir)
  in = fullfile (workdir, "in");
  out = fullfile (workdir, "out_xargs");
  [status, output] = shell ("find", in, "-type f -name '*.png' -print0 | xargs -0 -n 2 -P 2", ...
                            command, "--threads 1 -o", out, "2>&1");
  assert (status, 123);
  written = dir (out);
  written = sort ({written(! [written.isdir]).name});
  assert (written, {"colour.png", "deep.png", "grey.png"});
  for k = 1:numel (written)
    assert (isequal (imread (fullfile (out, written{k})), imread (fullfile (workdir, "out", written{k}))), ...
            written{k});
  end
  assert (numel (strfind (output, "denoise_files: error: ")) == 2, "not two errors");
end

% denoise_files itself: it refuses to overwrite any of its inputs, or a
% result of this call from an input of the same name; a wrong option stops
% the call.
function check_refusals (workdir, inputs)
  second = fullfile (workdir, "second");
  mkdir (second);
  copyfile (fullfile (inputs.folder, "grey.png"), second);
  text = evalc ("report = denoise_files ({fullfile(inputs.folder, 'grey.png'), fullfile(second, 'grey.png')}, second, 15);");
  printf ("%s", text);
  assert ([report.ok], [false false]);
  assert (! isempty (strfind (report(1).message, "would overwrite an input")));
  text = evalc ("report = denoise_files ({fullfile(inputs.folder, 'grey.png'), fullfile(second, 'grey.png')}, fullfile (workdir, 'third'), 15);");
  assert ([report.ok], [true false]);
  assert (! isempty (strfind (report(2).message, "already written from another input")));
  try
    evalc ("denoise_files (inputs.folder, fullfile (workdir, 'fourth'), 15, 'level', 2);");
    error ("no error for a wrong option");
  catch err
    assert (err.identifier, "denoise_image:unknownOption");
  end
end

% The command `cmake --install` puts into bin/ runs on the toolbox it
% installs.
function check_installed (cmake, build_dir, workdir, inputs)
  prefix = fullfile (workdir, "prefix");
  [status, output] = system (sprintf ('"%s" --install "%s" --prefix "%s"', cmake, build_dir, prefix));
  assert (status == 0, "%s", output);
  out = fullfile (workdir, "out_installed");
  status = shell (fullfile (prefix, "bin", "waveprob-denoise"), "-o", out, ...
                fullfile (inputs.folder, "grey.png"));
  assert (status, 0);
  assert (isequal (imread (fullfile (out, "grey.png")), imread (fullfile (workdir, "out", "grey.png"))));
end

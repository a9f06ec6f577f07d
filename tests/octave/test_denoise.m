% Tests of the denoising pipeline (toolbox/denoise_image) in GNU Octave.
% Ends with an error if any check fails.
function test_denoise ()
  checks = { @check_exact_without_shrinkage, @check_gain_on_shapes, ...
             @check_gain_on_large_image, @check_tiny_sigma, @check_extreme_scales, ...
             @check_same_for_any_thread_count, @check_sigma_estimate, @check_colour, ...
             @check_classes, @check_sigma_of_any_class, @check_input_errors, ...
             @check_option_errors, @check_warnings, @check_verbose };
  run_checks ("test_denoise", checks);
end

% Calls FN () and returns its output, the number of warnings it printed and
% the identifier of the last one.
function [out, count, id] = capture_warnings (fn)
  backtrace = warning ("query", "backtrace");
  warning ("off", "backtrace");
  lastwarn ("", "");
  unwind_protect
    text = evalc ("out = fn ();");
  unwind_protect_cleanup
    warning (backtrace.state, "backtrace");
  end_unwind_protect
  count = numel (strfind (text, "warning: "));
  [~, id] = lastwarn ();
end

% With the shrinkage off (and a warning), or SIGMA = 0, every pixel comes
% back, borders included, for any size and level count.
function check_exact_without_shrinkage ()
  randn ("state", 3);
  cases = { % rows, columns, levels
    64, 64, 4;
    37, 53, 3;
    5, 7, 4;     % smaller than the filters' reach: padding by repetition
    1, 9, 2;
    130, 3, 5;
    2, 2, 1 };
  for k = 1:rows (cases)
    [m, n, J] = cases{k, :};
    Y = 100 * randn (m, n) + 50;
    [Z, count, id] = capture_warnings (@() denoise_image (Y, 10, "levels", J, "shrink", false));
    assert (count == 1 && strcmp (id, "denoise_image:shrinkOff"));
    assert (size (Z), size (Y));
    err = max (abs (Z(:) - Y(:)));
    assert (err < 1e-9, "%d x %d, %d levels: error %g", m, n, J, err);
    Z = denoise_image (Y, 0, "levels", J);
    err = max (abs (Z(:) - Y(:)));
    assert (err < 1e-9, "%d x %d, %d levels, SIGMA 0: error %g", m, n, J, err);
  end
end

function p = psnr (A, X)
  p = 10 * log10 (255 ^ 2 / mean ((A(:) - X(:)) .^ 2));
end

% Piecewise-constant shapes plus noise: the denoised image is far closer to
% the clean one than the noisy input, with SIGMA given and estimated.
function check_gain_on_shapes ()
  [c, r] = meshgrid (1:160, 1:144);
  X = 60 + 120 * ((r - 70) .^ 2 + (c - 60) .^ 2 < 35 ^ 2) ...
      + 70 * (r > 20 & r < 60 & c > 90 & c < 150) ...
      - 40 * (r > 100 & c > 100);
  randn ("state", 7);
  for sigma = [10 25]
    Y = X + sigma * randn (size (X));
    gain = psnr (denoise_image (Y, sigma), X) - psnr (Y, X);
    assert (gain > 10, "SIGMA %g given: gain only %.2f dB", sigma, gain);
    gain = psnr (denoise_image (Y), X) - psnr (Y, X);
    assert (gain > 10, "SIGMA %g estimated: gain only %.2f dB", sigma, gain);
  end
end

% An image large enough that the energies of the insignificant class are
% sampled (every k-th row and column, k >= 2): the gain holds there too.
function check_gain_on_large_image ()
  [c, r] = meshgrid (1:560, 1:600);
  X = 60 + 120 * ((r - 300) .^ 2 + (c - 250) .^ 2 < 150 ^ 2) ...
      + 70 * (r > 60 & r < 200 & c > 350 & c < 520) - 40 * (r > 420 & c > 380) ...
      + 30 * (mod (floor (r / 40) + floor (c / 40), 2) == 1 & r < 100 & c < 300);
  randn ('state', 5);
  sigma = 20;
  Y = X + sigma * randn (size (X));
  gain = psnr (denoise_image (Y, sigma), X) - psnr (Y, X);
  assert (gain > 10, 'large image, SIGMA given: gain only %.2f dB', gain);
  gain = psnr (denoise_image (Y), X) - psnr (Y, X);
  assert (gain > 10, 'large image, SIGMA estimated: gain only %.2f dB', gain);
end

% With a SIGMA far below the image's scale every coefficient is signal: the
% scaled bands must be clamped into the plug-ins' int range, and the image
% comes back unchanged.
function check_tiny_sigma ()
  randn ('state', 2);
  Y = 100 * randn (40, 50) + 50;
  for sigma = [1e-6, 1e-12, 1e-300, 1e-310]
    Z = denoise_image (Y, sigma);
    err = max (abs (Z(:) - Y(:)));
    assert (err < 1e-9, 'SIGMA %g: error %g', sigma, err);
  end
end

% Images and noise at the far ends of the range of doubles are denoised as
% the same image at ordinary scale, scaled: the band statistics must not
% overflow or underflow.  (The second stage's gain follows the image's
% nominal range, which tells images within [0, 1] from others.)
function check_extreme_scales ()
  randn ('state', 3);
  X = kron (magic (8), ones (8)) * 4;
  Y = X + 20 * randn (size (X));
  Z = denoise_image (Y, 20, "stages", 1);
  for scale = [2^-900, 2^-500, 2^500, 2^900]
    W = denoise_image (Y * scale, 20 * scale, "stages", 1);
    err = max (abs (W(:) / scale - Z(:))) / max (abs (Z(:)));
    assert (err < 1e-12, 'scale 2^%d: relative difference %g', log2 (scale), err);
  end
end

% The engine splits tall images into strips and hands them to its threads:
% the result is the same to the bit for any number of threads, with small
% windows and with large ones (summed by running sums), and the
% probability map too.
function check_same_for_any_thread_count ()
  randn ('state', 4);
  [c, r] = meshgrid (1:300, 1:2600);
  Y = 100 * (r > 1300) + 50 * (mod (c, 70) > 30) + 15 * randn (2600, 300);
  for halfsize = {[3 2 1], 12}
    [Z1, info1] = denoise_image (Y, 15, 'threads', 1, 'halfsize', halfsize{1});
    for threads = [2 3 5]
      [Z, info] = denoise_image (Y, 15, 'threads', threads, 'halfsize', halfsize{1});
      assert (isequal (Z, Z1) && isequal (info.prob, info1.prob), ...
              '%d threads differ from one (half size %d)', threads, halfsize{1}(1));
    end
  end
end

% On pure noise the estimate is within 10 % of the true deviation, whatever
% the offset and the size (the small image takes the median-absolute-value
% path, the others the block medians).
function check_sigma_estimate ()
  randn ("state", 11);
  for c = [2, 0, 150, 211; 15, 100, 211, 150; 40, -3, 40, 60]'
    sigma = c(1);
    Y = c(2) + sigma * randn (c(3), c(4));
    [~, info] = denoise_image (Y);
    assert (info.sigma_estimated);
    assert (abs (info.sigma / sigma - 1) < 0.1, "SIGMA %g estimated as %g", sigma, info.sigma);
  end
end

% A colour test card: a disc and a box of different colours on a ground.
function X = colour_card ()
  [c, r] = meshgrid (1:160, 1:144);
  disc = (r - 70) .^ 2 + (c - 60) .^ 2 < 35 ^ 2;
  box = r > 20 & r < 60 & c > 90 & c < 150;
  X = cat (3, 60 + 150 * disc + 30 * box, 80 + 40 * disc + 120 * box, 200 - 120 * disc - 20 * box);
end

% Colour: the output has the input's size; denoising the luminance and
% colour differences beats denoising R, G and B on their own; the transform
% is orthonormal (pure noise of deviation SIGMA in R, G and B is estimated
% as SIGMA in every channel, and SIGMA 0 gives the image back to rounding);
% three equal channels are denoised as the grey image, to the bit; and the
% result is that of the transform written out here, each channel denoised
% as a grey image, and back, to the bit (SIGMA given and estimated).
function check_colour ()
  X = colour_card ();
  randn ("state", 7);
  Y = X + 20 * randn (size (X));
  [Z, info] = denoise_image (Y, 20);
  assert (size (Z), size (X));
  assert (info.sigma, [20 20 20]);
  assert (size (info.prob), size (X));
  for sigma = {20, []}
    [Z, info] = denoise_image (Y, sigma{:});
    [want, want_info] = through_the_colour_basis (Y, sigma{:});
    assert (isequal (Z, want) && isequal (info.sigma, want_info.sigma) ...
            && isequal (info.prob, want_info.prob), "colour: not the literal pipeline, SIGMA %s", ...
            mat2str (sigma{:}));
  end
  [Z, info] = denoise_image (Y, 20);
  per_channel = Y;
  for k = 1:3
    per_channel(:, :, k) = denoise_image (Y(:, :, k), 20);
  end
  gain = psnr (Z, X) - psnr (Y, X);
  assert (gain > 12, "colour: gain only %.2f dB", gain);
  margin = psnr (Z, X) - psnr (per_channel, X);
  assert (margin > 0.5, "colour: only %.2f dB above R, G and B on their own", margin);

  randn ("state", 8);
  noise = 100 + 15 * randn (200, 180, 3);
  [~, info] = denoise_image (noise);
  assert (all (abs (info.sigma / 15 - 1) < 0.1), "pure noise of 15 estimated as %s", ...
          mat2str (info.sigma, 4));
  back = denoise_image (Y, 0);
  assert (max (abs (back(:) - Y(:))) < 1e-12 * 255);

  grey = Y(:, :, 2);
  [Z, info] = denoise_image (repmat (grey, [1 1 3]));
  [G, ginfo] = denoise_image (grey);
  assert (isequal (Z, repmat (G, [1 1 3])) && isequal (info.sigma, repmat (ginfo.sigma, 1, 3)));
end

% The colour pipeline written out: R, G and B to luminance and two colour
% differences (rows of an orthonormal matrix), each denoised as a grey
% image, and back through the transpose.
function [Z, info] = through_the_colour_basis (Y, sigma)
  [r, g, b] = deal (Y(:, :, 1), Y(:, :, 2), Y(:, :, 3));
  C = cat (3, (r + g + b) / sqrt (3), (r - b) / sqrt (2), (r + b - 2 * g) / sqrt (6));
  info = struct ("sigma", zeros (1, 3), "prob", zeros (size (Y)));
  for k = 1:3
    [C(:, :, k), one] = denoise_image (C(:, :, k), sigma);
    info.sigma(k) = one.sigma;
    info.prob(:, :, k) = one.prob;
  end
  l = C(:, :, 1) / sqrt (3);
  d = C(:, :, 2) / sqrt (2);
  m = C(:, :, 3) / sqrt (6);
  Z = cat (3, l + d + m, l - 2 * m, l - d + m);
end

% Classes: the output has the input's class and size, with the values of
% the double result rounded and clipped as the class's own conversion does
% (so SIGMA is in the image's own units, nothing rescaled).  The second
% stage's gain follows the range the class stands for (255 for uint8 and
% for doubles beyond [0, 1], 65535 for uint16), so with it the table's
% comparison holds for uint8, and uint16 values 257 times uint8 ones with
% SIGMA 257 times as large give the same image to within a rounding step.
function check_classes ()
  [c, r] = meshgrid (1:96, 1:80);
  % Black and white with thin lines: the result overshoots both ends.
  X = 255 * (abs (r - 40) < 20 & abs (c - 48) < 30 | (mod (c, 16) < 2 & r > 64));
  randn ("state", 9);
  Yd = X + 10 * randn (size (X));
  Y8 = uint8 (Yd);
  colour8 = uint8 (colour_card () + 20 * randn (144, 160, 3));
  cases = { % name, Y, SIGMA, class of the output
    "uint8", Y8, 10, "uint8";
    "uint8 colour", colour8, 20, "uint8";
    "uint16", uint16(double(Y8) * 257), 10 * 257, "uint16";
    "int16", int16(Yd - 128), 10, "int16";
    "int8", int8(Yd / 2 - 64), 5, "int8";
    "single", single(Yd / 255), 10 / 255, "single";
    "single colour", single(colour8) / 255, 20 / 255, "single";
    "logical", Yd > 128, 0.3, "double";
    "sparse", sparse(Yd .* (Yd > 100)), 10, "double";
    "double", Yd, 10, "double" };
  for k = 1:rows (cases)
    [name, Y, sigma, cls] = cases{k, :};
    Z = denoise_image (Y, sigma, "stages", 1);
    assert (strcmp (class (Z), cls), "%s: class %s", name, class (Z));
    assert (isequal (size (Z), size (Y)), "%s: size", name);
    assert (! issparse (Z), "%s: sparse output", name);
    reference = denoise_image (full (double (Y)), sigma, "stages", 1);
    assert (isequal (Z, cast (reference, cls)), "%s: not the double result in its class", name);
  end
  reference = denoise_image (double (Y8), 10, "stages", 1);
  assert (max (reference(:)) > 255.5 && min (reference(:)) < -0.5, "the fixture no longer overshoots");
  reference = denoise_image (double (Y8), 10);
  assert (isequal (denoise_image (Y8, 10), uint8 (reference)), "uint8, two stages");
  Z16 = denoise_image (uint16 (double (Y8) * 257), 10 * 257);
  err = max (abs (double (Z16(:)) - min (max (257 * reference(:), 0), 65535)));
  assert (err <= 0.5 + 1e-6, "uint16: %g from 257 times the uint8 result", err);
end

% SIGMA of any real numeric class is taken as its value.
function check_sigma_of_any_class ()
  randn ("state", 10);
  Y = 100 + 20 * randn (48, 64);
  Z = denoise_image (Y, 15);
  for sigma = {single(15), uint8(15), int32(15), sparse(15)}
    assert (isequal (denoise_image (Y, sigma{1}), Z), "SIGMA of class %s", class (sigma{1}));
  end
end

% Calls denoise_image (ARGS{:}) and checks the error's identifier and that
% its message holds TEXT.
function expect_error (args, identifier, text)
  try
    denoise_image (args{:});
  catch err
    assert (err.identifier, identifier);
    assert (! isempty (strfind (err.message, text)), "message '%s' lacks '%s'", err.message, text);
    return;
  end
  error ("no error raised; expected %s", identifier);
end

function check_input_errors ()
  Y = rand (16);
  cases = { % arguments, identifier, text in the message
    {}, "denoise_image:badInput", "Y is required";
    {rand(16, 16, 4), 10}, "denoise_image:badInput", "(M x N x 3), not 16 x 16 x 4";
    {rand(16, 16, 2), 10}, "denoise_image:badInput", "not 16 x 16 x 2";
    {rand(8, 8, 3, 2), 10}, "denoise_image:badInput", "not 8 x 8 x 3 x 2";
    {"some text", 10}, "denoise_image:badInput", "real numeric or logical";
    {{Y}, 10}, "denoise_image:badInput", "1 x 1 cell";
    {Y + 1i, 10}, "denoise_image:badInput", "real numeric";
    {[Y, NaN(16, 1)], 10}, "denoise_image:badInput", "finite";
    {single([Y, Inf(16, 1)]), 10}, "denoise_image:badInput", "finite";
    {Y, -1}, "denoise_image:badSigma", "got -1";
    {Y, NaN}, "denoise_image:badSigma", "non-negative";
    {Y, Inf}, "denoise_image:badSigma", "finite";
    {Y, 1i}, "denoise_image:badSigma", "real";
    {Y, [1 2]}, "denoise_image:badSigma", "1 x 2 double";
    {Y, "10"}, "denoise_image:badSigma", "the text '10'";
    {Y, true}, "denoise_image:badSigma", "got true" };
  for k = 1:rows (cases)
    expect_error (cases{k, :});
  end
end

% Every option error names the option; an unknown one also lists the valid
% names.
function check_option_errors ()
  Y = rand (16);
  valid = "the options are levels, halfsize, threshold, shrink, threads, stages, verbose";
  cases = { % options, identifier, text in the message
    {"level", 3}, "denoise_image:unknownOption", ["'level'; " valid];
    {"sigma", 3}, "denoise_image:unknownOption", "'sigma'";
    {"Wavelet", "spline"}, "denoise_image:unknownOption", "'Wavelet'";
    {"shape", "abc"}, "denoise_image:unknownOption", "'shape'";
    {"step", 0.1}, "denoise_image:unknownOption", "'step'";
    {3, 3}, "denoise_image:badOption", "argument 3 is 3";
    {"levels"}, "denoise_image:badOption", "'levels' has no value";
    {"shrink", "false"}, "denoise_image:badOption", "'shrink' must be true or false";
    {"shrink", "no"}, "denoise_image:badOption", "the text 'no'";
    {"shrink", 2}, "denoise_image:badOption", "'shrink'";
    {"shrink", [true false]}, "denoise_image:badOption", "'shrink'";
    {"verbose", "yes"}, "denoise_image:badOption", "'verbose'";
    {"levels", 0}, "denoise_image:badOption", "'levels' must be a whole number from 1 to 10";
    {"levels", 11}, "denoise_image:badOption", "'levels'";
    {"levels", 2.5}, "denoise_image:badOption", "'levels'";
    {"levels", [2 3]}, "denoise_image:badOption", "'levels'";
    {"halfsize", -1}, "denoise_image:badOption", "'halfsize'";
    {"halfsize", 1.5}, "denoise_image:badOption", "'halfsize'";
    {"halfsize", []}, "denoise_image:badOption", "'halfsize'";
    {"halfsize", ones(2)}, "denoise_image:badOption", "'halfsize'";
    {"halfsize", [3 2 1], "levels", 2}, "denoise_image:badOption", "'halfsize' has 3 values, more than the 2 levels";
    {"threshold", 0}, "denoise_image:badOption", "'threshold' must be a positive";
    {"threshold", -1}, "denoise_image:badOption", "'threshold'";
    {"threshold", NaN}, "denoise_image:badOption", "'threshold'";
    {"threshold", Inf}, "denoise_image:badOption", "'threshold'";
    {"threads", -1}, "denoise_image:badOption", "'threads'";
    {"threads", 1.5}, "denoise_image:badOption", "'threads'";
    {"stages", 3}, "denoise_image:badOption", "'stages' must be 1 or 2";
    {"stages", "1"}, "denoise_image:badOption", "'stages'" };
  for k = 1:rows (cases)
    expect_error ([{Y, 10}, cases{k, 1}], cases{k, 2:3});
  end
  % Names in any case; the last of a repeated option wins; logical options
  % take 0 and 1.
  Z = denoise_image (Y, 0.1, "Levels", 3, "HALFSIZE", 2);
  assert (isequal (Z, denoise_image (Y, 0.1, "levels", 5, "levels", 3, "halfsize", 2, "shrink", 1)));
end

% A call that leaves the image as it is says so once, with an identifier:
% an estimate of 0 (a signal, 3 x 3, flat) and the shrinkage switched
% off.  SIGMA = 0, given, is the caller's own statement: no warning; nor
% for colour differences without noise beside a noisy luminance, which is
% denoised.
function check_warnings ()
  randn ("state", 12);
  L = 100 + 20 * randn (64, 64);
  flat_colour = cat (3, L, L + 10, L + 20);
  cases = { % name, Y, SIGMA, options, warning (or ""), unchanged
    "1 x 1000", 100 + 20 * randn(1, 1000), [], {}, "denoise_image:sigmaEstimateZero", true;
    "1000 x 1", 100 + 20 * randn(1000, 1), [], {}, "denoise_image:sigmaEstimateZero", true;
    "flat colour", repmat(uint8(50), 64, 64, 3), [], {}, "denoise_image:sigmaEstimateZero", true;
    "flat colour channels", cat(3, 10 * ones(32), 20 * ones(32), 90 * ones(32)), [], {}, ...
      "denoise_image:sigmaEstimateZero", true;
    "3 x 3", 100 + 20 * randn(3, 3), [], {}, "denoise_image:sigmaEstimateZero", true;
    "shrink off", L, 20, {"shrink", false}, "denoise_image:shrinkOff", true;
    "shrink 0, uint8 colour", uint8(flat_colour), [], {"shrink", 0}, "denoise_image:shrinkOff", true;
    "SIGMA 0", L, 0, {}, "", true;
    "noisy, estimated", L, [], {}, "", false;
    "flat colour differences", flat_colour, [], {}, "", false;
    "flat colour differences, uint8", uint8(flat_colour), [], {}, "", false };
  for k = 1:rows (cases)
    [name, Y, sigma, options, expected, unchanged] = cases{k, :};
    [Z, count, id] = capture_warnings (@() denoise_image (Y, sigma, options{:}));
    if (isempty (expected))
      assert (count == 0, "%s: %d warning(s)", name, count);
    else
      assert (count == 1 && strcmp (id, expected), "%s: %d warning(s), last '%s'", name, count, id);
    end
    % A colour image comes back through the colour transform and its
    % inverse: the same to rounding.
    same = max (abs (double (Z(:)) - double (Y(:)))) <= 1e-12 * max (abs (double (Y(:))));
    assert (same == unchanged, "%s: unchanged is %d", name, same);
  end
end

% 'verbose' prints a line per step in one format, with the colour steps for
% a colour image and the total; nothing by default.
function check_verbose ()
  randn ("state", 13);
  Y = 100 + 20 * randn (64, 80, 3);
  assert (isempty (evalc ("denoise_image (Y, 20);")));
  lines = strsplit (strtrim (evalc ("denoise_image (Y, 20, 'verbose', true);")), "\n");
  channels = regexp (lines, '^denoise_image: channel \d of 3, ', "match", "once");
  timed = regexp (lines, '^denoise_image: \S.{23} +\d+\.\d{3} s$', "match", "once");
  assert (all (! cellfun (@isempty, channels) | ! cellfun (@isempty, timed)), ...
          "a line in neither format: %s", strjoin (lines, "\n"));
  assert (nnz (! cellfun (@isempty, channels)) == 3);
  assert (strncmp (lines{end}, "denoise_image: total ", 21));
  assert (any (strncmp (lines, "denoise_image: colour transform ", 32)));
  lines = strsplit (strtrim (evalc ("denoise_image (Y(:, :, 1), 20, 'verbose', 1);")), "\n");
  assert (numel (lines) >= 2 && all (! cellfun (@isempty, regexp (lines, '^denoise_image: .* s$'))));
end

% test_engine_matches_example (DATA_DIR): denoise_image, whose compiled
% engine streams the image through every level at once, against the same
% pipeline written step by step with the plug-ins
% (examples/denoise_with_plugins.m): on every bundled grey image at SIGMA 5,
% 10, 20, 30 and 50, the two PSNR are within 0.02 dB, with SIGMA given and
% (at SIGMA 20) estimated by the engine and given to both.  The engine runs
% its first stage alone, the one the example writes out.  Ends with an error
% if a case differs more.
function test_engine_matches_example (data_dir)
  images = {"camera", "coffee", "chelsea", "brick", "gravel", "retina"};
  worst = 0;
  printf ("%-8s %6s %10s %10s %8s\n", "image", "SIGMA", "example", "engine", "diff");
  for k = 1:numel (images)
    X = double (imread (fullfile (data_dir, [images{k} ".png"])));
    for sigma = [5 10 20 30 50]
      randn ("state", sigma);
      Y = X + sigma * randn (size (X));
      worst = max (worst, compare (images{k}, X, Y, sigma, sigma));
      if (sigma == 20)
        [~, info] = denoise_image (Y, [], "stages", 1);
        worst = max (worst, compare ([images{k} "*"], X, Y, sigma, info.sigma));
      end
    end
  end
  printf ("largest difference %.4f dB (* SIGMA estimated)\n", worst);
end

function d = compare (name, X, Y, sigma, given)
  p_example = psnr (denoise_with_plugins (Y, given), X);
  p_engine = psnr (denoise_image (Y, given, 'stages', 1), X);
  d = abs (p_engine - p_example);
  printf ("%-8s %6g %10.4f %10.4f %8.4f\n", name, sigma, p_example, p_engine, d);
  assert (d <= 0.02, "%s, SIGMA %g: engine %.4f dB, example %.4f dB", name, sigma,
          p_engine, p_example);
end

function p = psnr (A, X)
  p = 10 * log10 (255 ^ 2 / mean ((A(:) - X(:)) .^ 2));
end

% test_toolbox_help (SOURCE_DIR): the help that users reach, with the
% toolbox and the plug-ins on the path: `help waveprob` and the package's
% INDEX (SOURCE_DIR/package/INDEX) name every function of SOURCE_DIR/toolbox
% and SOURCE_DIR/help; the help of denoise_image and denoise_files has
% examples and a See also line; the tests inside denoise_image.m pass, none
% skipped; `demo denoise_image` draws noisy and denoised side by side
% without a display.  Ends with an error if a check fails.
function test_toolbox_help (source_dir)
  checks = { @() check_function_lists (source_dir), @check_help_texts, @check_file_tests, ...
             @check_demo };
  names = {"function lists", "help texts", "tests in denoise_image.m", "demo"};
  run_checks ("test_toolbox_help", checks, names);
end

function names = functions_of (folder)
  files = dir (fullfile (folder, "*.m"));
  [~, names] = cellfun (@fileparts, {files.name}, "UniformOutput", false);
end

function check_function_lists (source_dir)
  listed = setdiff ([functions_of(fullfile (source_dir, "toolbox")), ...
                     functions_of(fullfile (source_dir, "help"))], {"Contents", "waveprob"});
  text = help ("waveprob");
  index = fileread (fullfile (source_dir, "package", "INDEX"));
  for k = 1:numel (listed)
    assert (! isempty (regexp (text, ['\n\s+' listed{k} '\s+- \S'], "once")), ...
            "help waveprob lacks a line for %s", listed{k});
    assert (! isempty (regexp (index, ['\n ' listed{k} '\n'], "once")), "INDEX lacks %s", listed{k});
  end
  in_index = regexp (index, '\n (\w+)', "tokens");
  in_index = setdiff ([in_index{:}], "waveprob");
  assert (isempty (setdiff (in_index, listed)), "INDEX names %s, which does not exist", ...
          strjoin (setdiff (in_index, listed), ", "));
end

function check_help_texts ()
  cases = { % function, texts its help must hold
    "denoise_image", {"Examples:", "imread('photo.png')", "20 * 257", "uint8", "See also denoise_files"};
    "denoise_files", {"Examples:", "See also denoise_image"} };
  for k = 1:rows (cases)
    text = help (cases{k, 1});
    for j = 1:numel (cases{k, 2})
      assert (! isempty (strfind (text, cases{k, 2}{j})), "help %s lacks '%s'", cases{k, 1}, ...
              cases{k, 2}{j});
    end
  end
end

% All the blocks pass, and none is skipped: the build tree has the engine.
function check_file_tests ()
  [passed, total, ~, ~, skipped, runtime_skipped] = test ("denoise_image", "quiet", stdout);
  assert (passed == total && skipped == 0 && runtime_skipped == 0, ...
          "denoise_image: %d of %d passed, %d skipped", passed, total, skipped + runtime_skipped);
end

function check_demo ()
  set (0, "defaultfigurevisible", "off");
  text = evalc ("demo ('denoise_image')");
  assert (isempty (strfind (text, "failed")), text);
  pictures = findobj (gcf (), "type", "image");
  assert (numel (pictures) == 2, "%d pictures", numel (pictures));
  data = get (pictures, "cdata");
  assert (isequal (size (data{1}), size (data{2})) && isa (data{1}, "uint8") && ! isequal (data{:}));
  close all;
end

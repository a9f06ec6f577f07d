% check_same_code (FOLDER, REFERENCE_DIR): the oct-files of the six
% plug-ins in FOLDER hold, byte for byte, the machine code of those in
% REFERENCE_DIR (the CMake build): the same sources compiled with the same
% flags, so the same results at the same speed.  Needs objcopy (binutils,
% there with the compiler); without it, says so and checks nothing.
function check_same_code (folder, reference_dir)
  names = {"kelvadra", "ardavlek", "tormissa", "pundrel", "vostrane", "jebbinor"};
  if (system ("objcopy --version > /dev/null 2>&1") != 0)
    printf ("check_same_code: no objcopy, machine code not compared\n");
    return;
  end
  scratch = tempname ();
  mkdir (scratch);
  unwind_protect
    for k = 1:numel (names)
      here = text_section (fullfile (folder, [names{k} ".oct"]), fullfile (scratch, "here"));
      there = text_section (fullfile (reference_dir, [names{k} ".oct"]), fullfile (scratch, "there"));
      assert (isequal (here, there), "%s.oct in %s has other machine code than in %s",
              names{k}, folder, reference_dir);
    end
  unwind_protect_cleanup
    confirm_recursive_rmdir (false);
    rmdir (scratch, "s");
  end_unwind_protect
  printf ("machine code of the %d oct-files identical to that of %s\n", numel (names), reference_dir);
end

function bytes = text_section (binary, file)
  status = system (sprintf ('objcopy -O binary --only-section=.text "%s" "%s"', binary, file));
  assert (status == 0, "objcopy failed on %s", binary);
  fid = fopen (file, "r");
  bytes = fread (fid, Inf, "uint8=>uint8");
  fclose (fid);
end

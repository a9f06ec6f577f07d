% check_private_probe (FOLDER): the private target private_probe of the
% probe tree (tests/package/probe_tree.sh) is an oct-file in FOLDER/private,
% beside the toolbox's functions in FOLDER; it is not on the path, and the
% toolbox function call_private_probe reaches it.
function check_private_probe (folder)
  folder = canonicalize_file_name (folder);
  assert (isfile (fullfile (folder, "private", "private_probe.oct")),
          "no private_probe.oct in %s", fullfile (folder, "private"));
  assert (canonicalize_file_name (which ("call_private_probe")),
          fullfile (folder, "call_private_probe.m"));
  assert (isempty (which ("private_probe")), "private_probe is on the path");
  x = [0.5 1.5 2.5 3.5 -4];
  assert (call_private_probe (x, 2), tormissa (x, 2));
  printf ("private_probe found in %s by the toolbox only\n", fullfile (folder, "private"));
end

% check_out_of_memory (): each plug-in on the path, called when its first
% output cannot be allocated, fails with the identifier <name>:outOfMemory
% and the message "<name>: out of memory", and Octave goes on working.  The
% address space of this Octave process is limited (with prlimit) to what it
% uses once the inputs exist plus half an output.  With room for one and a
% half outputs, the oct-file of tormissa succeeds, and its MEX file, whose
% output Octave copies when the call returns, fails the same way (not with
% Octave's own error after the call).  Ends with an error if a check fails.
function check_out_of_memory ()
  n = 4096;                   % 128 MiB a double image
  X = zeros (n);
  S = ones (n);               % every position selected: the lists are n^2 long
  calls = {
    "kelvadra", 4, {X, 0};
    "ardavlek", 1, {X, X, X, X, 0};
    "tormissa", 1, {X, 1};
    "pundrel",  1, {S, X};
    "vostrane", 1, {S, X, X, 0};
    "jebbinor", 1, {X, X, 1, 1, 0, 1};
  };
  checks = cell (1, rows (calls));
  for k = 1:rows (calls)
    [name, nout, args] = calls{k, :};
    checks{k} = @() check_one (name, nout, args, n * n * 8 / 2);
  end
  checks{end + 1} = @() check_copy_room (X, n * n * 8 * 3 / 2);
  run_checks ("check_out_of_memory", checks, [calls(:, 1)', {"tormissa, room for one output"}]);
end

function check_copy_room (X, headroom)
  [~, ~, extension] = fileparts (which ("tormissa"));
  err = call_with_room (@tormissa, 1, {X, 1}, headroom);
  if (strcmp (extension, ".oct"))
    if (! isempty (err))
      error ("the oct-file failed with room for its output: %s", err.message);
    end
  else
    assert (! isempty (err), "the MEX file succeeded without room for Octave's copy");
    assert (err.identifier, "tormissa:outOfMemory");
  end
end

function check_one (name, nout, args, headroom)
  f = str2func (name);
  small = cellfun (@(a) a(1:min (end, 8), 1:min (end, 8)), args, "UniformOutput", false);
  out = cell (1, nout);
  [out{:}] = f (small{:});  % loaded, and the small call works
  err = call_with_room (f, nout, args, headroom);
  assert (! isempty (err), "%s succeeded with %d bytes to spare", name, headroom);
  assert (err.identifier, [name ":outOfMemory"]);
  assert (err.message, [name ": out of memory"]);
  [out{:}] = f (small{:});
end

% Calls f with `headroom` bytes of address space to spare; returns its
% error, [] if none.
function err = call_with_room (f, nout, args, headroom)
  out = cell (1, nout);
  err = [];
  limit_address_space (address_space_bytes () + headroom);
  unwind_protect
    try
      [out{:}] = f (args{:});
    catch err
    end
  unwind_protect_cleanup
    limit_address_space (Inf);
  end_unwind_protect
end

% The address space this process uses now, in bytes.
function bytes = address_space_bytes ()
  text = fileread ("/proc/self/status");
  bytes = 1024 * str2double (regexp (text, 'VmSize:\s*(\d+)', "tokens", "once"){1});
end

% Sets the soft limit of this process's address space (Inf: none).
function limit_address_space (bytes)
  if (isinf (bytes))
    value = "unlimited";
  else
    value = sprintf ("%d", round (bytes));
  end
  [status, text] = system (sprintf ("prlimit --pid %d --as=%s:", getpid (), value));
  assert (status == 0, "prlimit failed: %s", text);
end

% BUILD_PLUGINS  Build the waveprob plug-ins with the host's own compiler.
%   build_plugins compiles kelvadra, ardavlek, tormissa, pundrel, vostrane
%   and jebbinor from the sources beside this file into the folder mex/
%   beside it, with their help files, and returns that folder.  In GNU Octave
%   they are oct-files, Octave's native build (mkoctfile), with their help
%   compiled in; in MATLAB, MEX files (mex; a C++17 compiler is needed).
%   The folder also gets the denoising functions of toolbox/ (with the
%   private functions in its private/ folder), so that it is the one folder
%   to add to the path.
%
%   build_plugins (OUTDIR) builds into the folder OUTDIR instead.
%   build_plugins (OUTDIR, 'mex') builds MEX files in Octave too (the MATLAB
%   sources through Octave's mex, for testing them).
%   OUTDIR = build_plugins (...) returns the folder.
%
%   What is built, and with which compiler flags, is read from sources.mk,
%   the description every build route reads: the flags that fix the results
%   (C++17, no fused multiply-add, no fast-math) are always given.  Then:
%     addpath (OUTDIR)
%     help kelvadra
%
%   Example:
%     cd waveprob
%     folder = build_plugins ();
%     addpath (folder);
%     [L, H, V, D] = kelvadra (magic (8), 1);
%
%   See also mex, mkoctfile, kelvadra.
function outdir = build_plugins (outdir, kind)
  root = fileparts (mfilename ('fullpath'));
  if nargin < 1 || isempty (outdir)
    outdir = fullfile (root, 'mex');
  elseif isempty (regexp (outdir, '^([\\/]|[A-Za-z]:)', 'once'))
    outdir = fullfile (pwd, outdir);  % the build runs from a scratch folder
  end
  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 2
    if in_octave
      kind = 'oct';
    else
      kind = 'mex';
    end
  end
  if ~any (strcmp (kind, {'oct', 'mex'})) || (strcmp (kind, 'oct') && ~in_octave)
    error ('build_plugins:kind', 'build_plugins: KIND must be ''mex'', or ''oct'' in Octave');
  end
  make_folder (outdir);

  description = read_description (fullfile (root, 'sources.mk'));
  tools = host_tools (in_octave, kind, description);

  % Objects go to a scratch folder, not to the caller's current folder.
  scratch = tempname ();
  mkdir (scratch);
  here = pwd ();
  cleanup = onCleanup (@() leave_scratch (here, scratch));
  cd (scratch);

  % Each library once, then each target with its libraries.
  archives = struct ();
  for k = 1:numel (description.libraries)
    library = description.libraries{k};
    archives.(library) = compile_all (tools, description, root, ...
                                      description.(['library_' library]), ...
                                      fullfile (scratch, 'lib', library), {});
  end
  toolbox = fullfile (root, 'toolbox');
  for k = 1:numel (description.targets)
    target = description.targets{k};
    fprintf ('building %s\n', target.name);
    folder = outdir;
    if strcmp (target.place, 'private')
      folder = fullfile (outdir, 'private');
      make_folder (folder);
    end
    help_file = fullfile (root, 'help', [target.name '.m']);
    if isfield (description, ['help_' target.name])
      help_file = fullfile (root, description.(['help_' target.name]){1});
    end
    extra = {};
    if strcmp (kind, 'oct')
      % The help text is compiled in, and the entry takes the function's name.
      help_dir = fullfile (scratch, 'help_text', target.name);
      write_help_header (help_file, fullfile (help_dir, 'plugin_help.h'));
      extra = {['-DWAVEPROB_PLUGIN_NAME=' target.name], ['-I' help_dir]};
    end
    sources = [target.sources, {fullfile('gateway', [kind '_entry.cpp'])}];
    objects = compile_all (tools, description, root, sources, ...
                           fullfile (scratch, 'target', target.name), extra);
    for l = 1:numel (target.libraries)
      objects = [objects, archives.(target.libraries{l})];
    end
    link (tools, objects, fullfile (folder, [target.name tools.extension]));
    if strcmp (target.place, 'public') && exist (help_file, 'file')
      copyfile (help_file, outdir);
    end
  end
  copy_toolbox (toolbox, outdir);
  fprintf ('built %d plug-ins in %s; addpath (''%s'') to use them\n', ...
           numel (description.targets), outdir, outdir);
end

% The lines NAME = VALUE of sources.mk: library_NAME and flags_FAMILY_ROLE
% (words), role_NAME (files), the names of the libraries, and the targets
% (name, place, own sources, libraries) in the order of the file.
function d = read_description (file)
  d = struct ('libraries', {{}}, 'targets', {{}});
  lines = regexp (fileread (file), '\r?\n', 'split');
  for k = 1:numel (lines)
    tokens = regexp (lines{k}, '^([a-z0-9_.]+) *= *(.*)$', 'tokens', 'once');
    if isempty (tokens)
      continue;
    end
    words = regexp (strtrim (tokens{2}), '\s+', 'split');
    words = words(~cellfun (@isempty, words));
    key = regexp (tokens{1}, '\.', 'split');
    switch key{1}
      case 'library'
        d.libraries{end + 1} = key{2};
        d.(['library_' key{2}]) = words;
      case 'target'
        own = ~cellfun (@isempty, regexp (words(2:end), '\.cpp$', 'once'));
        rest = words(2:end);
        d.targets{end + 1} = struct ('name', key{2}, 'place', words{1}, ...
                                     'sources', {rest(own)}, 'libraries', {rest(~own)});
      otherwise
        d.(strjoin (key, '_')) = words;
    end
  end
end

% How this host compiles and links, and the description's flags for its
% compiler family.
function t = host_tools (in_octave, kind, d)
  t.in_octave = in_octave;
  t.kind = kind;
  if in_octave
    t.family = 'gnu';  % mkoctfile's compilers: GCC or clang
    if strcmp (kind, 'oct')
      t.extension = '.oct';
    else
      t.extension = '.mex';
    end
  else
    compiler = mex.getCompilerConfigurations ('C++', 'Selected');
    if isempty (compiler)
      error ('build_plugins:compiler', 'no C++ compiler is set up for mex: run mex -setup C++');
    end
    t.family = 'gnu';
    if strncmpi (compiler(1).ShortName, 'MSVC', 4)
      t.family = 'msvc';
    end
    t.extension = ['.' mexext()];
  end
  t.object_extension = '.o';
  if strcmp (t.family, 'msvc')
    t.object_extension = '.obj';
  end
  t.flags = @(role) flags_of (d, t.family, role);
  if ~isfield (d, ['flags_' t.family '_language'])
    error ('build_plugins:compiler', 'sources.mk has no flags for %s compilers', t.family);
  end
  t.common = [t.flags('optimise'), t.flags('language'), t.flags('results'), ...
              t.flags('warnings'), t.flags('hidden')];
end

function words = flags_of (d, family, role)
  field = ['flags_' family '_' role];
  words = {};
  if isfield (d, field)
    words = d.(field);
  end
end

% Compiles each source (relative to ROOT) into FOLDER; returns the objects.
function objects = compile_all (t, d, root, sources, folder, extra)
  make_folder (folder);
  objects = {};
  for k = 1:numel (sources)
    flags = [t.common, role_flags(t, d, sources{k})];
    [~, name] = fileparts (sources{k});
    objects{end + 1} = fullfile (folder, [name t.object_extension]);
    compile (t, flags, [{['-I' root]}, extra], fullfile (root, sources{k}), objects{end});
  end
end

% The flags of every role whose files include SOURCE.
function flags = role_flags (t, d, source)
  flags = {};
  names = fieldnames (d);
  for k = 1:numel (names)
    if strncmp (names{k}, 'role_', 5) && any (strcmp (d.(names{k}), source))
      flags = [flags, t.flags(names{k}(6:end))];
    end
  end
end

function compile (t, flags, options, source, object)
  if t.in_octave
    % mkoctfile takes the compiler flags from the environment: exactly
    % these, instead of the ones Octave was built with.
    saved = {getenv('CXXFLAGS'), getenv('CPPFLAGS')};
    restore = onCleanup (@() restore_flags (saved));
    setenv ('CXXFLAGS', strjoin (flags, ' '));
    setenv ('CPPFLAGS', ' ');
    run_mkoctfile (t, [options, {'-c', source, '-o', object}], ['compiling ' source]);
  else
    variable = 'CXXFLAGS';  % MSVC's are COMPFLAGS
    if strcmp (t.family, 'msvc')
      variable = 'COMPFLAGS';
    end
    mex ('-c', [variable '=$' variable ' ' strjoin(flags, ' ')], options{:}, ...
         '-outdir', fileparts (object), source);
  end
end

function link (t, objects, output)
  if t.in_octave
    run_mkoctfile (t, [{'-o', output}, objects, t.flags('link')], ['linking ' output]);
  else
    [folder, name] = fileparts (output);
    mex (['LDFLAGS=$LDFLAGS ' strjoin(t.flags('link'), ' ')], '-outdir', folder, ...
         '-output', name, objects{:});
  end
end

function run_mkoctfile (t, args, what)
  if strcmp (t.kind, 'mex')
    args = [{'--mex'}, args];
  end
  [output, status] = mkoctfile (args{:});
  if status ~= 0
    error ('build_plugins:compiler', 'build_plugins: %s failed:\n%s', what, output);
  end
end

% The functions of toolbox/ and of its private/ folder, beside the plug-ins.
function copy_toolbox (toolbox, outdir)
  for sub = {'', 'private'}
    files = dir (fullfile (toolbox, sub{1}, '*.m'));
    if ~isempty (files)
      make_folder (fullfile (outdir, sub{1}));
    end
    for k = 1:numel (files)
      copyfile (fullfile (toolbox, sub{1}, files(k).name), fullfile (outdir, sub{1}));
    end
  end
end

% The help text of HELP_FILE as a header for the oct-file entry: the same
% function every route calls, from the sources' tools/ folder.
function write_help_header (help_file, header)
  tools = fullfile (fileparts (mfilename ('fullpath')), 'tools');
  addpath (tools);
  remove = onCleanup (@() rmpath (tools));
  help_text_header (help_file, header);
end

function make_folder (folder)
  if ~exist (folder, 'dir')
    [ok, msg] = mkdir (folder);
    if ~ok
      error ('build_plugins:outdir', 'cannot create %s: %s', folder, msg);
    end
  end
end

function restore_flags (saved)
  setenv ('CXXFLAGS', saved{1});
  setenv ('CPPFLAGS', saved{2});
end

function leave_scratch (here, scratch)
  cd (here);
  rmdir (scratch, 's');
end

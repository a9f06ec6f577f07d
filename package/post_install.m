## Moves each plug-in's help file beside its oct-file.  The oct-file has
## its help text compiled in; the file of the same name in the same folder
## holds the tests and demos (`pkg test`, `demo kelvadra`).  pkg installs
## .m files and oct-files into different folders, and a help file left among
## the .m files would shadow its plug-in.
function post_install (desc)
  octfiles = dir (fullfile (desc.archprefix, "*", "*.oct"));
  if (isempty (octfiles))
    error ("waveprob: no oct-file found under %s", desc.archprefix);
  endif
  for k = 1:numel (octfiles)
    [~, name] = fileparts (octfiles(k).name);
    helpfile = fullfile (desc.dir, [name ".m"]);
    if (isfile (helpfile))
      [ok, msg] = movefile (helpfile, octfiles(k).folder);
      if (! ok)
        error ("waveprob: cannot move %s beside %s: %s", helpfile, octfiles(k).name, msg);
      endif
    endif
  endfor
endfunction

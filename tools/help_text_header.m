% help_text_header (HELP_FILE, HEADER): writes HEADER, a C++ header that
% defines waveprob_help_text, the help text of HELP_FILE for an oct-file to
% compile in: the leading comment block of that file without its comment
% marks, or nothing if there is no such file (a private function).  Every
% route that builds oct-files calls this one function.
function help_text_header (help_file, header)
  text = "";
  if (exist (help_file, "file"))
    lines = strsplit (fileread (help_file), "\n");
    for k = 1:numel (lines)
      line = regexprep (lines{k}, '\r$', '');
      if (isempty (line) || line(1) != "%" || strncmp (line, "%!", 2))
        break;
      end
      text = [text, regexprep(line, '^% ?', ''), "\n"];
    end
  end
  folder = fileparts (header);
  if (! isempty (folder) && ! isfolder (folder))
    mkdir (folder);
  end
  [fid, msg] = fopen (header, "w");
  if (fid < 0)
    error ("help_text_header: cannot write %s: %s", header, msg);
  end
  fprintf (fid, "static const char waveprob_help_text[] = R\"waveprob_help(%s)waveprob_help\";\n", text);
  fclose (fid);
end

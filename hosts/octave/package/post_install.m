function post_install(desc)
% Run by pkg install: moves the plug-ins' help files from the package's
% folder to the folder of the compiled plug-ins, so that each plug-in has
% its help beside it (Octave reads the help of a MEX function from the .m
% file of the same name in the same folder), as in a build tree.
for name = {'plantstart', 'plantstep', 'plantcontrol'}
  built = dir(fullfile(desc.archprefix, '*', [name{1}, '.mex']));
  if numel(built) ~= 1
    error('plantsim:install', 'plantsim: the plug-in %s.mex was not built under %s', ...
          name{1}, desc.archprefix);
  end
  [ok, msg] = movefile(fullfile(desc.dir, [name{1}, '.m']), built.folder);
  if ~ok
    error('plantsim:install', 'plantsim: cannot move the help of %s: %s', name{1}, msg);
  end
end
end

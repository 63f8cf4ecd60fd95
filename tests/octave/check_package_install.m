% Run by check_package.sh in a fresh octave-cli: the package installed
% into an empty prefix, loaded, run, and uninstalled again.
work = getenv('PLANT_WORK');
prefix = fullfile(work, 'packages');
pkg('prefix', prefix, prefix);
pkg('local_list', fullfile(work, 'octave_packages'));
pkg('global_list', fullfile(work, 'global_packages'));   % none of the machine's packages either
assert(isempty(pkg('list')), 'the package prefix is not empty');
assert(exist('plantstart') == 0 && exist('simulate') == 0, 'plug-ins on the path before the install');

pkg('install', getenv('PLANT_TARBALL'));
pkg('load', 'plantsim');
for name = {'plantstart', 'plantstep', 'plantcontrol'}
  assert(exist(name{1}) == 3, '%s is not the compiled plug-in: %s', name{1}, which(name{1}));
  assert(strncmp(which(name{1}), prefix, numel(prefix)), '%s from %s', name{1}, which(name{1}));
  text = evalc(['help ', name{1}]);
  assert(~isempty(strfind(text, [upper(name{1}), '  '])), 'help %s:\n%s', name{1}, text);
end
assert(strncmp(which('simulate'), prefix, numel(prefix)), 'simulate from %s', which('simulate'));

csv = fullfile(work, 'package.csv');
evalc('r = simulate(''hours'', 1, ''csv'', csv, ''png'', '''');');
assert(r.closed_loop && ~r.tripped);
assert(isequal(dlmread(csv, ',', 1, 0), dlmread(getenv('PLANT_REF_CSV'), ',', 1, 0)), ...
       'the installed package''s hour differs from plantsim run');

pkg('unload', 'plantsim');
pkg('uninstall', 'plantsim');
assert(isempty(pkg('list')), 'pkg uninstall left the package listed');
left = dir(prefix);
assert(all(ismember({left.name}, {'.', '..'})), 'pkg uninstall left %s', strjoin({left.name}, ' '));
assert(exist('plantstart') == 0, 'plantstart still on the path');

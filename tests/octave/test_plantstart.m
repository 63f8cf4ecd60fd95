% plantstart through the Octave host: what a start returns, the outputs the
% host asks for, and the state count, which acts only through the freeze.
require_plugins();

[t, x, dx, y, u, p] = plantstart(50);
R_first = {t, x, dx, y, u, p};

% Shapes: new real double columns of the documented lengths.
sizes = [1 50 50 41 12 869];
for k = 1:6
  v = R_first{k};
  assert(isa(v, 'double') && isreal(v) && ~issparse(v), 'output %d class', k);
  assert(isequal(size(v), [sizes(k) 1]), 'output %d has size %s', k, mat2str(size(v)));
end

assert(t == 0);
assert(isequal(u, x(39:50)), 'mv must equal the valve positions');
assert(p(849) == 1431655765, 'generator state %.17g', p(849));
assert(all(p(850:869) == 0), 'disturbance flags not all 0');
assert(all(isfinite([x; dx; y; p])));

% Time 0: no noise on meas(1:22). The generator is untouched (no draw at
% all), and the readings sit on the base case far inside their noise
% levels (0.3 kPa, 0.01 deg C).
assert(abs(y(7) - 2705) < 1e-3, 'reactor pressure %.17g', y(7));
assert(abs(y(9) - 120.4) < 1e-5, 'reactor temperature %.17g', y(9));
% Analyzers primed: the holds equal the reported values, clocks at their
% first instants.
assert(isequal(p(507:525), y(23:41)), 'analyzer holds differ from meas(23:41)');
assert(p(567) == double(single(0.1)) && p(568) == 0.25);

% Fewer outputs: only those, with the same values (the store is not
% cleared, so later starts can differ in the last bits: compare each
% request with a start made at the same point of a fresh process).
t1 = plantstart(50);
assert(isequal(t1, 0));
[t2, x2] = plantstart(50);
assert(t2 == 0 && isequal(size(x2), [50 1]));
plantstart(50);                        % nargout 0 still fills ans
assert(exist('ans', 'var') == 1 && isequal(ans, 0));

% Later starts begin their temperature solves from the previous start's
% temperatures; they stay at the base case all the same.
[~, xl, ~, yl, ul] = plantstart(50);
assert(isequal(ul, xl(39:50)) && abs(yl(9) - 120.4) < 1e-5);

% The base case crosses no limit, so state_count (0, 38, 50.9, negative)
% changes nothing: the first start of a fresh process is the same.
for n = [0, 38, 50.9, -7]
  R = run_fresh(sprintf('[a, b, c, d, e, f] = plantstart(%.17g); R = {a, b, c, d, e, f};', n));
  assert(isequal(R, R_first), 'first start with state_count %g differs from state_count 50', n);
end

% The help file documents the calling form and is installed with the plug-in.
txt = evalc('help plantstart');
assert(~isempty(strfind(txt, 'plantstart(state_count)')), 'help text lacks the calling form');
assert(exist(fullfile(fileparts(which('plantstart')), 'plantstart.m'), 'file') == 2);
printf('test_plantstart: all checks passed\n');

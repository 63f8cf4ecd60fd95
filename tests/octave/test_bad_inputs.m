% Bad input at the host boundary: each case raises its error identifier,
% Octave keeps running, and the plug-ins behave afterwards exactly as in a
% fresh process that never saw the bad calls (their persistent store and
% derivative buffer untouched, no step run).
require_plugins();

[t, x, dx, y, u, p] = plantstart(50);
global bad_calls_made;
bad_calls_made = 0;
R = plug_in_sequence(@(stage) bad_calls(stage, t, x, y, u, p));
assert(bad_calls_made == 5 * 3, 'bad calls not made at every stage');
% The reference starts with one start too, like this process.
ref = run_fresh('plantstart(50); R = plug_in_sequence([]);');
assert(isequal(R, ref), 'results after bad calls differ from a run without them');
% Both plug-ins are still usable with the original arrays.
[x2, dx2] = plantstep(50, 0.5, x, y, u, 2, p);
assert(all(isfinite(x2)) && any(dx2 ~= 0));
printf('test_bad_inputs: all checks passed\n');

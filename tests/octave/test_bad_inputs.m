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
% Whole messages: the plug-in named once, what was given, what is allowed.
texts = {{'plantstart', {}}, ['plantstart: takes 1 input, got 0. Usage: ', ...
                              '[time, state, deriv, meas, mv, packed_state] = plantstart(state_count)'];
         {'plantstep', {50, 0, x, y, u, NaN, p}}, ['plantstep: step_count is nan; it is truncated ', ...
                              'toward zero and must be a number from -2147483648 to 2147483647'];
         {'plantcontrol', {'stop'}}, ['plantcontrol: unknown command ''stop''; allowed: ''start'', ', ...
                              '''update'', ''setpoint'', ''manual'', ''info'', ''changes'', ''plant'', ''advance'' or ''sidecar'''];
         {'plantcontrol', {'manual', plantcontrol('start', t, y, u), 1, 2}}, ...
                              'plantcontrol: input 4 (on) must be true or false (a logical, or a double 0 or 1)'};
for c = 1:size(texts, 1)
  [call, expected] = texts{c, :};
  try
    feval(call{1}, call{2}{:});
    error('test:noError', '%s: no error', call{1});
  catch e
    assert(strcmp(e.message, expected), 'message "%s", expected "%s"', e.message, expected);
  end
end
printf('test_bad_inputs: all checks passed\n');

% plantstep edge cases through the Octave host. The first plantstep call of
% this process must come first: it checks the derivative buffer at load.
require_plugins();
step = double(single(1/3600));

[t0, x0, dx0, y0, u0, p0] = plantstart(50);

% --- step_count below 1: nothing runs; state, meas, mv come back as given;
% deriv is this plug-in's previous evaluation (none yet: zero, not the
% start's derivatives); the packed integer blocks come back truncated.
p = p0;
trunc_cases = [850 0.7 0;     % disturbance flag 1
               851 2.9 2;     % flag 2: not normalised without an evaluation
               852 -1.5 -1;   % flag 3
               869 1e10 2147483647;  % flag 20 saturates at the 32-bit end
               581 0.7 0;     % valve stiction flag 1
               725 3.9 3];    % walk enable 1
p(trunc_cases(:, 1)) = trunc_cases(:, 2);
y_in = y0; y_in(30) = -123.5;   % host values pass through untouched
[x, dx, y, u, pp] = plantstep(50, 0.5, x0, y_in, u0, 0, p);
assert(isequal(x, x0) && isequal(y, y_in) && isequal(u, u0), 'step_count 0 changed state/meas/mv');
assert(all(dx == 0), 'derivative buffer not zero before the first evaluation');
assert(any(dx0 ~= 0), 'the start has derivatives of its own');
expected = p; expected(trunc_cases(:, 1)) = trunc_cases(:, 3);
assert(isequal(pp, expected), 'packed state not returned with integer blocks truncated');

% --- One step at positive time, then calls that run none: deriv stays.
t = 0.5;
[x1, d1, y1, u1, p1] = plantstep(50, t, x0, y0, u0, 1, p0);
assert(any(d1 ~= 0) && ~isequal(x1, x0));
for sc = [0, 0.99, -1, -2147483648]
  [x, dx, y, u, pp] = plantstep(50, t, x1, y1, u1, sc, p1);
  assert(isequal(dx, d1), 'step_count %g: deriv is not the previous evaluation''s', sc);
  assert(isequal(x, x1) && isequal(y, y1) && isequal(pp, p1), 'step_count %g ran a step', sc);
end

% --- step_count 2.9 runs two steps, exactly as 2 does; and not as 1 or 3.
[R29{1:5}] = plantstep(50, t, x0, y0, u0, 2.9, p0);
[R2{1:5}] = plantstep(50, t, x0, y0, u0, 2, p0);
[R3{1:5}] = plantstep(50, t, x0, y0, u0, 3, p0);
assert(isequal(R29, R2), 'step_count 2.9 differs from 2');
assert(~isequal(R2{1}, x1) && ~isequal(R2{1}, R3{1}));

% --- state_count 0, step_count 3: evaluations run, state stays. The start
% time is set so that only the third evaluation reaches analyzer group 1's
% next instant: it samples only because the time advanced step by step.
ts = p0(567) - 1.5 * step;
assert(ts + step < p0(567) && ts + step + step >= p0(567));
y_hold = y0; y_hold(23:41) = -1;
[x, dx, y, u, pp] = plantstep(0, ts, x0, y_hold, u0, 3, p0);
assert(isequal(x, x0), 'state_count 0 changed the state');
assert(pp(849) ~= p0(849), 'generator did not advance (no noise drawn)');
assert(all(y(23:36) ~= -1) && all(y(37:41) == -1), 'group 1 did not sample at the third step');
assert(pp(567) == p0(567) + double(single(0.1)), 'group 1 clock');
assert(any(dx ~= 0), 'state_count 0 freezes nothing and still evaluates');
% The same as three calls of one step with the host advancing the time.
xs = x0; ys = y_hold; ps = p0; tt = ts;
for k = 1:3
  [xs, ds, ys, us, ps] = plantstep(0, tt, xs, ys, u0, 1, ps);
  tt = tt + step;
end
assert(isequal({x, dx, y, pp}, {xs, ds, ys, ps}), 'state_count 0: one call of 3 differs from 3 calls');

% --- state_count 38: valve positions (states 39..50) held while the
% commands pull on them; 50.9 truncates to 50.
u_pull = u0; u_pull(1:12) = min(100, u0 + 10);
[x, dx] = plantstep(38, t, x0, y0, u_pull, 5, p0);
assert(isequal(x(39:50), x0(39:50)), 'state_count 38 moved the valve positions');
assert(any(x(1:38) ~= x0(1:38)) && any(dx(39:50) ~= 0));
[R50{1:5}] = plantstep(50, t, x0, y0, u_pull, 5, p0);
[R509{1:5}] = plantstep(50.9, t, x0, y0, u_pull, 5, p0);
assert(isequal(R50, R509), 'state_count 50.9 differs from 50');
assert(any(R50{1}(39:50) ~= x0(39:50)), 'state_count 50 did not move the valves');

% --- mv comes back exactly as given, also outside 0..100 and NaN.
u_odd = u0; u_odd(1) = 120; u_odd(2) = -5; u_odd(3) = NaN; u_odd(4) = Inf;
[~, ~, ~, u] = plantstep(50, t, x0, y0, u_odd, 4, p0);
assert(isequaln(u, u_odd), 'mv not returned unchanged');

% --- time 0 acts in the first evaluation only. Two generator states:
% at time 0 no noise (meas 1..22 the same), from the second step on noise.
pa = p0; pb = p0; pb(849) = 123456789;
y_primed = y0; y_primed(23:41) = -1;
pa(567) = 7; pa(568) = 9;              % clocks set wrong on purpose
[~, ~, ya1, ~, pa1] = plantstep(50, 0, x0, y_primed, u0, 1, pa);
[~, ~, yb1] = plantstep(50, 0, x0, y_primed, u0, 1, pb);
assert(isequal(ya1(1:22), yb1(1:22)), 'noise at time 0');
assert(all(ya1(23:41) ~= -1) && pa1(567) == double(single(0.1)) && pa1(568) == 0.25, ...
       'analyzers not primed at time 0');
assert(isequal(pa1(507:525), ya1(23:41)), 'primed holds differ from the readings');
[~, ~, ya2] = plantstep(50, 0, x0, y_primed, u0, 2, pa);
[~, ~, yb2] = plantstep(50, 0, x0, y_primed, u0, 2, pb);
assert(~isequal(ya2(1:22), yb2(1:22)), 'no noise in the second evaluation after time 0');
assert(isequal(ya2(23:41), ya1(23:41)), 'analyzers primed or sampled again after time 0');
% A time that is merely small is not time 0.
[~, ~, ya3] = plantstep(50, 1e-9, x0, y_primed, u0, 1, pa);
[~, ~, yb3] = plantstep(50, 1e-9, x0, y_primed, u0, 1, pb);
assert(~isequal(ya3(1:22), yb3(1:22)) && all(ya3(23:41) == -1), 'time 1e-9 treated as 0');

% --- Outputs: only those requested, the same values; inputs untouched;
% larger or row-shaped inputs are read from their first elements.
[F{1:5}] = plantstep(50, t, x0, y0, u0, 3, p0);
for n = 1:4
  G = cell(1, n);
  [G{:}] = plantstep(50, t, x0, y0, u0, 3, p0);
  assert(isequal(G, F(1:n)), 'nargout %d', n);
end
plantstep(50, t, x0, y0, u0, 3, p0);
assert(isequal(ans, F{1}), 'nargout 0 fills ans with the state');
keep = {x0 + 0, y0 + 0, u0 + 0, p0 + 0};
[H{1:5}] = plantstep([50 1 2], [t 9], [x0; 1; 2]', [y0; 7], u0', [3 4], [p0; 5]);
assert(isequal(H, F), 'longer / row inputs read differently');
assert(isequal({x0, y0, u0, p0}, keep), 'plug-in modified a host input');

% --- The trip output covers the call's own evaluations: a trip in the
% second half of a call is reported by the second of two half calls alone,
% at the same time and limits; a call that runs no step reports none.
pf = p0; pf(849 + 6) = 1;               % feed 3 lost: the reactor pressure rises
[xs, ~, ys, ~, ps, whole] = plantstep(50, t, x0, y0, u0, 3000, pf);
assert(whole.tripped && whole.limit == 1 && isequal(whole.limits, 1), 'no pressure trip');
assert(whole.time > t + 1500 * step && whole.time < t + 3000 * step);
assert(isequal(whole.crossed, whole.limits));
[xh, ~, yh, ~, ph, first] = plantstep(50, t, x0, y0, u0, 1500, pf);
th = t; for k = 1:1500, th = th + step; end
[xh, ~, yh, ~, ph, second] = plantstep(50, th, xh, yh, u0, 1500, ph);
assert(~first.tripped && first.limit == 0 && isempty(first.limits) && isnan(first.time));
assert(isequal(second, whole) && isequal({xh, yh, ph}, {xs, ys, ps}), 'split trip differs');
[~, ~, ~, ~, ~, none] = plantstep(50, t, x0, y0, u0, 0, p0);
assert(~none.tripped && isempty(none.crossed), 'a call without steps reported a trip');

printf('test_plantstep_edges: all checks passed\n');

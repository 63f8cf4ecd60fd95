% k Euler steps in one plantstep call give the same bits as k calls of one
% step, when the host passes back meas and packed_state and advances its
% time by one step per step. Cases: positive time with noise, crossing
% analyzer instants and walk segment ends, with disturbance flags on, from
% time 0, and with state_count 38.
require_plugins();
step = double(single(1/3600));
[t0, x0, dx0, y0, u0, p0] = plantstart(50);

% Start 0.09 h in, so the 500 steps cross the first group 1 instant
% (0.1 h) and the first walk segment ends (0.1 h).
xa = x0; ya = y0; pa = p0; ta = t0;
[xa, ~, ya, ~, pa] = plantstep(50, ta, xa, ya, u0, 324, pa);
for k = 1:324, ta = ta + step; end

%         name                  t    x   y   p   state_count flags      k
cases = {'noise, no flags',      ta, xa, ya, pa, 50,         [],        500;
         'flags 1 8 9 12 19',    ta, xa, ya, pa, 50,         [1 8 9 12 19], 500;
         'all flags',            ta, xa, ya, pa, 50,         1:20,      200;
         'from time 0',          t0, x0, y0, p0, 50,         [3 10],    40;
         'state_count 38',       ta, xa, ya, pa, 38,         [8 14 15], 120};
for c = 1:size(cases, 1)
  [name, t, x, y, p, n, flags, k] = cases{c, :};
  p(849 + flags) = 1;
  [X, D, Y, U, P] = plantstep(n, t, x, y, u0, k, p);
  assert(~isequal(X, x) && P(849) ~= p(849), '%s: nothing happened', name);
  if t > 0
    assert(~isequal(Y(23:36), y(23:36)), '%s: no analyzer sample in the interval', name);
  end
  xs = x; ys = y; ps = p; ts = t;
  for j = 1:k
    [xs, ds, ys, us, ps] = plantstep(n, ts, xs, ys, u0, 1, ps);
    ts = ts + step;
  end
  assert(isequal(X, xs), '%s: state differs', name);
  assert(isequal(D, ds), '%s: deriv differs', name);
  assert(isequal(Y, ys), '%s: meas differs', name);
  assert(isequal(U, us) && isequal(U, u0), '%s: mv differs', name);
  assert(isequal(P, ps), '%s: packed state differs', name);
end

% Mixed splits of the same 90 steps (30 + 1 + 59) agree as well.
p = pa; p(849 + [2 11]) = 1;
[X, D, Y, ~, P] = plantstep(50, ta, xa, ya, u0, 90, p);
xs = xa; ys = ya; ps = p; ts = ta;
for k = [30 1 59]
  [xs, ds, ys, ~, ps] = plantstep(50, ts, xs, ys, u0, k, ps);
  for j = 1:k, ts = ts + step; end
end
assert(isequal({X, D, Y, P}, {xs, ds, ys, ps}), '30 + 1 + 59 steps differ from 90');

printf('test_step_splitting: all checks passed\n');

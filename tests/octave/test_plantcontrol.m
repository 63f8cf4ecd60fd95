% plantcontrol through the Octave host: the controller's situation lives in
% the host's column alone, setpoints and loops answer to keys and numbers
% alike, a loop in manual leaves its valve to the host, and the names
% tables come from the library.
require_plugins();
step = double(single(1/3600));
[t, x, dx, y, u, p] = plantstart(50);
info = plantcontrol('info');
c0 = plantcontrol('start', t, y, u);
assert(isequal(size(c0), [info.packed_count 1]) && isa(c0, 'double'));

% Names: the library's tables, in order, with units.
assert(numel(info.meas) == 41 && numel(info.valves) == 12 && numel(info.flags) == 20 && ...
       numel(info.limits) == 8 && numel(info.setpoints) == 12 && numel(info.loops) == 12);
assert(isequal([info.meas.number], 1:41) && strcmp(info.meas(7).key, 'reactor_pressure') && ...
       strcmp(info.meas(7).unit, 'kPa g'));
assert(info.limits(1).threshold == 3000 && info.limits(1).high && info.limits(1).meas == 7);
% A liquid-volume limit also as its level reads it, in percent of span.
assert(info.limits(2).meas == 0 && info.limits(2).level_meas == 8 && ...
       abs(info.limits(2).level_percent - 114.44) < 0.01 && isempty(info.limits(1).level_percent));
assert(~any([info.loops.manual]));
assert(isequal(plantcontrol('info', c0), info), 'a fresh controller differs from the base design');

% Runs n closed-loop steps from (t, x, y, u, p) with the controller c;
% the host may hold valve `hold` at `value` (0: none).
function [u, c, us, t, x, y, p] = run_steps(n, t, x, y, u, p, c, hold, value)
  step = double(single(1/3600));
  us = zeros(12, n);
  for k = 1:n
    if hold, u(hold) = value; end
    [x, ~, y, u, p] = plantstep(50, t, x, y, u, 1, p);
    t = t + step;
    [u, c] = plantcontrol('update', c, t, y, u);
    us(:, k) = u;
  end
end

% No state in the plug-in: the same call gives the same result whatever
% other controllers it served in between; the inputs stay as they were.
[x1, ~, y1, u1, p1] = plantstep(50, t, x, y, u, 1, p);
t1 = t + step;
[ua, ca] = plantcontrol('update', c0, t1, y1, u1);
other = plantcontrol('setpoint', c0, 'reactor_temp', 119);
[~, other] = run_steps(30, t, x, y, u, p, other, 0, 0);
keep = {c0 + 0, y1 + 0, u1 + 0};
[ub, cb] = plantcontrol('update', c0, t1, y1, u1);
assert(isequal({ua, ca}, {ub, cb}), 'update depends on an earlier call');
assert(isequal({c0, y1, u1}, keep), 'update changed a host input');
% Longer and row-shaped inputs are read from their first elements.
[uc, cc] = plantcontrol('update', [c0; 7]', [t1 3], [y1; 1]', [u1; 2]);
assert(isequal({uc, cc}, {ua, ca}), 'longer / row inputs read differently');
% An update at the same time again moves nothing further.
ud = plantcontrol('update', ca, t1, y1, ua);
assert(isequal(ud, ua));

% Setpoints and loops by key or number; 'on' as logical or 0/1.
sp = find(strcmp({info.setpoints.key}, 'production'));
assert(isequal(plantcontrol('setpoint', c0, 'production', 20), plantcontrol('setpoint', c0, sp, 20)));
s = plantcontrol('info', plantcontrol('setpoint', c0, sp, 20)).setpoints;
assert(s(sp).value == 20 && s(1).value == info.setpoints(1).value);
lp = find(strcmp({info.loops.key}, 'reactor_temp'));
valve = info.loops(lp).valve;
cm = plantcontrol('manual', c0, 'reactor_temp', true);
assert(isequal(cm, plantcontrol('manual', c0, lp, 1)));
assert(plantcontrol('info', cm).loops(lp).manual);
assert(isequal(plantcontrol('manual', cm, lp, false), plantcontrol('manual', cm, 'reactor_temp', 0)));
% The first and the last setpoint and loop by number, as by key: a move to
% the middle of the valid range, and a loop to manual.
for k = [1 numel(info.setpoints)]
  sk = info.setpoints(k);
  mid = (sk.lo + sk.hi) / 2;
  moved = plantcontrol('setpoint', c0, k, mid);
  assert(isequal(moved, plantcontrol('setpoint', c0, sk.key, mid)), 'setpoint %d by number', k);
  assert(plantcontrol('info', moved).setpoints(k).value == mid);
end
for k = [1 numel(info.loops)]
  manual = plantcontrol('manual', c0, k, true);
  assert(isequal(manual, plantcontrol('manual', c0, info.loops(k).key, true)), 'loop %d by number', k);
  assert(isequal(find([plantcontrol('info', manual).loops.manual]), k));
end

% In manual the host's valve command stands; the other valves still move.
% Back in automatic the loop moves its valve again, from where it is.
[um, cm, us, tm, xm, ym, pm] = run_steps(600, t, x, y, u, p, cm, valve, 30);
assert(all(us(valve, :) == 30), 'a loop in manual wrote its valve');
assert(any(any(diff(us([1:valve - 1, valve + 1:12], :), 1, 2) ~= 0)), 'no other valve moved');
ca = plantcontrol('manual', cm, 'reactor_temp', false);
[~, ~, us] = run_steps(600, tm, xm, ym, um, pm, ca, 0, 0);
assert(any(us(valve, :) ~= 30), 'back in automatic the loop did not move its valve');

% The help file shows the calling forms and an example, next to the plug-in.
txt = evalc('help plantcontrol');
assert(~isempty(strfind(txt, "[mv, ctrl] = plantcontrol('update', ctrl, time, meas, mv)")));
assert(~isempty(strfind(txt, 'Example')));
assert(exist(fullfile(fileparts(which('plantcontrol')), 'plantcontrol.m'), 'file') == 2);

printf('test_plantcontrol: all checks passed\n');

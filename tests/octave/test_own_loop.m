% A loop of one's own with plantflag and planttime, or with plantcontrol's
% 'plant' and 'advance' for the plant options: a flag set by key, by
% number or into the packed state by hand gives the same run, bit for bit,
% and the time planttime carries is the plant's own clock (the same run
% as simulate's, which uses both). Bad calls are refused with their
% identifiers and leave the caller's arrays as they were.
require_plugins();
function t = error_text(err)
  if isempty(err), t = 'no error'; else, t = [err.identifier, ': ', err.message]; end
end
info = plantcontrol('info');
assert(numel(info.flag_elements) == 20 && info.step_hours == double(single(1/3600)));

function [t, y, p] = own_loop(steps, set_flag)
  % steps one-second steps under the base controller; set_flag(p) at 0.01 h.
  clear('plantstart', 'plantstep');   % solves start from zero, as simulate's do
  [t, x, dx, y, u, p] = plantstart(50);
  c = plantcontrol('start', t, y, u);
  for n = 1:steps
    if n == 37, p = set_flag(p); end
    [x, dx, y, u, p] = plantstep(50, t, x, y, u, 1, p);
    t = planttime(t);
    [u, c] = plantcontrol('update', c, t, y, u);
  end
end

by_hand = @(p) setfield_at(p, 849 + 6, 1);
function p = setfield_at(p, k, v)
  p(k) = v;
end
runs = {@(p) plantflag(p, 'feed_3_loss', true), @(p) plantflag(p, 6, 1), by_hand};
[t0, y0, p0] = own_loop(400, runs{3});
for r = runs(1:2)
  [t1, y1, p1] = own_loop(400, r{1});
  assert(isequal(t1, t0) && isequal(y1, y0) && isequal(p1, p0), 'a flag set through plantflag differs');
end

% planttime: the step added n times, as the plant counts.
t = 1e5;
for k = 1:3600, t = t + info.step_hours; end
assert(planttime(1e5, 3600) == t);
assert(planttime(2.5) == 2.5 + info.step_hours && planttime(1, 0) == 1);
% Late in a long run the sum is not t + n * step; planttime is the plant's
% own clock there too (plantcontrol('advance') from the same time).
t = 1e7;
for k = 1:7, t = t + info.step_hours; end
assert(t ~= 1e7 + 7 * info.step_hours && planttime(1e7, 7) == t);
late = plantcontrol('advance', setfield(plantcontrol('plant', struct('open_loop', true)), 'time', 1e7), 7);
assert(late.time == t, 'planttime differs from the plant''s clock at 1e7 h');

% plantflag sets the element of the flag asked for and no other, the first
% flag and the last, by number and by key (the flags follow element 849).
[~, ~, ~, ~, ~, p] = plantstart(50);
for k = [1 20]
  for flag = {k, info.flags(k).key}
    q = plantflag(p, flag{1}, true);
    assert(isequal(find(q ~= p), 849 + k) && q(849 + k) == 1, 'plantflag(p, %d) set another element', k);
    assert(isequal(plantflag(q, flag{1}, false), p));
  end
end

% The same run as simulate's: its rows end at the time and measurements of
% the loop above (simulate's first flag change acts before step 37 as well).
addpath(getenv('PLANT_EXAMPLES_DIR'));
folder = tempname();
mkdir(folder);
here = cd(folder);
r = simulate('hours', 400 / 3600, 'fault', '6@0.01', 'sample', 400, 'csv', '', 'png', '');
assert(isequal(r.rows(end, 1), t0) && isequal(r.rows(end, 2:42), y0'), ...
       'simulate and the loop of one''s own differ');
cd(here);
rmdir(folder, 's');

% A loop of one's own with the plant options: plantcontrol('plant') and
% 'advance' carry them, and the split streams' noise state, in the struct
% the caller holds. 180 steps in one call or in pieces give the same bits,
% and the same run as simulate's with the same options.
options = struct('streams', 'split', 'noise_seed', '99', 'meas_noise', '2', 'intensity', {{'6=0.5'}});
whole = plantcontrol('plant', options);
pieces = whole;
[whole, trip] = plantcontrol('advance', whole, 180, [36 1 6 1]);
assert(trip.steps == 180 && ~trip.tripped && whole.steps == 180);
for k = [1 7 50 0 122]
  pieces = plantcontrol('advance', pieces, k, [36 1 6 1]);
end
assert(isequal(whole, pieces), 'the plant advanced in pieces differs');
assert(whole.options.intensity(6) == 0.5 && strcmp(whole.options.streams, 'split'));
folder = tempname();
mkdir(folder);
here = cd(folder);
r = simulate('hours', 180 / 3600, 'fault', '6@0.01', 'streams', 'split', 'noise_seed', 99, ...
             'meas_noise', 2, 'intensity', '6=0.5', 'sample', 180, 'csv', '', 'png', '');
assert(isequal(r.rows(end, :), [whole.time, whole.meas', whole.mv', whole.state']), ...
       'simulate and plantcontrol(''advance'') differ');
cd(here);
rmdir(folder, 's');
open_plant = plantcontrol('plant', struct('open_loop', true, 'seed', 5));
assert(isempty(open_plant.ctrl));

% Bad calls: identifier, and nothing of the caller's changed.
[~, ~, ~, ~, ~, p] = plantstart(50);
kept = p;
bad = {@() plantflag(p, 'feed_9_loss', 1),  'plantflag:unknownKey';
       @() plantflag(p, 21, 1),             'plantflag:badNumber';
       @() plantflag(p, 2.5, 1),            'plantflag:badNumber';
       @() plantflag(p, 6, 2),              'plantflag:on';
       @() plantflag(p(1:100), 6, 1),       'plantflag:packedState';
       @() plantflag(single(p), 6, 1),      'plantflag:packedState';
       @() plantflag(p, 6),                 'plantflag:nargin';
       @() planttime(0, -1),                'planttime:steps';
       @() planttime(0, 1.5),               'planttime:steps';
       @() planttime('0'),                  'planttime:time';
       @() planttime(NaN),                  'planttime:time';
       @() plantcontrol('plant', struct('intensity', '6=2')),      'plantcontrol:intensity';
       @() plantcontrol('plant', struct('streams', 3)),            'plantcontrol:streams';
       @() plantcontrol('plant', struct('hours', 1)),              'plantcontrol:badOptions';
       @() plantcontrol('plant', struct('seed', 0)),               'plantcontrol:seed';
       @() plantcontrol('advance', rmfield(whole, 'options'), 1), 'plantcontrol:badPlant';
       @() plantcontrol('advance', setfield(whole, 'packed', 1), 1), 'plantcontrol:badPlant';
       @() plantcontrol('advance', whole, -1),                    'plantcontrol:steps';
       @() plantcontrol('advance', whole, 1, [1 2 3]),            'plantcontrol:badChanges';
       @() plantcontrol('advance', open_plant, 1, [0 2 1 20]),    'plantcontrol:change'};
for k = 1:size(bad, 1)
  err = [];
  try
    bad{k, 1}();
  catch err
  end
  assert(~isempty(err) && strcmp(err.identifier, bad{k, 2}), 'case %d: %s', k, ...
         error_text(err));
end
assert(isequal(p, kept), 'a refused call changed the caller''s packed state');
assert(isequal(whole, pieces), 'a refused call changed the caller''s plant');
printf('test_own_loop: all checks passed\n');

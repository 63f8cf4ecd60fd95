% A run through the Octave plug-ins gives the same bits as the same run of
% the plantsim command: the main job's loop (simulate.m) closed and open
% loop, with faults switched on and off, another seed, a trip, setpoint
% changes, valve and loop-mode changes and other sample intervals, all in
% one process; and a
% plug-in loop with a setpoint change. Also compared: the trip time and
% limit as the library reports them; and an open-loop plug-in loop that
% writes valve commands by hand against plantsim run --valve.
[cli, folder] = command_beside();
info = plantcontrol('info');

% Runs the plantsim command with these arguments; returns its CSV matrix
% (time_h, then the recorded groups) and its JSON summary text.
function [data, summary] = plantsim_run(cli, folder, args)
  csv = fullfile(folder, 'cli.csv');
  json = fullfile(folder, 'cli.json');
  [status, text] = system(sprintf('"%s" run %s --csv "%s" --summary "%s"', cli, args, csv, json));
  assert(status == 0, 'plantsim run %s failed (%d): %s', args, status, text);
  data = dlmread(csv, ',', 1, 0);
  summary = fileread(json);
end

function v = json_number(text, key)
  m = regexp(text, ['"', key, '": ([-0-9.eE+]+)'], 'tokens', 'once');
  assert(~isempty(m), 'summary lacks %s', key);
  v = str2double(m{1});
end

% All simulate() calls run in this one process, one after another: each
% starts the plug-ins afresh, so each equals plantsim run whatever ran
% before it, and the first case run again at the end gives its bits again.
%        simulate options                                          plantsim run arguments
cases = {{'hours', 0.4, 'fault', '1@0.05-0.2,6@0.1', 'seed', '9'},  '--hours 0.4 --fault 1@0.05-0.2 --fault 6@0.1 --seed 9';
         {'hours', 0.25, 'fault', '8@0', 'seed', 4294967295},       '--hours 0.25 --fault 8@0 --seed 4294967295';
         {'hours', 0.6, 'fault', '6@0.05', 'open_loop', true},      '--hours 0.6 --fault 6@0.05 --open-loop';
         {'hours', 0.3, 'setpoint', 'production=20@0.1,reactor_pressure=2650@0.0002', 'sample', 7}, ...
           '--hours 0.3 --setpoint production=20@0.1 --setpoint reactor_pressure=2650@0.0002 --sample 7';
         {'hours', '0.05', 'sample', '180', 'fault', {'3@0', '6@0.01'}}, ...
           '--hours 0.05 --sample 180 --fault 3@0 --fault 6@0.01';
         {'hours', 0.3, 'valve', 'reactor_coolant_valve=35@0.05,3=20@0.1', 'manual', 'reactor_temp@0.1', ...
          'auto', '1@0.2,reactor_pressure@0.15', 'sample', 30}, ...
           ['--hours 0.3 --valve reactor_coolant_valve=35@0.05 --valve 3=20@0.1 --manual reactor_temp@0.1 ', ...
            '--auto 1@0.2 --auto reactor_pressure@0.15 --sample 30'];
         {'hours', 0.2, 'open_loop', true, 'valve', '10=60@0.05,10=20@0.05,4=0@0.1'}, ...
           '--hours 0.2 --open-loop --valve 10=60@0.05 --valve 10=20@0.05 --valve 4=0@0.1';
         % the product valve opened wide drains the stripper: a trip on the last limit, 8
         {'hours', 0.2, 'valve', 'product_valve=100@0'}, '--hours 0.2 --valve 8=100@0'};
cases(end + 1, :) = cases(1, :);
csv = fullfile(folder, 'octave.csv');
tripped_on = [];
for c = 1:size(cases, 1)
  [options, args] = cases{c, :};
  evalc('r = simulate(options{:}, ''csv'', csv, ''png'', '''');');
  [ref, summary] = plantsim_run(cli, folder, [args, ' --record meas,mv,state']);
  assert(isequal(size(r.rows), size(ref)), '%s: %s rows against %s', args, ...
         mat2str(size(r.rows)), mat2str(size(ref)));
  assert(isequal(r.rows, ref), '%s: rows differ from plantsim run (case %d)', args, c);
  assert(isequal(dlmread(csv, ',', 1, 0), ref), '%s: the CSV does not hold the rows', args);
  tripped = ~isempty(strfind(summary, '"tripped": true'));
  assert(r.tripped == tripped, '%s: tripped %d, plantsim run %d', args, r.tripped, tripped);
  if tripped
    assert(r.trip_time_h == json_number(summary, 'trip_time_h'), '%s: trip time', args);
    key = regexp(summary, '"limit": "(\w+)"', 'tokens', 'once');
    assert(strcmp(info.limits(r.trip_limit).key, key{1}), '%s: tripped limit', args);
    assert(isequal(r.trip_limits, key), '%s: limits crossed at the trip', args);
    tripped_on(end + 1) = r.trip_limit;
  end
  if c == 1, first = r.rows; end
end
assert(isequal(r.rows, first), 'the first run, made again, differs');
assert(isequal(tripped_on, [1 8]), 'the cases must trip on limits 1 (open loop) and 8, got %s', ...
       mat2str(tripped_on));

% A plug-in loop with a setpoint moved at step 360 (0.1 h), and each
% update's ctrl passed on: the same as plantsim run --setpoint. Cleared
% first, the plug-ins start from zero as in a new process.
clear plantstart plantstep
[t, x, dx, y, u, p] = plantstart(50);
ctrl = plantcontrol('start', t, y, u);
step = double(single(1/3600));
rows = [t, y', u'];
for n = 0:899
  if n == 360, ctrl = plantcontrol('setpoint', ctrl, 'production', 20); end
  [x, dx, y, u, p] = plantstep(50, t, x, y, u, 1, p);
  t = t + step;
  [u, ctrl] = plantcontrol('update', ctrl, t, y, u);
  if mod(n + 1, 60) == 0, rows(end + 1, :) = [t, y', u']; end
end
ref = plantsim_run(cli, folder, '--hours 0.25 --setpoint production=20@0.1');
assert(isequal(rows, ref), 'setpoint change: rows differ from plantsim run');
s = plantcontrol('info', ctrl).setpoints;
assert(s(strcmp({s.key}, 'production')).value == 20);

% Open loop, valve commands written by hand in a plug-in loop at steps 180
% and 360 are plantsim run --valve at 0.05 h and 0.1 h (in a fresh
% process: its first plantstart).
rows = run_fresh('R = open_loop_valves();');
ref = plantsim_run(cli, folder, ['--hours 0.25 --open-loop --valve reactor_coolant_valve=35@0.05 ', ...
                                 '--valve 5=20@0.1']);
assert(isequal(rows, ref), 'open-loop valve commands: rows differ from plantsim run');
assert(all(rows(5:end, 1 + 41 + 10) == 35) && rows(end, 1 + 41 + 5) == 20);

confirm_recursive_rmdir(false);
rmdir(folder, 's');
printf('test_closed_loop: all checks passed\n');

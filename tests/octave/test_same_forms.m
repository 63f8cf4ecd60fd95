% The changes and the plant options of simulate and of plantsim run are
% read by one reader and checked by one check: the same texts of fault,
% setpoint, valve, manual and auto, and of intensity, meas_noise,
% analyzer_noise, streams and noise_seed (--meas-noise and so on), are
% accepted by both or refused by both, a refusal with the same reason
% (after the option and its text), and an accepted one gives the same run,
% row for row, with the same sidecar of names and units beside the CSV.
[cli, folder] = command_beside();
csv = fullfile(folder, 'cli.csv');
simulated = fullfile(folder, 'simulate.csv');

% The reason of a refusal: the text after the option's name, without the
% second field a refusal may name in parentheses (each host names it its way).
function r = reason(message, prefix)
  r = regexprep(message, ['^', prefix, '[^:]*: '], '');
  r = regexprep(strtrim(r), ' \([^()]*\)$', '');
end

hours = 0.05;   % 180 steps
%        option      text                         open loop  accepted
cases = {'fault',    'feed_3_loss@0.01',          false,     true;
         'fault',    '6@0.01-0.02',               false,     true;
         'fault',    '6@1e-2',                    false,     true;
         'fault',    '6@0.05',                    false,     false;   % at the end: would never act
         'fault',    '6@2',                       false,     false;
         'fault',    '6@0.02-0.01',               false,     false;
         'fault',    '21@0.01',                   false,     false;
         'fault',    '6.5@0.01',                  false,     false;
         'fault',    'feed_9_loss@0.01',          false,     false;
         'fault',    '6@x',                       false,     false;
         'fault',    '6@-1',                      false,     false;
         'fault',    '6',                         false,     false;
         'setpoint', '6=20@0.01',                 false,     true;
         'setpoint', 'production=20@0.01',        false,     true;
         'setpoint', 'production=20@1',           false,     false;
         'setpoint', 'production=5@0.01',         false,     false;
         'setpoint', 'production=x@0.01',         false,     false;
         'setpoint', '13=20@0.01',                false,     false;
         'setpoint', 'nonsense=20@0.01',          false,     false;
         'setpoint', 'production=20',             false,     false;
         'setpoint', 'production=20@0.01',        true,      false;   % needs the controller
         'valve',    'reactor_coolant_valve=30@0.01', false, true;
         'valve',    '10=30@0.01',                true,      true;
         'valve',    '10=30@0.05',                false,     false;
         'valve',    '3=100.5@0.01',              false,     false;
         'valve',    '13=5@0.01',                 false,     false;
         'valve',    '3=5',                       false,     false;
         'manual',   'reactor_temp@0.01',         false,     true;
         'manual',   '1@0.01',                    false,     true;
         'manual',   '1@0.05',                    false,     false;
         'manual',   '0@0.01',                    false,     false;
         'manual',   'x@0.01',                    false,     false;
         'manual',   '1@0.01',                    true,      false;
         'auto',     '1@0.01',                    false,     true;
         'auto',     '1@x',                       false,     false;
         'intensity', '6=0.5',                    false,     true;
         'intensity', 'feed_3_loss=0.25',         false,     true;
         'intensity', '8=0',                      false,     true;
         'intensity', '6=2',                      false,     false;   % more than the whole flow
         'intensity', '21=1',                     false,     false;
         'intensity', 'feed_9_loss=1',            false,     false;
         'intensity', '3=-1',                     false,     false;
         'intensity', '3=x',                      false,     false;
         'intensity', '3',                        false,     false;
         'intensity', '17=1e100',                 false,     false;
         'meas_noise', '0.5',                     false,     true;
         'meas_noise', '0',                       true,      true;
         'meas_noise', '-0.5',                    false,     false;
         'meas_noise', 'nan',                     false,     false;
         'meas_noise', 'x',                       false,     false;
         'analyzer_noise', '2.5',                 false,     true;
         'analyzer_noise', '-1',                  false,     false;
         'streams',  'split',                     false,     true;
         'streams',  'single',                    false,     true;
         'streams',  'double',                    false,     false;
         'noise_seed', '12345',                   false,     true;
         'noise_seed', '0',                       false,     false;
         'noise_seed', '4294967296',              false,     false;
         'noise_seed', '1.5',                     false,     false};
for c = 1:size(cases, 1)
  [option, text, open_loop, accepted] = cases{c, :};
  loop_arg = '';
  if open_loop, loop_arg = ' --open-loop'; end
  [status, out] = system(sprintf('"%s" run --hours %g%s --%s "%s" --record meas,mv,state --csv "%s" 2>&1', ...
                                 cli, hours, loop_arg, strrep(option, '_', '-'), text, csv));
  err = [];
  try
    evalc('r = simulate(''hours'', hours, option, text, ''open_loop'', open_loop, ''csv'', simulated, ''png'', '''');');
  catch e
    err = e;
  end
  what = sprintf('case %d, %s %s', c, option, text);
  refusal = '';
  if ~isempty(err), refusal = err.message; end
  assert(status == 2 * ~accepted, '%s: plantsim run exited %d: %s', what, status, out);
  assert(isempty(err) == accepted, '%s: simulate accepted it: %d; refusal: %s', what, isempty(err), refusal);
  if accepted
    assert(isequal(r.rows, dlmread(csv, ',', 1, 0)), '%s: the runs differ', what);
    assert(strcmp(fileread([simulated, '.json']), fileread([csv, '.json'])), '%s: the sidecars differ', what);
  else
    assert(strcmp(err.identifier, ['simulate:', option]), '%s: identifier %s', what, err.identifier);
    command_reason = reason(strtrim(out), 'plantsim: ');
    simulate_reason = reason(err.message, 'simulate: ');
    assert(strcmp(command_reason, simulate_reason), '%s: plantsim run says "%s", simulate "%s"', what, ...
           command_reason, simulate_reason);
  end
end

% Several plant options at once, numbers given as numbers: split streams
% with their own seed, sizes by key and number, both noise scales.
[status, out] = system(sprintf(['"%s" run --hours %g --streams split --noise-seed 777 --intensity 1=0.5 ', ...
                                '--intensity feed_3_loss=0.25 --meas-noise 0.1 --analyzer-noise 3 ', ...
                                '--fault 1@0.01 --fault 6@0.02 --sample 7 --seed 5 --record meas,mv,state --csv "%s" 2>&1'], cli, hours, csv));
assert(status == 0, 'plantsim run exited %d: %s', status, out);
evalc(['r = simulate(''hours'', hours, ''streams'', ''split'', ''noise_seed'', 777, ', ...
       '''intensity'', {''1=0.5'', ''feed_3_loss=0.25''}, ''meas_noise'', 0.1, ''analyzer_noise'', 3, ', ...
       '''fault'', ''1@0.01,6@0.02'', ''sample'', 7, ''seed'', 5, ''csv'', simulated, ''png'', '''');']);
assert(isequal(r.rows, dlmread(csv, ',', 1, 0)), 'the runs with several plant options differ');
assert(strcmp(fileread([simulated, '.json']), fileread([csv, '.json'])), 'the sidecars differ');
% A run that trips: the sidecar's result says when and which limit.
[status, out] = system(sprintf(['"%s" run --hours 1 --open-loop --valve 10=0@0.01 --record meas,mv,state ', ...
                                '--csv "%s" 2>&1'], cli, csv));
assert(status == 0, 'plantsim run exited %d: %s', status, out);
evalc(['r = simulate(''hours'', 1, ''open_loop'', true, ''valve'', ''10=0@0.01'', ''csv'', simulated, ', ...
       '''png'', '''');']);
assert(r.tripped && isequal(r.rows, dlmread(csv, ',', 1, 0)), 'the runs that trip differ');
assert(strcmp(fileread([simulated, '.json']), fileread([csv, '.json'])), 'the sidecars of a trip differ');
default = simulate('hours', hours, 'fault', '1@0.01,6@0.02', 'csv', '', 'png', '');
assert(~isequal(default.rows(end, 2:42), r.rows(end, 2:42)), 'the options changed nothing');

confirm_recursive_rmdir(false);
rmdir(folder, 's');
printf('test_same_forms: all checks passed\n');

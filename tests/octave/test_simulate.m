% The main job's Octave part, run for 0.2 simulated hours in a scratch
% folder: table printed, no trip, and a CSV with the header and one row per
% simulated minute (start included) whose rows are what the plug-ins give.
require_plugins();
examples = getenv('PLANT_EXAMPLES_DIR');
if ~isempty(examples), addpath(examples); end
assert(exist('simulate') == 2, 'examples/simulate.m not on the path');

folder = tempname();
mkdir(folder);
csv = fullfile(folder, 'short.csv');
text = evalc('r = simulate(0.2, csv);');
assert(~isempty(strfind(text, 'No operating limit tripped within 0.2 h')), 'trip line: %s', text);
assert(~r.tripped);
assert(~isempty(strfind(text, '  0.1667 ')), 'no table row at 10 minutes:\n%s', text);

fid = fopen(csv, 'r');
header = fgetl(fid);
lines = {};
while true
  l = fgetl(fid);
  if ~ischar(l), break; end
  lines{end + 1} = l;
end
fclose(fid);
names = strsplit(header, ',');
expected = [{'time_h'}, arrayfun(@(k) sprintf('meas_%d', k), 1:41, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('mv_%d', k), 1:12, 'UniformOutput', false), ...
            arrayfun(@(k) sprintf('state_%d', k), 1:50, 'UniformOutput', false)];
assert(isequal(names, expected), 'CSV header: %s', header);
assert(numel(lines) == 13, 'expected 13 data rows (0..12 min), got %d', numel(lines));
data = dlmread(csv, ',', 1, 0);
assert(isequal(size(data), [13 104]));
assert(isequal(data, r.rows), 'CSV does not hold the run at full precision');

% Rows: the start, then one minute (60 steps, host time advanced step by
% step) per row; compared with a fresh process, because a second start in
% this one begins its solves from the first start's temperatures.
ref = run_fresh(['step = double(single(1/3600)); [t, x, dx, y, u, p] = plantstart(50); ', ...
                 'R = [t, y'', u'', x'']; [x, dx, y, u, p] = plantstep(50, t, x, y, u, 60, p); ', ...
                 'for k = 1:60, t = t + step; end; R(2, :) = [t, y'', u'', x''];']);
assert(isequal(data(1, :), ref(1, :)), 'first row is not the start');
assert(isequal(data(2, :), ref(2, :)), 'second row is not one minute of stepping');
assert(all(all(data(:, 43:54) == repmat(data(1, 43:54), 13, 1))), 'valve commands not held');
confirm_recursive_rmdir(false);
rmdir(folder, 's');
printf('test_simulate: all checks passed\n');

function result = simulate(hours, csvfile)
% SIMULATE  Run the plant open loop from its base case.
%
%   result = simulate(hours, csvfile)
%
% Starts the plant with plantstart, holds the twelve valve commands at their
% base-case values and steps it with plantstep, one simulated minute (60
% Euler steps of one second) per call, until an operating limit stops the
% plant or `hours` simulated hours have passed (default 6). Every ten
% simulated minutes it prints reactor pressure, level and temperature,
% separator level and pressure, stripper level and temperature and the
% compressor work. It says whether and when a limit tripped, and writes one
% row per simulated minute (the start included) to `csvfile` (default
% simulation.csv in the current folder): time_h, meas_1..meas_41,
% mv_1..mv_12, state_1..state_50.
%
% A trip shows as a derivative vector of zeros (state_count 50). Because a
% run is reproducible from its inputs, the minute in which it happened is
% replayed one step at a time to find the step.
%
% hours may also be given as text (as from a shell script). The returned
% struct has fields rows (the CSV matrix), header, tripped, trip_time_h,
% trip_step and limits (names of the crossed limits).
%
% Example:
%   addpath('build/gateways'); addpath('examples');
%   r = simulate(0.5, 'half_hour.csv');

if nargin < 1 || isempty(hours), hours = 6; end
if nargin < 2 || isempty(csvfile), csvfile = 'simulation.csv'; end
if ischar(hours), hours = str2double(hours); end
if ~isscalar(hours) || ~isreal(hours) || ~(hours >= 0) || isinf(hours)
  error('simulate:hours', 'simulate: hours must be a finite number >= 0');
end
find_plugins();

state_count = 50;
step = double(single(1/3600));      % h, the plug-in's Euler step
steps_per_call = 60;                % one simulated minute
minutes = round(hours * 60);

[t, x, dx, y, u, p] = plantstart(state_count);
mv = u;                             % commands held at the base case

header = [{'time_h'}, numbered('meas', 41), numbered('mv', 12), numbered('state', 50)];
rows = zeros(minutes + 1, numel(header));
rows(1, :) = [t, y', mv', x'];

fprintf('Plant run from the base case, valve commands held, up to %g h\n', hours);
print_header();
print_row(t, y);

result.tripped = false;
result.trip_time_h = NaN;
result.trip_step = NaN;
result.limits = {};
filled = 1;
for m = 1:minutes
  t0 = t; x0 = x; y0 = y; p0 = p;
  [x, dx, y, u, p] = plantstep(state_count, t, x, y, mv, steps_per_call, p);
  for k = 1:steps_per_call
    t = t + step;
  end
  filled = m + 1;
  rows(filled, :) = [t, y', u', x'];
  if all(dx == 0)
    [k, y_trip] = trip_step(state_count, t0, x0, y0, mv, p0, steps_per_call, step);
    t_trip = t0;
    for j = 1:k - 1
      t_trip = t_trip + step;
    end
    result.tripped = true;
    result.trip_time_h = t_trip;
    result.trip_step = (m - 1) * steps_per_call + k;
    result.limits = crossed_limits(y_trip);
    print_row(t, y);
    break;
  end
  if mod(m, 10) == 0
    print_row(t, y);
  end
end
rows = rows(1:filled, :);

if result.tripped
  fprintf('Shutdown: an operating limit tripped at t = %.4f h (%.1f min, Euler step %d)', ...
          result.trip_time_h, 60 * result.trip_time_h, result.trip_step);
  if ~isempty(result.limits)
    fprintf(': %s', strjoin(result.limits, ', '));
  end
  fprintf('\n');
else
  fprintf('No operating limit tripped within %g h.\n', hours);
end

write_csv(csvfile, header, rows);
fprintf('Wrote %d rows of %d columns to %s\n', size(rows, 1), numel(header), csvfile);
result.rows = rows;
result.header = header;
end

function find_plugins()
% Puts the plug-ins on the path if they are not there yet: the build's
% gateways folder next to this file's parent.
if exist('plantstep') == 3 && exist('plantstart') == 3, return; end
here = fileparts(mfilename('fullpath'));
gw = getenv('PLANT_GATEWAY_DIR');
if isempty(gw), gw = fullfile(here, '..', 'build', 'gateways'); end
if exist(gw, 'dir'), addpath(gw); end
if exist('plantstep') ~= 3 || exist('plantstart') ~= 3
  error('simulate:noPlugins', ['simulate: the plantstart/plantstep plug-ins were not found; ', ...
        'build the project and addpath <build>/gateways (or run scripts/simulate.sh)']);
end
end

function names = numbered(prefix, n)
names = arrayfun(@(k) sprintf('%s_%d', prefix, k), 1:n, 'UniformOutput', false);
end

function print_header()
fprintf('%8s %9s %8s %8s %8s %9s %8s %8s %8s\n', 'time', 'P_reac', 'L_reac', 'T_reac', ...
        'L_sep', 'P_sep', 'L_strip', 'T_strip', 'W_comp');
fprintf('%8s %9s %8s %8s %8s %9s %8s %8s %8s\n', 'h', 'kPa g', '%', 'deg C', '%', 'kPa g', ...
        '%', 'deg C', 'kW');
end

function print_row(t, y)
fprintf('%8.4f %9.1f %8.2f %8.3f %8.2f %9.1f %8.2f %8.3f %8.2f\n', t, y(7), y(8), y(9), ...
        y(12), y(13), y(15), y(18), y(20));
end

function [k, y] = trip_step(state_count, t, x, y, mv, p, steps, step)
% Replays one call of `steps` steps one step at a time; returns the first
% step whose evaluation froze the plant and that evaluation's measurements.
for k = 1:steps
  [x, dx, y, mv, p] = plantstep(state_count, t, x, y, mv, 1, p);
  if all(dx == 0), return; end
  t = t + step;
end
end

function names = crossed_limits(y)
% The operating limits crossed in a shutdown evaluation, from its
% noise-free measurements (liquid volumes recovered from the levels).
ft3_per_m3 = double(single(35.3145));
v_reac = (y(8) / 100 * double(single(666.7)) + double(single(84.6))) / ft3_per_m3;
v_sep = (y(12) / 100 * 290 + 27.5) / ft3_per_m3;
v_strip = (y(15) / 100 * 156.5 + 78.25) / ft3_per_m3;
checks = {y(7) > 3000, sprintf('reactor pressure %.1f kPa > 3000', y(7));
          v_reac > 24, sprintf('reactor liquid %.2f m3 > 24', v_reac);
          v_reac < 2, sprintf('reactor liquid %.2f m3 < 2', v_reac);
          y(9) > 175, sprintf('reactor temperature %.2f deg C > 175', y(9));
          v_sep > 12, sprintf('separator liquid %.2f m3 > 12', v_sep);
          v_sep < 1, sprintf('separator liquid %.2f m3 < 1', v_sep);
          v_strip > 8, sprintf('stripper liquid %.2f m3 > 8', v_strip);
          v_strip < 1, sprintf('stripper liquid %.2f m3 < 1', v_strip)};
names = checks([checks{:, 1}], 2)';
end

function write_csv(file, header, rows)
fid = fopen(file, 'w');
if fid < 0
  error('simulate:csv', 'simulate: cannot open %s for writing', file);
end
fprintf(fid, '%s\n', strjoin(header, ','));
fmt = [repmat('%.17g,', 1, numel(header) - 1), '%.17g\n'];
fprintf(fid, fmt, rows');
fclose(fid);
end
